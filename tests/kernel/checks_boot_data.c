/* What the loader found on the boot volume: the boot volume message, the
   settings texts, its own log and the microcode. */
#include "checks.h"

#include "boot_message.h"
#include "expectations.h"
#include "kernel_args_layout.h"
#include "klib.h"
#include "paging.h"
#include "report.h"

/* 19 bytes of fixed values, then five samples of 12 bytes each: 19 + 5 * 12 = 79. */
#define DISK_IDENTIFIER_SIZE 79
#define DISK_SAMPLES 5
#define LOG_CAPACITY 16384
#define MAX_SETTINGS 64

static const char kWelcome[] = "Welcome to the Quelt boot loader!";

static uint64_t
read64(const uint8_t* at)
{
	uint64_t value;
	memcpy(&value, at, 8);
	return value;
}

static uint32_t
read32(const uint8_t* at)
{
	uint32_t value;
	memcpy(&value, at, 4);
	return value;
}

/* Asks for one element of exactly this type and size. As validate_message has already checked that
   size times count fits in the field, callers can read that many bytes from field->data without a
   bounds check of their own. */
static int
find_fixed(const uint8_t* message, const char* name, uint32_t type,
	int32_t size, struct message_field* field)
{
	if (!find_message_field(message, name, field))
		return check_fail("no \"%s\" field", name);
	if (field->type != type || field->element_size != size
		|| field->count != 1)
		return check_fail("\"%s\" has type %#x, %d bytes, %d elements", name,
			field->type, field->element_size, field->count);
	return 1;
}

static int
check_disk_identifier(const uint8_t* record,
	const struct expectations* expected)
{
	/* Offset 11 is not a multiple of 8, so the value is copied out bytewise by read64. The size
	   and the samples are reported before anything is checked, so they show up even when the check
	   fails. */
	uint64_t diskSize = read64(record + 11);
	report_value("disk_size", "%lu", diskSize);
	for (int i = 0; i < DISK_SAMPLES; i++) {
		/* Each sample is a 64-bit value followed by a 32-bit one. The last starts at 19 + 12 * 4 =
		   67 and ends at 79, the size find_fixed asked for. */
		const uint8_t* sample = record + 19 + 12 * i;
		report_value("disk_sample", "%lu %#x", read64(sample),
			read32(sample + 8));
	}
	if (read32(record) != 0 || read32(record + 7) != 0)
		return check_fail("disk identifier bus or device kind set");
	if (expected->disk_size.present && diskSize != expected->disk_size.value)
		return check_fail("disk size %lu, expected %lu", diskSize,
			expected->disk_size.value);
	return 1;
}

int
check_boot_volume(const struct kernel_args* args,
	const struct expectations* expected)
{
	const uint8_t* message = args->boot_volume;
	uint32_t size = args->boot_volume_size;
	/* Must come before validate_message, which reads the buffer straight away. */
	if (message == NULL || ((uintptr_t)message & 7) != 0
		|| !is_mapped((uint64_t)(uintptr_t)message, size))
		return check_fail("boot_volume %#lx is not an aligned, mapped buffer",
			(uint64_t)(uintptr_t)message);
	/* validate_message has already given its reason through check_fail, so only the result is
	   passed on. */
	if (!validate_message(message, size))
		return 0;

	struct message_field field;
	if (!find_fixed(message, "boot method", TYPE_INT32, 4, &field))
		return 0;
	if (read32(field.data) != 0)
		return check_fail("boot method %u", read32(field.data));
	if (!find_fixed(message, "partition offset", TYPE_INT64, 8, &field))
		return 0;
	uint64_t offset = read64(field.data);
	report_value("partition_offset", "%lu", offset);
	if (expected->partition_offset.present
		&& offset != expected->partition_offset.value)
		return check_fail("partition offset %lu, expected %lu", offset,
			expected->partition_offset.value);
	/* This field may be absent; when present it must be a single false bool. */
	if (find_message_field(message, "packaged", &field)
		&& (field.type != TYPE_BOOL || field.count != 1 || field.data[0] != 0))
		return check_fail("the volume claims to be packaged");
	if (!find_fixed(message, "disk identifier", TYPE_RAW,
			DISK_IDENTIFIER_SIZE, &field))
		return 0;
	return check_disk_identifier(field.data, expected);
}

/* Walks the list without any checks, so it may run only after the first loop of check_settings has
   shown that the list ends, is mapped and has terminated names. */
