// A kernel that only checks how the loader entered it: at its link address,
// with kernel_args, on the loader's page tables and GDT, interrupts off, on
// the boot stack. It prints one line per check and the memory it was given
// on the UART at 0x3f8, then ends QEMU through isa-debug-exit: 0x10 for
// pass (QEMU exits with 33), 0x11 for fail (35).
#include <boot/kernel_args.h>

namespace {

const unsigned short kUart = 0x3f8;
const unsigned short kDebugExit = 0xf4;
const unsigned char kPass = 0x10;
const unsigned char kFail = 0x11;
const uint64 kPhysicalMap = 0xffffff0000000000ULL;
const uint64 kKernelBase = 0xffffffff80000000ULL;

bool sFailed;
// Keeps a writable segment in the image, as the loader requires one.
int sStarts;


void
out8(unsigned char value, unsigned short port)
{
	__asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}


unsigned char
in8(unsigned short port)
{
	unsigned char value;
	__asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
	return value;
}


void
put(const char* text)
{
	for (; *text != '\0'; text++) {
		if (*text == '\n')
			put("\r");
		while ((in8(kUart + 5) & 0x20) == 0)
			;
		out8(*text, kUart);
	}
}


void
put_hex(uint64 value)
{
	char text[19] = "0x";
	int length = 2;
	int shift = 60;
	while (shift > 0 && ((value >> shift) & 0xf) == 0)
		shift -= 4;
	for (; shift >= 0; shift -= 4)
		text[length++] = "0123456789abcdef"[(value >> shift) & 0xf];
	text[length] = '\0';
	put(text);
}


void
check(const char* what, bool ok)
{
	put("entry probe: ");
	put(what);
	put(ok ? " ok\n" : " FAIL\n");
	if (!ok)
		sFailed = true;
}


struct __attribute__((packed)) descriptor_table {
	uint16 limit;
	uint64 base;
};


void
check_entry(const kernel_args* args, int cpu, uint64 rip)
{
	check("cpu 0", cpu == 0);
	check("args version", args->args_version == 1
		&& (args->args_size == 3744 || args->args_size == 3732));

	// The image record is reached through its kernel address.
	const preloaded_elf64_image* image
		= (const preloaded_elf64_image*)args->kernel_image;
	check("kernel image record in kernel space", (uint64)image >= kKernelBase);
	check("runs at its entry address", rip == image->elf_header.e_entry
		&& rip >= kKernelBase);

	uint64 cr3;
	__asm__ volatile("mov %%cr3, %0" : "=r"(cr3));
	uint32 pml4Physical = args->arch_data.pml4_physical;
	check("on the loader's page tables",
		(cr3 & ~0xfffULL) == pml4Physical && pml4Physical != 0);
	const uint64* pml4 = (const uint64*)(uint64)pml4Physical;
	check("identity and physical map share a PDPT",
		(pml4[0] & 1) != 0 && pml4[0] == pml4[510] && (pml4[511] & 1) != 0);

	uint64 flags;
	__asm__ volatile("pushfq; popq %0" : "=r"(flags));
	check("interrupts off", (flags & 0x200) == 0);

	uint16 cs, ss;
	__asm__ volatile("mov %%cs, %0; mov %%ss, %1" : "=r"(cs), "=r"(ss));
	check("kernel code and data selectors", cs == 0x08 && ss == 0x10);

	descriptor_table gdtr;
	__asm__ volatile("sgdt %0" : "=m"(gdtr));
	check("GDT in the physical map below 4 GiB", gdtr.limit == 0x2f
		&& gdtr.base >= kPhysicalMap && gdtr.base - kPhysicalMap < (1ULL << 32));

	uint64 rsp;
	__asm__ volatile("mov %%rsp, %0" : "=r"(rsp));
	uint64 stackStart = args->cpu_stacks[0].start;
	uint64 stackSize = args->cpu_stacks[0].size;
	check("on the boot stack", rsp > stackStart
		&& rsp <= stackStart + stackSize && stackStart >= kKernelBase);
}


void
report_memory(const kernel_args* args)
{
	uint64 total = 0;
	uint64 highest = 0;
	bool sorted = true;
	uint64 previousEnd = 0;
	for (uint32 i = 0; i < args->physical_memory_count; i++) {
		uint64 start = args->physical_memory[i].start;
		uint64 end = start + args->physical_memory[i].size;
		if (start < previousEnd || start % 4096 != 0)
			sorted = false;
		previousEnd = end;
		total += end - start;
		highest = end > highest ? end : highest;
	}
	check("memory ranges sorted, aligned and disjoint",
		sorted && args->physical_memory_count > 0);
	put("entry probe: memory ranges ");
	put_hex(args->physical_memory_count);
	put(" total ");
	put_hex(total);
	put(" highest ");
	put_hex(highest);
	put(" ignored ");
	put_hex(args->ignored_memory_size);
	put("\n");
}

}	// namespace


// Hidden, so that its own address is reached PC-relative.
extern "C" void _start(const kernel_args* args, int cpu)
	__attribute__((noreturn, visibility("hidden")));

extern "C" void
_start(const kernel_args* args, int cpu)
{
	uint64 rip;
	__asm__ volatile("leaq _start(%%rip), %0" : "=r"(rip));
	sStarts++;

	check_entry(args, cpu, rip);
	report_memory(args);

	put(sFailed ? "entry probe: FAIL\n" : "entry probe: PASS\n");
	out8(sFailed ? kFail : kPass, kDebugExit);
	for (;;)
		__asm__ volatile("cli; hlt");
}
