/*
 * Loads a GUID partition table and makes up in memory for one damaged copy of its header or entry
 * array; nothing is written to the disk. The constructors do all the work through _Init(): it
 * reads the primary header from block 1 and then the backup, rebuilds whichever is invalid from
 * the other, and loads the entry array from the first location whose data matches the CRC. The
 * outcome is left in fStatus, and entries may be fetched only once loading has succeeded.
 */
#include "gpt_header.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gpt_crc32.h"
#include "gpt_size_text.h"
#include "gpt_types.h"
#include "gpt_utf8.h"


uint32
gpt_header_crc(const gpt_table_header& header)
{
	gpt_table_header copy;
	memcpy(&copy, &header, sizeof(copy));
	// The checksum is defined with its own field set to zero, so a copy is changed and the
	// caller's header stays intact. The length is the fixed kGPTHeaderSize, whatever header_size
	// says.
	copy.header_crc = 0;
	return crc32((const uint8*)&copy, kGPTHeaderSize);
}


uint64
gpt_entry_array_size(const gpt_table_header& header)
{
	// The cast widens the product to 64 bits, where two 32-bit factors cannot overflow. 128
	// entries of 128 bytes give 16384.
	return (uint64)header.entry_count * header.entry_size;
}


// Reads the header at `block`; STATUS_BAD_VALUE when the block's offset
// does not fit in off_t.
static status_t
read_header(DiskReader& reader, uint64 block, uint32 blockSize,
	gpt_table_header& header)
{
	off_t offset;
	if (!block_offset(block, blockSize, &offset))
		return STATUS_BAD_VALUE;
	return read_fully(reader, offset, &header, kGPTHeaderSize);
}


bool
gpt_header_is_valid(const gpt_table_header& header, uint64 block)
{
	// The signature is compared first, so the CRC is computed only for plausible blocks. The block
	// number must match too, which refuses an intact header that was copied to another place.
	if (memcmp(header.signature, kGPTSignature, sizeof(kGPTSignature)) != 0
		|| header.header_crc != gpt_header_crc(header)
		|| header.absolute_block != block)
		return false;

	// Each entry is read as 128 bytes, so a smaller stride would overrun
	// it; and the array must stay a size that the loader heap can hold.
	if (header.entry_size < kGPTEntrySize) {
		dprintf("gpt: entry size %u too small\n", (unsigned)header.entry_size);
		return false;
	}
	if (gpt_entry_array_size(header) > EFI::kMaxEntryArraySize) {
		dprintf("gpt: entry array of %u entries of %u bytes too large\n",
			(unsigned)header.entry_count, (unsigned)header.entry_size);
		return false;
	}
	return true;
}


// Looks at headers only and never reads the entry array, so true does not promise that a Header
// will initialise. The backup is sought in the last block alone, while _Init() follows the
// primary's alternate_block.
bool
gpt_has_valid_header(DiskReader& reader, uint64 lastBlock, uint32 blockSize)
{
	if (blockSize < kGPTHeaderSize)
		return false;
	const uint64 blocks[] = { 1, lastBlock };
	for (uint64 block : blocks) {
		gpt_table_header header;
		if (read_header(reader, block, blockSize, header) == STATUS_OK
			&& gpt_header_is_valid(header, block))
			return true;
	}
	return false;
}


