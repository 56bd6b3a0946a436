/* arch_enter_kernel(pml4, entry, stackTop): the boot processor's jump into
   the kernel. Runs identity-mapped loader code; the kernel's page tables
   map it at the same addresses. */
	.text
	.globl arch_enter_kernel
	.type arch_enter_kernel, @function
arch_enter_kernel:
	cli
	movq %rdi, %cr3

	/* The GDT register image's base lies in the kernel's physical map,
	   which the new page tables provide. */
	movq gLongGDTR(%rip), %rax
	lgdt (%rax)

	/* Reload CS through a far return. */
	pushq $0x08
	leaq 1f(%rip), %rax
	pushq %rax
	lretq
1:
	movw $0x10, %ax
	movw %ax, %ss
	xorw %ax, %ax
	movw %ax, %ds
	movw %ax, %es
	movw %ax, %fs
	movw %ax, %gs

	movq %rdx, %rsp
	xorq %rbp, %rbp
	pushq $0x2
	popfq

	leaq gKernelArgs(%rip), %rdi
	movq %rsi, %rax
	xorl %esi, %esi
	callq *%rax

	/* The kernel does not return; stop here should it. */
2:	cli
	hlt
	jmp 2b
	.size arch_enter_kernel, . - arch_enter_kernel

	.section .note.GNU-stack, "", @progbits
