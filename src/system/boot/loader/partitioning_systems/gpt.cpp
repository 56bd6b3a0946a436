/*
 * Recognises a GUID partition table and turns its used entries into child partitions.
 * Identification loads the table into an EFI::Header and hands that out as the cookie; the scan
 * keeps the same object as the partition's content cookie and creates the children from the
 * entries already in memory. Ownership follows the cookie: freeing the identify cookie spares a
 * header that has become the content cookie, and freeing the content cookie deletes it.
 */
#include "gpt.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "gpt_types.h"
#include "gpt_utf8.h"
#include "module_ops.h"


// A child's name keeps at most 31 bytes of UTF-8 (to_utf8() cuts it on a
// character boundary).
static const size_t kChildNameSize = 32;


float
efi_gpt_identify_partition(int fd, partition_data* partition, void** _cookie)
{
	if (fd < 0 || partition == nullptr || _cookie == nullptr
		|| partition->block_size == 0 || partition->size <= 0)
		return -1.0f;

	// The checks above keep size - 1 from going negative and the divisor from being zero. A
	// partition of 1048576 bytes in 512-byte blocks gives 1048575 / 512 = 2047.
	uint64 lastBlock = (uint64)(partition->size - 1) / partition->block_size;
	EFI::Header* header = new(std::nothrow) EFI::Header(fd, lastBlock,
		partition->block_size);
	if (header == nullptr)
		return -1.0f;
	// The constructor reads the disk but cannot return an error, so its outcome is fetched here.
	// On failure *_cookie stays untouched and the header is deleted at once.
	if (header->InitCheck() != STATUS_OK) {
		delete header;
		return -1.0f;
	}

	*_cookie = header;
	return header->IsDirty() ? kGPTDirtyPriority : kGPTPriority;
}


status_t
efi_gpt_scan_partition(int fd, partition_data* partition, void* cookie)
{
	dprintf("efi_gpt_scan_partition(cookie = %p)\n", cookie);
	if (fd < 0 || partition == nullptr || cookie == nullptr)
		return STATUS_ERROR;

	EFI::Header* header = (EFI::Header*)cookie;
	partition->flags |= kPartitionIsPartitioningSystem;
	partition->status = kPartitionValid;
	partition->content_size = partition->size;
	// From here on the content cookie owns the header, even when creating the children fails
	// below.
	partition->content_cookie = header;

	return gpt_create_children(partition, *header);
}


// Whether an entry lies inside its parent; refused entries are logged.
static bool
entry_fits(const partition_data* partition, const gpt_partition_entry& entry)
{
	// Block counts, so that no product of a block number can wrap.
	uint64 blockCount = (uint64)partition->size / partition->block_size;
	// end_block is inclusive: with 2048 blocks in the parent, 2047 is the highest one accepted.
	if (entry.end_block >= blockCount) {
		dprintf("efi_gpt: child partition exceeds existing space (ends at "
			"block %lu)\n", (unsigned long)entry.end_block);
		return false;
	}
	if (entry.start_block == 0) {
		dprintf("efi_gpt: child partition starts at 0 (recursive entry)\n");
		return false;
	}
	// gpt_create_children() computes end - start + 1 in unsigned arithmetic, which would give zero
	// or wrap for a reversed entry.
	if (entry.end_block < entry.start_block) {
		dprintf("efi_gpt: child partition ends before it starts (%lu < %lu)\n",
			(unsigned long)entry.end_block, (unsigned long)entry.start_block);
		return false;
	}
	return true;
}


static status_t
set_child_strings(partition_data* child, const gpt_partition_entry& entry)
{
	char name[kChildNameSize];
	gpt_entry_name(entry, name, sizeof(name));
	child->name = strdup(name);
	if (child->name == nullptr)
		return STATUS_NO_MEMORY;

	const char* type = get_partition_type(entry.partition_type);
	// A type without a known name is no error; child->type is then left as it was.
	if (type != nullptr) {
		child->type = strdup(type);
		if (child->type == nullptr)
			return STATUS_NO_MEMORY;
	}
	return STATUS_OK;
}


status_t
gpt_create_children(partition_data* partition, const EFI::Header& header)
{
	// Block numbers are 64 bits wide, so the products below are too. Blocks 2048 to 4095 of 512
	// bytes give a relative offset of 1048576 and a size of 2048 * 512 = 1048576.
	uint32 blockSize = partition->block_size;
	uint32 created = 0;
	for (uint32 i = 0; i < header.EntryCount(); i++) {
		gpt_partition_entry entry = header.EntryAt(i);
		if (entry.partition_type == kEmptyGUID || !entry_fits(partition, entry))
			continue;

		// entry_fits() bounds both blocks by the parent's size.
		partition_data* child = create_child_partition(partition->id, created,
			partition->offset + (off_t)(entry.start_block * blockSize),
			(off_t)((entry.end_block - entry.start_block + 1) * blockSize), -1);
		if (child == nullptr) {
			dprintf("efi_gpt: Creating child at index %u failed\n",
				(unsigned)created);
			return STATUS_ERROR;
		}
		created++;

		child->block_size = blockSize;
		// The cookie holds the entry's index in the table, while `created` numbers the children
		// without gaps. If only entries 0 and 2 are used, the children get indexes 0 and 1 but
		// cookies 0 and 2.
		child->cookie = (void*)(addr_t)i;
		status_t status = set_child_strings(child, entry);
		if (status != STATUS_OK)
			return status;
	}
	return STATUS_OK;
}


void
efi_gpt_free_identify_partition_cookie(partition_data* partition,
	void* cookie)
{
	// A scanned table lives on as the content cookie; one whose module lost
	// the scan would otherwise leak.
	if (cookie != nullptr
		&& (partition == nullptr || partition->content_cookie != cookie))
		delete (EFI::Header*)cookie;
}


void
efi_gpt_free_partition_cookie(partition_data* partition)
{
	// A child's cookie is only its entry index.
	if (partition != nullptr)
		partition->cookie = nullptr;
}


void
efi_gpt_free_partition_content_cookie(partition_data* partition)
{
	if (partition == nullptr)
		return;
	delete (EFI::Header*)partition->content_cookie;
	// Cleared so that a second call deletes a null pointer, which does nothing.
	partition->content_cookie = nullptr;
}


// The initialisers are positional. The last two functions share one signature, so swapping them
// would still compile, but the header would no longer be deleted.
partition_module_info gEFIPartitionModule = {
	"partitioning_systems/efi_gpt/v1",
	0,
	partition_module_std_ops,
	"gpt",
	"GUID Partition Map",
	0,
	efi_gpt_identify_partition,
	efi_gpt_scan_partition,
	efi_gpt_free_identify_partition_cookie,
	efi_gpt_free_partition_cookie,
	efi_gpt_free_partition_content_cookie,
	{},
};
