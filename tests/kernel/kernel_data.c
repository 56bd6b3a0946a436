/* Data with relocations of every kind the loader handles: R_X86_64_64
   against own symbols (with and without addend), R_X86_64_RELATIVE for
   file-local data, GLOB_DAT for globals reached through the GOT. */
#include "test_kernel.h"

struct start_record gStartRecord;
unsigned long gCounters[4] = { 1, 2, 3, 4 };
const char gKernelName[] = "quelt test kernel";

static unsigned long sLocalWord = 0x5155454c54ul;
static const char sLocalText[] = "local";

void* const gRelocationTable[] = {
	&gStartRecord,
	&gCounters[2],
	(void*)gKernelName,
	(void*)kernel_checksum,
	&sLocalWord,
	(void*)(sLocalText + 2),
};

const unsigned long gRelocationTableSize
	= sizeof(gRelocationTable) / sizeof(gRelocationTable[0]);


void
kernel_record_start(void* kernelArgs, int currentCPU)
{
	gStartRecord.kernel_args = kernelArgs;
	gStartRecord.current_cpu = currentCPU;
	gStartRecord.starts++;
	gCounters[0] = kernel_checksum();
}


unsigned long
kernel_checksum(void)
{
	unsigned long sum = sLocalWord;
	for (unsigned long i = 0; i < gRelocationTableSize; i++)
		sum = sum * 31 + (unsigned long)gRelocationTable[i];
	return sum;
}
