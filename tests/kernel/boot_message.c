/*
 * Checks and searches a flat message: a 28-byte header, then fields that each start at a multiple
 * of four bytes. validate_message has to pass before find_message_field is used, because the
 * search follows the sizes in the buffer without checking them again. Both decode through
 * field_at, whose name and data pointers lead into the buffer, so a result is good only as long as
 * the buffer is.
 */
#include "boot_message.h"

#include "klib.h"
#include "report.h"

#define HEADER_SIZE 28
#define FIELD_HEADER_SIZE 20

static uint32_t
align4(uint32_t value)
{
	return (value + 3) & ~3u;
}

static uint32_t
read32(const uint8_t* at)
{
	uint32_t value;
	memcpy(&value, at, 4);
	return value;
}

static void
field_at(const uint8_t* field, struct message_field* result)
{
	uint16_t headerSize;
	memcpy(&headerSize, field + 16, 2);
	result->type = read32(field);
	result->element_size = (int32_t)read32(field + 4);
	result->count = (int32_t)read32(field + 8);
	result->name = (const char*)field + 18;
	result->data = field + headerSize;
}

int
validate_message(const uint8_t* buffer, uint32_t size)
{
	if (size < HEADER_SIZE || read32(buffer) != MESSAGE_MAGIC)
		return check_fail("no message header");
	if (read32(buffer + 4) != size)
		return check_fail("message size %u, boot_volume_size %u",
			read32(buffer + 4), size);
	uint32_t offset = HEADER_SIZE;
	while (offset < size) {
		const uint8_t* field = buffer + offset;
		uint32_t remaining = size - offset;
		if (remaining < FIELD_HEADER_SIZE)
			return check_fail("field at %u is cut off", offset);
		uint32_t fieldSize = read32(field + 12);
		uint16_t headerSize;
		memcpy(&headerSize, field + 16, 2);
		struct message_field parsed;
		field_at(field, &parsed);
		/* The order matters: headerSize is known to be at least 20 before headerSize - 18 bounds
		   the search for the name's NUL. */
		if (fieldSize < FIELD_HEADER_SIZE || fieldSize > remaining
			|| headerSize < FIELD_HEADER_SIZE || headerSize > fieldSize
			|| parsed.count < 0
			|| k_strnlen(parsed.name, headerSize - 18u) >= headerSize - 18u
			|| parsed.name[0] == '\0')
			return check_fail("field at %u is malformed", offset);
		/* Multiplied in 64 bits, since 0x10000 elements of 0x10000 bytes would wrap to 0 in 32.
		   Negative sizes have no fixed product to compare. */
		if (parsed.element_size >= 0 && (uint64_t)parsed.element_size
				* (uint32_t)parsed.count > fieldSize - headerSize)
			return check_fail("field %s holds more than its size",
				parsed.name);
		offset = align4(offset + fieldSize);
	}
	return 1;
}

int
find_message_field(const uint8_t* buffer, const char* name,
	struct message_field* field)
{
	uint32_t size = read32(buffer + 4);
	uint32_t offset = HEADER_SIZE;
	while (offset < size) {
		field_at(buffer + offset, field);
		if (k_streq(field->name, name))
			return 1;
		offset = align4(offset + read32(buffer + offset + 12));
	}
	return 0;
}