namespace EFI {


Header::Header(int fd, uint64 lastBlock, uint32 blockSize)
	:
	fBlockSize(blockSize),
	fStatus(STATUS_NO_INIT),
	fEntries(nullptr),
	fDirty(false)
{
	// The reader is needed only while _Init() runs, so a local one will do. The descriptor is not
	// closed here.
	DescriptorReader reader(fd);
	_Init(reader, lastBlock);
}


Header::Header(DiskReader& reader, uint64 lastBlock, uint32 blockSize)
	:
	fBlockSize(blockSize),
	fStatus(STATUS_NO_INIT),
	fEntries(nullptr),
	fDirty(false)
{
	_Init(reader, lastBlock);
}


Header::~Header()
{
	free(fEntries);
}


gpt_partition_entry
Header::EntryAt(uint32 index) const
{
	// The index must be below EntryCount(). The stride is the table's entry_size, which may exceed
	// the structure: index 3 with 256-byte entries starts at byte 768. Copying also avoids
	// unaligned access when the stride is odd.
	gpt_partition_entry entry;
	memcpy(&entry, fEntries + (uint64)index * fPrimaryHeader.entry_size,
		sizeof(entry));
	return entry;
}


void
Header::_Init(DiskReader& reader, uint64 lastBlock)
{
	// Zeroed before the first return, so that a refused block size does not leave the headers
	// indeterminate.
	memset(&fPrimaryHeader, 0, sizeof(fPrimaryHeader));
	memset(&fBackupHeader, 0, sizeof(fBackupHeader));
	if (fBlockSize < kGPTHeaderSize) {
		fStatus = STATUS_BAD_VALUE;
		return;
	}

	status_t primaryStatus = _ReadHeader(reader, 1, fPrimaryHeader);
	if (primaryStatus == STATUS_OK && !gpt_header_is_valid(fPrimaryHeader, 1))
		primaryStatus = STATUS_BAD_DATA;

	// Without a valid primary, the last block is the only place to look for the backup. A valid
	// primary names the place itself, and a different one is logged but still used.
	uint64 backupBlock = lastBlock;
	if (primaryStatus == STATUS_OK) {
		backupBlock = fPrimaryHeader.alternate_block;
		if (backupBlock != lastBlock) {
			dprintf("gpt: alternate header not in last block (%lu vs. %lu)\n",
				(unsigned long)backupBlock, (unsigned long)lastBlock);
		}
	}

	bool backupValid = _ReadHeader(reader, backupBlock, fBackupHeader)
			== STATUS_OK
		&& gpt_header_is_valid(fBackupHeader, backupBlock);

	if (primaryStatus != STATUS_OK && !backupValid) {
		// The primary's error is the one reported; the reason why the backup failed is dropped.
		fStatus = primaryStatus;
		return;
	}
	// Both headers must be filled in before _ReadEntries(), which tries the array location of
	// each. When both are valid, neither is changed.
	if (!backupValid)
		_SetBackupFromPrimary(backupBlock);
	else if (primaryStatus != STATUS_OK)
		_SetPrimaryFromBackup(backupBlock);

	status_t status = _ReadEntries(reader);
	// A buffer allocated before the failure stays in fEntries until the destructor frees it.
	if (status != STATUS_OK) {
		fStatus = status;
		return;
	}

	_Dump(fPrimaryHeader);
	_Dump(fBackupHeader);
	_DumpEntries();
	fStatus = STATUS_OK;
}


status_t
Header::_ReadHeader(DiskReader& reader, uint64 block,
	gpt_table_header& header)
{
	return read_header(reader, block, fBlockSize, header);
}


void
Header::_SetBackupFromPrimary(uint64 backupBlock)
{
	memcpy(&fBackupHeader, &fPrimaryHeader, sizeof(fBackupHeader));
	fBackupHeader.absolute_block = backupBlock;
	fBackupHeader.alternate_block = 1;

	// The backup array lies just before the backup header; a header too
	// close to the start gets an impossible block that no read reaches.
	uint64 arrayBlocks = gpt_entry_array_size(fPrimaryHeader) / fBlockSize;
	// With 16384 bytes of entries and 512-byte blocks the array takes 32 blocks, so a backup
	// header in block 2047 puts it at block 2015. UINT64_MAX makes block_offset() fail before
	// anything is read.
	fBackupHeader.entries_block = backupBlock >= arrayBlocks
		? backupBlock - arrayBlocks : UINT64_MAX;
}


void
Header::_SetPrimaryFromBackup(uint64 backupBlock)
{
	memcpy(&fPrimaryHeader, &fBackupHeader, sizeof(fPrimaryHeader));
	fPrimaryHeader.absolute_block = 1;
	fPrimaryHeader.alternate_block = backupBlock;
	// The primary array is taken to start right after the header in block 1.
	fPrimaryHeader.entries_block = 2;
	// Set only in this direction; identification then reports the lower priority. A rebuilt backup
	// header leaves the flag alone.
	fDirty = true;
}


status_t
Header::_ReadEntries(DiskReader& reader)
{
	uint64 arraySize = gpt_entry_array_size(fPrimaryHeader);
	// An empty array still has its CRC, that of no bytes.
	if (arraySize == 0)
		return fPrimaryHeader.entries_crc == 0 ? STATUS_OK : STATUS_BAD_DATA;

	// The size was bounded by kMaxEntryArraySize when the header was validated, and a rebuilt
	// header inherits that bound.
	fEntries = (uint8*)malloc(arraySize);
	if (fEntries == nullptr)
		return STATUS_NO_MEMORY;

	if (_ReadEntryArray(reader, fPrimaryHeader.entries_block) == STATUS_OK)
		return STATUS_OK;
	// The second attempt overwrites the same buffer, and its status is the one returned. It covers
	// a failed read as well as a CRC mismatch.
	return _ReadEntryArray(reader, fBackupHeader.entries_block);
}


// Reads the array at `block` and checks it against the primary's CRC.
status_t
Header::_ReadEntryArray(DiskReader& reader, uint64 block)
{
	uint64 arraySize = gpt_entry_array_size(fPrimaryHeader);
	off_t offset;
	if (!block_offset(block, fBlockSize, &offset))
		return STATUS_BAD_VALUE;

	status_t status = read_fully(reader, offset, fEntries, arraySize);
	if (status != STATUS_OK)
		return status;
	if (crc32(fEntries, arraySize) != fPrimaryHeader.entries_crc)
		return STATUS_BAD_DATA;
	return STATUS_OK;
}


void
Header::_Dump(const gpt_table_header& header) const
{
	char guid[kGUIDStringLength];
	guid_to_string(header.disk_guid, guid, sizeof(guid));

	// The precision stops the output after eight characters, so the signature needs no terminating
	// null.
	dprintf("EFI header: %.8s\n", header.signature);
	dprintf("EFI revision: %x\n", (unsigned)header.revision);
	dprintf("header size: %d\n", (int)header.header_size);
	dprintf("header CRC: %x\n", (unsigned)header.header_crc);
	dprintf("absolute block: %lu\n", (unsigned long)header.absolute_block);
	dprintf("alternate block: %lu\n", (unsigned long)header.alternate_block);
	dprintf("first usable block: %lu\n",
		(unsigned long)header.first_usable_block);
	dprintf("last usable block: %lu\n",
		(unsigned long)header.last_usable_block);
	dprintf("disk GUID: %s\n", guid);
	dprintf("entries block: %lu\n", (unsigned long)header.entries_block);
	dprintf("entry size:  %u\n", (unsigned)header.entry_size);
	dprintf("entry count: %u\n", (unsigned)header.entry_count);
	dprintf("entries CRC: %x\n", (unsigned)header.entries_crc);
}


void
Header::_DumpEntries() const
{
	for (uint32 i = 0; i < EntryCount(); i++) {
		gpt_partition_entry entry = EntryAt(i);
		// Unused entries are skipped, but the printed number remains the index in the table.
		if (entry.partition_type == kEmptyGUID)
			continue;

		char type[kGUIDStringLength];
		char unique[kGUIDStringLength];
		char name[64];
		guid_to_string(entry.partition_type, type, sizeof(type));
		guid_to_string(entry.unique_guid, unique, sizeof(unique));
		gpt_entry_name(entry, name, sizeof(name));

		// The distance from the first to the last block, as the dump has
		// always shown it (one block short of the entry's size).
		uint64 blocks = entry.end_block >= entry.start_block
			? entry.end_block - entry.start_block : 0;
		// Blocks 2048 to 4095 pass 2047 to gpt_size_text(). A reversed entry passes 0 instead of a
		// wrapped difference, since entries are dumped before entry_fits() has seen them.
		char size[kGPTSizeTextLength];
		gpt_size_text(blocks, fBlockSize, size, sizeof(size));
		dprintf("[%3u] partition type: %s\n", (unsigned)i, type);
		dprintf("      unique id: %s\n", unique);
		dprintf("      start block: %lu\n", (unsigned long)entry.start_block);
		dprintf("      end block: %lu\n", (unsigned long)entry.end_block);
		dprintf("      size: %s MB\n", size);
		dprintf("      attributes: %lx\n", (unsigned long)entry.attributes);
		dprintf("      name: %s\n", name);
	}
}

}	// namespace EFI
