/* Walks the four-level tables. Tables are read through the identity map
   the loader keeps for the first 512 GiB. */
#include "paging.h"

#include "expectations.h"
#include "kernel_args_layout.h"
#include "machine.h"
#include "report.h"

#define PRESENT 0x1ul
#define PAGE_SIZE_BIT 0x80ul
#define ADDRESS_MASK 0x000ffffffffff000ul
/* Accessed and dirty are the processor's, not the loader's. */
#define FLAG_MASK (0xffful & ~0x60ul)
/* Present, writable and user. The large page flags are present, writable, page size and global;
   the kernel page flags are the same without page size. */
#define DIRECTORY_FLAGS 0x7ul
#define LARGE_PAGE_FLAGS 0x183ul
#define KERNEL_PAGE_FLAGS 0x103ul
#define GiB (1ul << 30)
#define TWO_MiB (1ul << 21)

/* Drops the flag bits and the no-execute bit, which leaves a physical address that the identity
   map makes usable as a pointer. It takes a CR3 value as well as a table entry. */
static const uint64_t*
table_at(uint64_t entry)
{
	return (const uint64_t*)(uintptr_t)(entry & ADDRESS_MASK);
}

/* Nine address bits per level above the 12-bit page offset, with level 3 the PML4. KERNEL_BASE
   gives 511 at level 3, 510 at level 2 and 0 at level 1. */
static unsigned
index_of(uint64_t address, unsigned level)
{
	return (address >> (12 + 9 * level)) & 0x1ff;
}

uint64_t
translate(uint64_t address)
{
	/* CR3 is treated like an entry that points to the PML4, so each level is read the same way. */
	uint64_t entry = read_cr3();
	for (unsigned level = 3; ; level--) {
		entry = table_at(entry)[index_of(address, level)];
		if ((entry & PRESENT) == 0)
			return NO_TRANSLATION;
		if (level == 0)
			return (entry & ADDRESS_MASK) | (address & 0xfff);
		/* A 2 MiB page ends the walk one level early, and the low 21 bits come from the address:
		   0x212345 in a page at 0x200000 has offset 0x12345. Bits 12 to 20 of such an entry are
		   masked out, as they are not part of the page address. */
		if (level == 1 && (entry & PAGE_SIZE_BIT) != 0)
			return (entry & ADDRESS_MASK & ~(TWO_MiB - 1))
				| (address & (TWO_MiB - 1));
		/* A size bit higher up is not followed, so an address in a 1 GiB page counts as unmapped. */
		if ((entry & PAGE_SIZE_BIT) != 0)
			return NO_TRANSLATION;
	}
}

int
is_mapped(uint64_t address, uint64_t size)
{
	if (size == 0)
		return 1;
	/* Refuses a range that wraps, including one that ends exactly at 2^64, where the sum is 0. */
	if (address + size < address)
		return 0;
	/* Starts at the page that holds address: 0x20 bytes at 0x1ff0 touch the pages 0x1000 and
	   0x2000, and both are looked up. */
	for (uint64_t page = address & ~(PAGE_SIZE - 1); page < address + size;
			page += PAGE_SIZE) {
		if (translate(page) == NO_TRANSLATION)
			return 0;
	}
	return 1;
}

/* The flags must match exactly, not merely include the wanted ones, and bit 63, no-execute, must
   be clear. */
static int
has_flags(uint64_t entry, uint64_t flags)
{
	return (entry & FLAG_MASK) == flags && (entry >> 63) == 0;
}

static uint64_t
highest_memory_end(const struct kernel_args* args)
{
	uint64_t end = 0;
	/* The second bound stops the walk at 32 ranges whatever the count says. Without ranges the
	   result is 0. */
	for (uint32_t i = 0; i < args->physical_memory_count && i < 32; i++) {
		uint64_t rangeEnd = args->physical_memory[i].start
			+ args->physical_memory[i].size;
		if (rangeEnd > end)
			end = rangeEnd;
	}
	return end;
}

