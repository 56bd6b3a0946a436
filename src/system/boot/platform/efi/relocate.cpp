// Runs before any relocation is applied: it may only use its arguments and
// PC-relative code, never a pointer stored in the image's data.
#include "relocate.h"


extern "C" EFI_STATUS
_relocate(addr_t imageBase, const elf64_dyn* dynamic)
{
	uint64 tableOffset = 0;
	uint64 tableSize = 0;
	uint64 entrySize = 0;
	bool haveTable = false;
	bool haveEntrySize = false;

	for (; dynamic->d_tag != kDynamicNull; dynamic++) {
		switch (dynamic->d_tag) {
			case kDynamicRela:
				tableOffset = dynamic->d_val;
				haveTable = true;
				break;
			case kDynamicRelaSize:
				tableSize = dynamic->d_val;
				break;
			case kDynamicRelaEntrySize:
				entrySize = dynamic->d_val;
				haveEntrySize = true;
				break;
		}
	}

	if (!haveTable && !haveEntrySize)
		return EFI_SUCCESS;
	// An entry size shorter than one record would never advance (0) or
	// read past the entries.
	if (!haveTable || !haveEntrySize || entrySize < sizeof(elf64_rela))
		return EFI_LOAD_ERROR;

	addr_t entry = imageBase + tableOffset;
	for (uint64 left = tableSize; left >= entrySize; left -= entrySize,
			entry += entrySize) {
		const elf64_rela* rela = (const elf64_rela*)entry;
		if ((uint32)rela->r_info != kRelocationX86_64Relative)
			continue;
		// The word already holds its link-time value (image base 0).
		*(uint64*)(imageBase + rela->r_offset) += imageBase;
	}
	return EFI_SUCCESS;
}
