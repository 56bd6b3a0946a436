// The on-disk records of a GUID partition table. All integers are
// little-endian, as is every machine the loader runs on.
#ifndef PARTITIONING_SYSTEMS_GPT_STRUCTURES_H
#define PARTITIONING_SYSTEMS_GPT_STRUCTURES_H

#include <SupportDefs.h>

struct guid_t {
	uint32 data1;
	uint16 data2;
	uint16 data3;
	uint8 data4[8];

	bool operator==(const guid_t& other) const;
	bool operator!=(const guid_t& other) const { return !(*this == other); }
};

static_assert(sizeof(guid_t) == 16, "guid_t must match the disk layout");

// Room for "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x" and the NUL.
static const size_t kGUIDStringLength = 37;
void guid_to_string(const guid_t& guid, char* buffer, size_t bufferSize);

extern const guid_t kEmptyGUID;
extern const char kGPTSignature[8];

struct gpt_table_header {
	char signature[8];
	uint32 revision;
	uint32 header_size;
	uint32 header_crc;
	uint32 reserved;
	uint64 absolute_block;
	uint64 alternate_block;
	uint64 first_usable_block;
	uint64 last_usable_block;
	guid_t disk_guid;
	uint64 entries_block;
	uint32 entry_count;
	uint32 entry_size;
	uint32 entries_crc;
} __attribute__((packed));

// The header CRC covers exactly these bytes, whatever header_size says.
static const size_t kGPTHeaderSize = 92;
static_assert(sizeof(gpt_table_header) == kGPTHeaderSize,
	"gpt_table_header must match the disk layout");

static const size_t kGPTNameLength = 36;

struct gpt_partition_entry {
	guid_t partition_type;
	guid_t unique_guid;
	uint64 start_block;
	uint64 end_block;		// inclusive
	uint64 attributes;
	uint16 name[kGPTNameLength];
} __attribute__((packed));

// The part of an entry that is read; the array's stride may be larger.
static const size_t kGPTEntrySize = 128;
static_assert(sizeof(gpt_partition_entry) == kGPTEntrySize,
	"gpt_partition_entry must match the disk layout");

#endif
