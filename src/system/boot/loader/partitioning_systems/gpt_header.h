// A GUID partition table read into memory: both headers, checked with their
// CRCs, and the entry array, with the backup copy standing in for a damaged
// primary. Nothing is ever written back.
#ifndef PARTITIONING_SYSTEMS_GPT_HEADER_H
#define PARTITIONING_SYSTEMS_GPT_HEADER_H

#include "disk_reader.h"
#include "gpt_structures.h"

namespace EFI {

// Tables beyond this are refused; real ones hold 16 KiB.
static const uint64 kMaxEntryArraySize = 1024 * 1024;

class Header {
public:
	// lastBlock: the last block of the area, where the backup belongs.
	Header(int fd, uint64 lastBlock, uint32 blockSize);
	Header(DiskReader& reader, uint64 lastBlock, uint32 blockSize);
	~Header();

	status_t InitCheck() const { return fStatus; }
	bool IsDirty() const { return fDirty; }

	uint32 BlockSize() const { return fBlockSize; }
	const gpt_table_header& PrimaryHeader() const { return fPrimaryHeader; }
	const gpt_table_header& BackupHeader() const { return fBackupHeader; }
	uint32 EntryCount() const { return fPrimaryHeader.entry_count; }
	// A copy: the array's stride does not keep an entry's fields aligned.
	gpt_partition_entry EntryAt(uint32 index) const;

private:
	void _Init(DiskReader& reader, uint64 lastBlock);
	status_t _ReadHeader(DiskReader& reader, uint64 block,
		gpt_table_header& header);
	void _SetBackupFromPrimary(uint64 backupBlock);
	void _SetPrimaryFromBackup(uint64 backupBlock);
	status_t _ReadEntries(DiskReader& reader);
	status_t _ReadEntryArray(DiskReader& reader, uint64 block);
	void _Dump(const gpt_table_header& header) const;
	void _DumpEntries() const;

	uint32 fBlockSize;
	status_t fStatus;
	gpt_table_header fPrimaryHeader;
	gpt_table_header fBackupHeader;
	uint8* fEntries;
	bool fDirty;
};

}	// namespace EFI

// CRC of the 92 header bytes with the CRC field taken as 0.
uint32 gpt_header_crc(const gpt_table_header& header);

// Size of the entry array in 64 bits, so that no count can wrap it.
uint64 gpt_entry_array_size(const gpt_table_header& header);

// Whether a header read from `block` passes every check of its own (the
// entry array is not looked at).
bool gpt_header_is_valid(const gpt_table_header& header, uint64 block);

// Whether the area holds a valid GPT header, the primary at block 1 or the
// backup in the last block, even if its entries are beyond repair.
bool gpt_has_valid_header(DiskReader& reader, uint64 lastBlock,
	uint32 blockSize);

#endif
