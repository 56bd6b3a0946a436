// Flat messages: a byte buffer adopted with kMessageFlagInitFromBuffer (in
// place, cloned because it is misaligned, cloned on request, and
// read-only), then every field iterated and every element read. What the
// validation accepts must be safe to read: each element lies inside the
// message. An adopted writable message is then extended, and the result
// must validate again.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <boot/message/KMessage.h>

#include "loader_harness.h"

namespace {

static const int32 kMaxFields = 4096;
static const int32 kMaxElementsPerField = 256;
static const int32 kMaxAddedElement = 4096;


void
check_inside(const KMessage& message, const void* data, int32 size,
	const char* what)
{
	const uint8* start = (const uint8*)message.Buffer();
	const uint8* end = start + message.ContentSize();
	const uint8* element = (const uint8*)data;
	if (size < 0 || element < start || element > end
		|| (size_t)size > (size_t)(end - element))
		fuzz::fail("%s of %d bytes lies outside the message\n", what,
			(int)size);
}


// A checksum keeps the reads from being optimised away.
uint32
read_fields(KMessage& message)
{
	uint32 sum = 0;
	KMessageField field;
	for (int32 count = 0; count < kMaxFields
			&& message.GetNextField(&field) == STATUS_OK; count++) {
		const char* name = field.Name();
		if (name == nullptr)
			fuzz::fail("an accepted field has no name\n");
		check_inside(message, name, strlen(name) + 1, "a field name");
		type_code type = field.TypeCode();
		field.HasFixedElementSize();
		field.ElementSize();

		int32 elements = field.CountElements();
		for (int32 i = 0; i < elements && i < kMaxElementsPerField; i++) {
			int32 size = -1;
			const void* data = field.ElementAt(i, &size);
			if (data == nullptr)
				fuzz::fail("element %d of \"%s\" is missing\n", (int)i, name);
			check_inside(message, data, size, "an element");
			for (int32 j = 0; j < size; j++)
				sum += ((const uint8*)data)[j];
		}

		KMessageField found;
		if (message.FindField(name, type, &found) != STATUS_OK)
			fuzz::fail("field \"%s\" cannot be found\n", name);
		// Lookups find the first field of a name and type.
		if (found.Name() != name)
			continue;
		const void* data;
		int32 size;
		if (elements > 0 && message.FindData(name, type, 0, &data, &size)
				!= STATUS_OK)
			fuzz::fail("element 0 of \"%s\" cannot be found\n", name);
		if (message.FindData(name, type, elements, &data, &size)
				!= STATUS_BAD_INDEX)
			fuzz::fail("\"%s\" has an element past its count\n", name);
	}
	return sum;
}


// Appends where the adopted buffer has room; the message must stay valid.
void
extend(KMessage& message)
{
	KMessageField last;
	KMessageField field;
	while (message.GetNextField(&field) == STATUS_OK)
		last = field;
	if (last.Message() != nullptr) {
		int32 size = last.HasFixedElementSize() ? last.ElementSize() : 3;
		if (size >= 0 && size <= kMaxAddedElement) {
			std::vector<uint8> element(size + 1, 0x5a);
			last.AddElement(element.data(), size);
		}
	}
	message.SetInt32("fuzz int32", 7);
	message.AddString("fuzz string", "text");
	message.AddBool("packaged", true);

	KMessage copy;
	if (copy.SetTo((const void*)message.Buffer(), message.ContentSize())
			!= STATUS_OK)
		fuzz::fail("a message extended by KMessage does not validate\n");
	read_fields(copy);
}


void
adopt(uint8* buffer, int32 size, uint32 flags, bool modify)
{
	KMessage message;
	if (message.SetTo(buffer, size, 0, flags) != STATUS_OK)
		return;
	if (message.ContentSize() < KMessage::kHeaderSize
		|| message.ContentSize() > message.BufferCapacity())
		fuzz::fail("adopted content of %d bytes in a buffer of %d\n",
			(int)message.ContentSize(), (int)message.BufferCapacity());
	read_fields(message);
	if (modify)
		extend(message);
}


void
adopt_all_ways(const uint8_t* data, int32 size)
{
	// Exactly the input's bytes, so that a read past them is caught; the
	// host's malloc aligns to 16.
	uint8* aligned = (uint8*)malloc(size > 0 ? size : 1);
	memcpy(aligned, data, size);
	adopt(aligned, size, KMessage::kMessageFlagInitFromBuffer, true);

	// The size from the header, when the header does not claim more bytes
	// than there are (the caller vouches for that).
	int32 claimed = -1;
	if (size >= KMessage::kHeaderSize)
		memcpy(&claimed, data + 4, sizeof(claimed));
	if (claimed >= 0 && claimed <= size) {
		memcpy(aligned, data, size);
		adopt(aligned, -1, KMessage::kMessageFlagInitFromBuffer
			| KMessage::kMessageFlagCloneBuffer, true);
	}

	memcpy(aligned, data, size);
	{
		KMessage message;
		if (message.SetTo((const void*)aligned, size) == STATUS_OK)
			read_fields(message);
	}
	free(aligned);

	// Misaligned by one: adopted through a copy.
	uint8* misaligned = (uint8*)malloc(size + 1);
	memcpy(misaligned + 1, data, size);
	adopt(misaligned + 1, size, KMessage::kMessageFlagInitFromBuffer, false);
	free(misaligned);
}

}	// namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size > 1024 * 1024)
		return 0;
	fuzz::begin_input();
	adopt_all_ways(data, (int32)size);
	fuzz::end_input();
	return 0;
}
