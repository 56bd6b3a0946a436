#include "disk_identifier.h"

#include <boot/message/KMessage.h>
#include <boot/vfs/vfs.h>
#include <string.h>

static const size_t kSampleSize = 512;


// Wrapping sum of the little-endian words of what was read; the rest of a
// short read counts as zero, a failed read sums to 0.
static uint32
sample_sum(Node* device, uint64 offset)
{
	uint8 buffer[kSampleSize];
	memset(buffer, 0, sizeof(buffer));
	ssize_t bytesRead = device->ReadAt(nullptr, (off_t)offset, buffer,
		sizeof(buffer));
	if (bytesRead <= 0)
		return 0;

	uint32 sum = 0;
	size_t words = ((size_t)bytesRead + 3) / 4;
	for (size_t i = 0; i < words; i++) {
		uint32 word;
		memcpy(&word, buffer + i * 4, sizeof(word));
		sum += word;
	}
	return sum;
}


void
fill_disk_identifier(Node* device, uint64 time,
	disk_identifier_record* record)
{
	memset(record, 0, sizeof(*record));
	uint64 size = device->Size() > 0 ? (uint64)device->Size() : 0;
	record->disk_size = size;

	uint64 sectors = size / kSampleSize;
	for (uint32 i = 0; i < 5; i++) {
		uint64 offset;
		if (i < 2)
			offset = i * kSampleSize;
		else if (i < 4)
			offset = size / 1024 + i * 2048;
		else {
			// A disk below one sector has no sector to pick.
			offset = sectors != 0 ? (time + 4) % sectors * kSampleSize : 0;
		}
		record->samples[i].offset = offset;
		record->samples[i].sum = sample_sum(device, offset);
	}
}


status_t
add_boot_disk_fields(Node* device, uint64 time)
{
	disk_identifier_record record;
	fill_disk_identifier(device, time, &record);

	int32 bootMethod = 0;
	status_t status = gBootVolume.AddData("boot method", kTypeInt32,
		&bootMethod, sizeof(bootMethod));
	if (status != STATUS_OK)
		return status;
	status = gBootVolume.AddData("disk identifier", kTypeRaw, &record,
		sizeof(record));
	if (status != STATUS_OK)
		return status;
	return STATUS_OK;
}
