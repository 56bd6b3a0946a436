/*
 * Turns the settings text named "kernel" into the record of expectations that the checks compare
 * with. read_expectations clears the record, finds the text and passes it line by line through
 * split_line to apply_line, which stores the words. Keys with a single number are looked up in a
 * table of field offsets, while modules and settings have branches of their own. Lines that fit no
 * known form are skipped silently.
 */
#include "expectations.h"

#include "kernel_args_layout.h"
#include "klib.h"

#define MAX_WORDS 4
#define WORD_LENGTH 48

struct line_words {
	unsigned count;
	char words[MAX_WORDS][WORD_LENGTH];
};

static int
is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r';
}

/* Splits one line into at most MAX_WORDS words; returns the line's end. */
static const char*
split_line(const char* text, const char* end, struct line_words* line)
{
	line->count = 0;
	while (text < end && *text != '\n') {
		while (text < end && is_space(*text))
			text++;
		/* A # starts a comment only where a word would begin; inside a word it is an ordinary
		   character. */
		if (text >= end || *text == '\n' || *text == '#')
			break;
		unsigned length = 0;
		/* Words beyond the fourth reuse the last slot, so "a b c d e" yields a, b, c, e with a
		   count of 4. */
		char* word = line->words[line->count < MAX_WORDS ? line->count
			: MAX_WORDS - 1];
		while (text < end && !is_space(*text) && *text != '\n') {
			/* Keeps 47 characters and leaves room for the terminator; the rest of a long word is
			   consumed but dropped. */
			if (length + 1 < WORD_LENGTH)
				word[length++] = *text;
			text++;
		}
		word[length] = '\0';
		if (line->count < MAX_WORDS)
			line->count++;
	}
	while (text < end && *text != '\n')
		text++;
	/* Stepping over the newline guarantees progress, so the caller's loop ends. */
	return text < end ? text + 1 : end;
}

/* Decimal or 0x hexadecimal; 0 on anything else. */
static uint64_t
parse_number(const char* text)
{
	uint64_t value = 0;
	unsigned base = 10;
	if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
		base = 16;
		text += 2;
	}
	for (; *text != '\0'; text++) {
		unsigned digit;
		if (*text >= '0' && *text <= '9')
			digit = *text - '0';
		else if (base == 16 && (*text | 0x20) >= 'a' && (*text | 0x20) <= 'f')
			digit = (*text | 0x20) - 'a' + 10;
		else
			return 0;
		/* For "0x1f" the value goes 1, then 1 * 16 + 15 = 31. "12k" gives 0, not 12, and a number
		   too large for 64 bits wraps. */
		value = value * base + digit;
	}
	return value;
}

static void
copy_name(char* target, const char* name)
{
	/* Cuts the name to 31 characters so that the terminator fits. */
	size_t length = k_strnlen(name, EXPECTED_NAME_LENGTH - 1);
	memcpy(target, name, length);
	target[length] = '\0';
}

struct value_key {
	const char* key;
	size_t offset;
};

/* A new single-number key needs just a row here, but its field must be a struct expected_value,
   because apply_line casts to that type. */
static const struct value_key kValueKeys[] = {
	{ "expect_cpus", offsetof(struct expectations, cpus) },
	{ "expect_memory", offsetof(struct expectations, memory) },
	{ "expect_memory_end", offsetof(struct expectations, memory_end) },
	{ "expect_max_memory_end", offsetof(struct expectations, max_memory_end) },
	{ "expect_ucode_size", offsetof(struct expectations, ucode_size) },
	{ "expect_ucode_checksum", offsetof(struct expectations, ucode_checksum) },
	{ "expect_symbols", offsetof(struct expectations, symbols) },
	{ "expect_partition_offset",
		offsetof(struct expectations, partition_offset) },
	{ "expect_disk_size", offsetof(struct expectations, disk_size) },
	{ "expect_hpet", offsetof(struct expectations, hpet) },
	{ "expect_physical_map_gib",
		offsetof(struct expectations, physical_map_gib) },
};

static void
apply_line(const struct line_words* line, struct expectations* expected)
{
	if (line->count < 1)
		return;
	const char* key = line->words[0];
	if (k_streq(key, "expect_modules")) {
		/* expect_modules: the module list may also be empty */
		expected->modules_present = 1;
		return;
	}
	/* Needs a name and a checksum. Once the array is full, further modules are dropped. */
	if (k_streq(key, "expect_module") && line->count == 3) {
		expected->modules_present = 1;
		if (expected->module_count < MAX_EXPECTED_MODULES) {
			struct expected_module* module
				= &expected->modules[expected->module_count++];
			copy_name(module->name, line->words[1]);
			module->checksum = (uint32_t)parse_number(line->words[2]);
		}
		return;
	}
	/* One line holds up to three names after the key; further lines append to the same list. */
	if (k_streq(key, "expect_settings")) {
		for (unsigned i = 1; i < line->count
				&& expected->settings_count < MAX_EXPECTED_SETTINGS; i++)
			copy_name(expected->settings[expected->settings_count++],
				line->words[i]);
		return;
	}
	if (line->count != 2)
		return;
	for (size_t i = 0; i < sizeof(kValueKeys) / sizeof(kValueKeys[0]); i++) {
		if (!k_streq(key, kValueKeys[i].key))
			continue;
		/* A repeated key overwrites the earlier value, so the last line wins. */
		struct expected_value* value = (struct expected_value*)
			((char*)expected + kValueKeys[i].offset);
		value->present = 1;
		value->value = parse_number(line->words[1]);
	}
}

void
read_expectations(const struct kernel_args* args,
	struct expectations* expected)
{
	memset(expected, 0, sizeof(*expected));
	for (const struct ka_settings_file* file = args->driver_settings_files;
			file != NULL; file = file->next) {
		/* A matching record without text does not end the search. */
		if (!k_streq(file->name, "kernel") || file->text == NULL)
			continue;
		expected->found = 1;
		const char* text = file->text;
		const char* end = text + file->text_size;
		struct line_words line;
		/* The text is bounded by text_size, so it needs no terminator. */
		while (text < end) {
			text = split_line(text, end, &line);
			apply_line(&line, expected);
		}
		return;
	}
}
