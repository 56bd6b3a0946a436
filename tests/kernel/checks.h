/* The checks of what the loader handed over, grouped by subject. Each
   returns 1 when it passed, or check_fail() with the reason. */
#ifndef CHECKS_H
#define CHECKS_H

struct kernel_args;
struct expectations;

#define CHECK(name) \
	int name(const struct kernel_args* args, \
		const struct expectations* expected)

/* checks_image.c */
CHECK(check_args_header);
CHECK(check_link_address);
CHECK(check_kernel_image);
CHECK(check_relocations);
CHECK(check_modules);

/* checks_memory.c */
CHECK(check_physical_memory);
CHECK(check_physical_allocated);
CHECK(check_virtual_allocated);

/* checks_boot_data.c */
CHECK(check_boot_volume);
CHECK(check_settings);
CHECK(check_log);
CHECK(check_microcode);

/* checks_platform.c */
CHECK(check_acpi_and_hpet);
CHECK(check_timing);
CHECK(check_serial_ports);

/* checks_cpu.c */
CHECK(check_descriptors);
CHECK(check_cpus);

#undef CHECK

/* Called by every application processor from its entry. */
void record_application_processor(int cpu) __attribute__((noreturn));

#endif
