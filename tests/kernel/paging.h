/* The page tables the kernel runs on: address translation and the check
   of their layout. */
#ifndef PAGING_H
#define PAGING_H

#include <stdint.h>

#define KERNEL_BASE 0xffffffff80000000ul
#define PHYSICAL_MAP_BASE 0xffffff0000000000ul
#define PAGE_SIZE 4096ul
#define NO_TRANSLATION (~0ul)

struct kernel_args;
struct expectations;

/* The physical address behind a virtual one, or NO_TRANSLATION. */
uint64_t translate(uint64_t address);

/* Whether every page of [address, address + size) is mapped. */
int is_mapped(uint64_t address, uint64_t size);

int check_page_tables(const struct kernel_args* args,
	const struct expectations* expected);

#endif