/* PDPT entries 0..G-1 each hold a directory of 2 MiB pages in order. */
static int
check_physical_map(const struct kernel_args* args,
	const struct expectations* expected, const uint64_t* pdpt)
{
	unsigned gigabytes = 0;
	while (gigabytes < 512 && (pdpt[gigabytes] & PRESENT) != 0)
		gigabytes++;
	/* After the first absent entry the rest must be zero, so the count above is the size of one
	   unbroken map. */
	for (unsigned g = gigabytes; g < 512; g++) {
		if (pdpt[g] != 0)
			return check_fail("physical map: a hole before GiB %u", g);
	}
	uint64_t end = highest_memory_end(args);
	/* Rounds up to whole GiB: an end at 5 GiB needs 5, one byte more needs 6. The map must cover 4
	   GiB even on a smaller machine. */
	uint64_t needed = (end + GiB - 1) / GiB;
	if (needed < 4)
		needed = 4;
	/* At least what the usable memory needs: the loader maps up to the end
	   of all RAM, which the memory limit may have cut from the ranges. */
	if (gigabytes < needed) {
		return check_fail("physical map covers %u GiB, memory needs %lu",
			gigabytes, needed);
	}
	if (expected->physical_map_gib.present
		&& gigabytes != expected->physical_map_gib.value) {
		return check_fail("physical map covers %u GiB, expected %lu",
			gigabytes, expected->physical_map_gib.value);
	}
	for (unsigned g = 0; g < gigabytes; g++) {
		if (!has_flags(pdpt[g], DIRECTORY_FLAGS))
			return check_fail("physical map PDPT[%u] = %#lx", g, pdpt[g]);
		const uint64_t* directory = table_at(pdpt[g]);
		for (unsigned k = 0; k < 512; k++) {
			uint64_t wanted = ((uint64_t)g * GiB + k * TWO_MiB)
				| LARGE_PAGE_FLAGS;
			/* Only accessed and dirty are ignored; address and all other bits must match. Entry 2
			   of GiB 1 has to be 0x40400183. */
			if ((directory[k] & ~0x60ul) != wanted) {
				return check_fail("physical map GiB %u entry %u = %#lx", g, k,
					directory[k]);
			}
		}
	}
	report_value("physical_map_gib", "%u", gigabytes);
	return 1;
}

/* KERNEL_BASE falls on entry 510 of this PDPT, so that is the one entry allowed to be in use. */
static int
check_kernel_space(const struct kernel_args* args, const uint64_t* pdpt)
{
	for (unsigned i = 0; i < 512; i++) {
		if (i != 510 && pdpt[i] != 0)
			return check_fail("kernel PDPT[%u] = %#lx", i, pdpt[i]);
	}
	if (!has_flags(pdpt[510], DIRECTORY_FLAGS))
		return check_fail("kernel PDPT[510] = %#lx", pdpt[510]);
	const uint64_t* directory = table_at(pdpt[510]);
	/* The first allocated range sets how many page tables there must be, rounded up: 5 MiB needs
	   three. Directory entries from there on must be zero. */
	uint64_t size = args->virtual_allocated_count > 0
		? args->virtual_allocated[0].size : 0;
	unsigned tables = (unsigned)((size + TWO_MiB - 1) / TWO_MiB);
	unsigned pages = 0;
	for (unsigned i = 0; i < 512; i++) {
		if (i >= tables) {
			if (directory[i] != 0)
				return check_fail("kernel directory[%u] past the range", i);
			continue;
		}
		if (!has_flags(directory[i], DIRECTORY_FLAGS))
			return check_fail("kernel directory[%u] = %#lx", i, directory[i]);
		const uint64_t* table = table_at(directory[i]);
		for (unsigned k = 0; k < 512; k++) {
			/* Pages inside the range may be left unmapped; they are skipped and not counted. */
			if (table[k] == 0)
				continue;
			if (!has_flags(table[k], KERNEL_PAGE_FLAGS))
				return check_fail("kernel page %u/%u = %#lx", i, k, table[k]);
			pages++;
		}
	}
	report_value("kernel_pages", "%u", pages);
	return 1;
}

int
check_page_tables(const struct kernel_args* args,
	const struct expectations* expected)
{
	uint64_t cr3 = read_cr3() & ADDRESS_MASK;
	if (cr3 != args->pml4_physical)
		return check_fail("CR3 %#lx, pml4_physical %#x", cr3,
			args->pml4_physical);
	/* translate() starts from CR3 and not from the kernel_args, so this tests the recorded virtual
	   address against the tables in use. */
	if (translate(args->pml4_virtual) != cr3)
		return check_fail("pml4_virtual %#lx does not map the PML4",
			args->pml4_virtual);
	const uint64_t* pml4 = (const uint64_t*)(uintptr_t)cr3;
	/* Entries 0 and 510, the identity map and the physical map, must share one PDPT. Only the
	   addresses are compared, since the processor may have set the accessed bit in just one of
	   them. */
	if (!has_flags(pml4[0], DIRECTORY_FLAGS)
		|| (pml4[0] & ADDRESS_MASK) != (pml4[510] & ADDRESS_MASK)
		|| !has_flags(pml4[510], DIRECTORY_FLAGS))
		return check_fail("PML4[0] %#lx and [510] %#lx differ", pml4[0],
			pml4[510]);
	for (unsigned i = 1; i < 510; i++) {
		if (pml4[i] != 0)
			return check_fail("PML4[%u] = %#lx", i, pml4[i]);
	}
	if (!has_flags(pml4[511], DIRECTORY_FLAGS))
		return check_fail("PML4[511] = %#lx", pml4[511]);
	return check_physical_map(args, expected, table_at(pml4[0]))
		&& check_kernel_space(args, table_at(pml4[511]));
}
