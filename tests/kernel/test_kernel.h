/* What the parts of the test kernel share. Every global here has default
   visibility, so the image reaches it through the GOT or the PLT and the
   loader has symbol relocations to apply. */
#ifndef TEST_KERNEL_H
#define TEST_KERNEL_H

struct start_record {
	void* kernel_args;
	int current_cpu;
	unsigned long starts;
};

extern struct start_record gStartRecord;

/* Pointers the loader fixes up: to own globals, into the middle of them,
   to functions and to file-local data. */
extern void* const gRelocationTable[];
extern const unsigned long gRelocationTableSize;

void kernel_record_start(void* kernelArgs, int currentCPU);
unsigned long kernel_checksum(void);

#endif
