// Start-up code of the application processors. The boot processor copies
// it to a page below 1 MiB and sends the STARTUP message with that page;
// the processor begins in real mode at its first byte with CS = page / 16.
// The code only uses addresses relative to its start, found at run time,
// and the argument block whose address is patched into the immediate at
// long_smp_trampoline_args (see trampoline.h for the block's layout).

	.text

	.code16
	.globl long_smp_trampoline
	.hidden long_smp_trampoline
	.globl long_smp_trampoline_args
	.hidden long_smp_trampoline_args
	.globl long_smp_trampoline_end
	.hidden long_smp_trampoline_end
long_smp_trampoline:
	cli
	// movl $<argument block>, %eax
	.byte 0x66, 0xb8
long_smp_trampoline_args:
	.long 0
	movl	%eax, %edi

	// The block is the first stack: code address, then the address of the
	// 32-bit GDT descriptor.
	shrl	$4, %eax
	movw	%ax, %ss
	xorw	%sp, %sp
	popl	%ebx
	popl	%esi
	xorw	%ax, %ax
	movw	%ax, %ds
	lgdtl	(%si)

	movl	%cr0, %eax
	orl		$0x1, %eax
	movl	%eax, %cr0

	// Far return into the 32-bit part; the two pushes reuse the bytes just
	// taken from the block.
	pushl	$0x08
	leal	(long_trampoline_32 - long_smp_trampoline)(%ebx), %eax
	pushl	%eax
	lretl

	.code32
long_trampoline_32:
	movw	$0x10, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	leal	8(%edi), %esp

	// PAE and global pages, the kernel's PML4, long mode, paging: this
	// leaves the processor in 32-bit compatibility mode.
	movl	%cr4, %eax
	orl		$0xa0, %eax
	movl	%eax, %cr4
	popl	%eax
	movl	%eax, %cr3
	movl	$0xc0000080, %ecx
	rdmsr
	orl		$0x100, %eax
	wrmsr
	movl	%cr0, %eax
	orl		$0x80000000, %eax
	movl	%eax, %cr0

	// The kernel's GDT; a 32-bit load takes the low half of its base, the
	// table's physical address, which the identity map covers.
	popl	%esi
	lgdtl	(%esi)
	pushl	$0x08
	leal	(long_trampoline_64 - long_smp_trampoline)(%ebx), %eax
	pushl	%eax
	lretl

	.code64
long_trampoline_64:
	// Upper halves are undefined after compatibility mode.
	movl	%esp, %esp
	movl	%esi, %esi

	// Again in 64-bit mode for the full base, as the boot processor has it.
	lgdt	(%rsi)
	pushq	$0x08
	leaq	1f(%rip), %rax
	pushq	%rax
	lretq
1:
	movw	$0x10, %ax
	movw	%ax, %ss
	xorl	%eax, %eax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs

	// Write protect on, no coprocessor emulation; FPU and SSE usable.
	movq	%cr0, %rax
	orq		$0x10000, %rax
	andq	$~0x6, %rax
	movq	%rax, %cr0
	fninit
	movq	%cr4, %rax
	orq		$0x600, %rax
	movq	%rax, %cr4

	popq	%rax		// kernel entry
	popq	%rdi		// kernel_args
	popq	%rsi		// processor number
	popq	%rcx		// top of the kernel stack
	// Every value is taken: the boot processor may reuse the block.
	movq	$0, (%rsp)

	movq	%rcx, %rsp
	xorl	%ebp, %ebp
	pushq	$0
	popfq
	call	*%rax

2:	cli
	hlt
	jmp		2b
long_smp_trampoline_end:

	.section .note.GNU-stack, "", @progbits