static int
has_settings(const struct kernel_args* args, const char* name)
{
	for (const struct ka_settings_file* file = args->driver_settings_files;
			file != NULL; file = file->next) {
		if (k_streq(file->name, name))
			return 1;
	}
	return 0;
}

int
check_settings(const struct kernel_args* args,
	const struct expectations* expected)
{
	unsigned count = 0;
	for (const struct ka_settings_file* file = args->driver_settings_files;
			file != NULL; file = file->next) {
		/* The count is tested first, so a list that loops back on itself stops at entry 65. The
		   entry has to be mapped before its name, text or next pointer is read. */
		if (++count > MAX_SETTINGS || !is_mapped((uint64_t)(uintptr_t)file,
				sizeof(*file)))
			return check_fail("settings list broken at entry %u", count);
		if (k_strnlen(file->name, sizeof(file->name)) >= sizeof(file->name))
			return check_fail("settings name %u is not terminated", count);
		/* The text needs its NUL exactly at text_size: a text of 2 bytes needs 3 mapped bytes and
		   a length of 2. An earlier NUL gives a shorter length, a missing one gives 3. The 1ul
		   widens the sum, so that the largest 32-bit size does not wrap to 0. */
		if (file->text == NULL || !is_mapped((uint64_t)(uintptr_t)file->text,
				file->text_size + 1ul)
			|| k_strnlen(file->text, file->text_size + 1ul)
				!= file->text_size)
			return check_fail("settings %s: text of %u bytes is broken",
				file->name, file->text_size);
		report_value("settings", "%s %u %#x", file->name, file->text_size,
			fnv1a32(FNV1A32_START, file->text, file->text_size));
	}
	/* Only the expected names are looked for; further settings files in the list do not fail the
	   check. */
	for (unsigned i = 0; i < expected->settings_count; i++) {
		if (!has_settings(args, expected->settings[i]))
			return check_fail("no settings \"%s\"", expected->settings[i]);
	}
	return 1;
}

int
check_log(const struct kernel_args* args, const struct expectations* expected)
{
	(void)expected;
	const char* log = args->debug_output;
	uint32_t size = args->debug_output_size;
	report_value("log_size", "%u", size);
	if (log == NULL || size == 0 || size > LOG_CAPACITY
		|| !is_mapped((uint64_t)(uintptr_t)log, size))
		return check_fail("debug_output %#lx size %u",
			(uint64_t)(uintptr_t)log, size);
	/* The log is counted, not terminated: a length equal to size means that no NUL was found
	   within it. */
	if (k_strnlen(log, size) != size)
		return check_fail("the log holds a NUL byte");
	/* The welcome text has 33 characters, so a log of 40 bytes is tried at offsets 0 to 7. Adding
	   on the left avoids size - 33, which would wrap for a shorter log. */
	for (uint32_t i = 0; i + sizeof(kWelcome) - 1 <= size; i++) {
		if (memcmp(log + i, kWelcome, sizeof(kWelcome) - 1) == 0)
			return args->keep_debug_syslog == 0 ? 1
				: check_fail("keep_debug_syslog is %u",
					args->keep_debug_syslog);
	}
	return check_fail("the log lacks the loader's welcome line");
}

int
check_microcode(const struct kernel_args* args,
	const struct expectations* expected)
{
	/* Without data the size counts as 0, whatever ucode_data_size says, and the checksum stays 0.
	   An expected size of 0 therefore passes when no microcode was handed over. */
	uint32_t size = args->ucode_data != NULL ? args->ucode_data_size : 0;
	uint32_t checksum = 0;
	if (args->ucode_data != NULL) {
		if (!is_mapped((uint64_t)(uintptr_t)args->ucode_data, size))
			return check_fail("ucode_data %#lx is not mapped",
				(uint64_t)(uintptr_t)args->ucode_data);
		checksum = fnv1a32(FNV1A32_START, args->ucode_data, size);
	}
	report_value("ucode", "%u %#x", size, checksum);
	if (expected->ucode_size.present && size != expected->ucode_size.value)
		return check_fail("ucode_data_size %u, expected %lu", size,
			expected->ucode_size.value);
	if (expected->ucode_checksum.present
		&& checksum != expected->ucode_checksum.value)
		return check_fail("microcode checksum %#x, the file's %#lx", checksum,
			expected->ucode_checksum.value);
	return 1;
}
