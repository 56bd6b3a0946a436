/* What a test expects the kernel to be handed, read from the lines
   "expect_<name> <value>..." of the "kernel" settings text (the loader
   ignores keys it does not know). Absent values are not checked. */
#ifndef EXPECTATIONS_H
#define EXPECTATIONS_H

#include <stdint.h>

#define MAX_EXPECTED_MODULES 8
#define MAX_EXPECTED_SETTINGS 8
#define EXPECTED_NAME_LENGTH 32

struct expected_module {
	char name[EXPECTED_NAME_LENGTH];
	uint32_t checksum;
};

struct expected_value {
	int present;
	uint64_t value;
};

struct expectations {
	int found;						/* a "kernel" settings text exists */
	struct expected_value cpus;
	struct expected_value memory;		/* bytes of RAM the machine has */
	struct expected_value memory_end;	/* end of the highest range */
	struct expected_value max_memory_end;
	struct expected_value ucode_size;
	struct expected_value ucode_checksum;
	struct expected_value symbols;
	struct expected_value partition_offset;
	struct expected_value disk_size;
	struct expected_value hpet;
	struct expected_value physical_map_gib;	/* GiB of the physical map */
	unsigned module_count;
	int modules_present;
	struct expected_module modules[MAX_EXPECTED_MODULES];
	unsigned settings_count;
	char settings[MAX_EXPECTED_SETTINGS][EXPECTED_NAME_LENGTH];
};

struct kernel_args;

/* Fills `expected` from the newest "kernel" settings record. */
void read_expectations(const struct kernel_args* args,
	struct expectations* expected);

#endif
