/* Reading the flat message that describes the boot volume. */
#ifndef BOOT_MESSAGE_H
#define BOOT_MESSAGE_H

#include <stdint.h>

#define MESSAGE_MAGIC 0x6b4d7347u
#define TYPE_BOOL 0x424f4f4cu
#define TYPE_INT32 0x4c4f4e47u
#define TYPE_INT64 0x4c4c4e47u
#define TYPE_STRING 0x43535452u
#define TYPE_RAW 0x52415754u

struct message_field {
	const char* name;
	uint32_t type;
	int32_t element_size;		/* -1 for variable-size elements */
	int32_t count;
	const uint8_t* data;		/* the first element */
};

/* Checks the header and every field header against the buffer; returns 1
   when the message is well formed, else check_fail() with the reason. */
int validate_message(const uint8_t* buffer, uint32_t size);

/* The first field of that name, in a validated message; 0 when absent. */
int find_message_field(const uint8_t* buffer, const char* name,
	struct message_field* field);

#endif
