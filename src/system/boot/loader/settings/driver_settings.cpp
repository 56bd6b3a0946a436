// The settings text parser: a tokenizer that cuts the text into words in
// place, a recursive parser for blocks, and lookups on the tree.
#include "driver_settings_private.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <support/status.h>

static const int32 kMaxSettingsDepth = 8;

// Tokenizer modes: a name ends at "=", blanks and "=" before the first
// value are skipped, later values take "=" literally.
enum {
	kNameMode = 0,
	kFirstValueMode = 1,
	kValueMode = 2,
};

// Tokenizer results.
enum {
	kLastWord = 0,
	kMoreWords = 1,
	kNoWord = 2,
};


static bool
is_blank(char c)
{
	return c == ' ' || c == '\t';
}


static void
skip_to_word(char*& pos, int32 mode, bool allowNewLine)
{
	while (*pos != '\0') {
		char c = *pos;
		if (is_blank(c) || (mode == kFirstValueMode && c == '=')) {
			pos++;
		} else if (!allowNewLine) {
			return;
		} else if (c == '#') {
			while (*pos != '\0' && *pos != '\n')
				pos++;
		} else if (c == ';' || isspace((unsigned char)c)) {
			pos++;
		} else
			return;
	}
}


static bool
ends_word(char c, int32 mode)
{
	return isspace((unsigned char)c) || c == ';'
		|| (mode == kNameMode && c == '=');
}


// Copies the word starting at `read` onto itself without its escaping
// backslashes, up to the closing quote (quote != 0) or the end of an
// unquoted word. Leaves `read` at the character that ended the word.
static status_t
collect_word(char*& read, char*& write, char quote, int32 mode)
{
	while (quote != '\0' ? *read != quote : !ends_word(*read, mode)) {
		if (*read == '\0')
			return quote != '\0' ? STATUS_BAD_DATA : STATUS_OK;
		if (*read == '\\') {
			read++;
			if (*read == '\0')
				return STATUS_BAD_DATA;
		}
		*write++ = *read++;
	}
	return STATUS_OK;
}


// Reads one word; returns kLastWord, kMoreWords (another word of the same
// parameter follows on this line), kNoWord (at "}" or the end), or an error.
static status_t
get_word(char*& pos, char*& word, int32 mode, bool allowNewLine)
{
	skip_to_word(pos, mode, allowNewLine);
	if (*pos == '\0' || *pos == '}')
		return kNoWord;

	char* read = pos;
	char quote = '\0';
	if (*read == '"' || *read == '\'')
		quote = *read++;

	word = read;
	char* write = read;
	status_t status = collect_word(read, write, quote, mode);
	if (status != STATUS_OK)
		return status;

	bool endOfLine = false;
	if (*read != '\0') {
		// the character that ended the word is consumed
		endOfLine = *read == '\n' || *read == ';';
		read++;
	}
	*write = '\0';

	// Look ahead: does the parameter go on with another word?
	while (true) {
		char c = *read;
		if (is_blank(c) || c == '\r')
			read++;
		else if (c == '\n' || c == ';') {
			endOfLine = true;
			read++;
		} else
			break;
	}
	pos = read;

	char next = *read;
	if (next == '\0' || next == '{' || next == '}' || next == '#')
		return kLastWord;
	return endOfLine ? kLastWord : kMoreWords;
}


static void
free_parameters(driver_parameter* parameters, int32 count)
{
	for (int32 i = 0; i < count; i++) {
		free_parameters(parameters[i].children, parameters[i].child_count);
		free(parameters[i].values);
	}
	free(parameters);
}


// Makes room for entry `count` of an array holding `count` entries. The
// capacity is the count rounded up to a power of two: growing one entry at
// a time would copy a long list once per entry, and a settings file of a
// few thousand parameters would take seconds to parse.
static bool
grow_array(void** _array, int32 count, size_t entrySize)
{
	if (count == INT32_MAX)
		return false;
	if (count != 0 && (count & (count - 1)) != 0)
		return true;
	size_t capacity = count == 0 ? 1 : (size_t)count * 2;
	void* grown = realloc(*_array, capacity * entrySize);
	if (grown == nullptr)
		return false;
	*_array = grown;
	return true;
}


static status_t
add_value(driver_parameter& parameter, char* value)
{
	void* values = parameter.values;
	if (!grow_array(&values, parameter.value_count, sizeof(char*)))
		return STATUS_NO_MEMORY;
	parameter.values = (char**)values;
	parameter.values[parameter.value_count++] = value;
	return STATUS_OK;
}


static driver_parameter*
append_parameter(driver_parameter*& parameters, int32& count,
	const driver_parameter& parameter)
{
	void* grown = parameters;
	if (!grow_array(&grown, count, sizeof(driver_parameter)))
		return nullptr;
	parameters = (driver_parameter*)grown;
	parameters[count] = parameter;
	return &parameters[count++];
}


// Reads the values of a parameter whose name said that more words follow.
static status_t
read_values(driver_parameter& parameter, char*& pos)
{
	int32 mode = kFirstValueMode;
	status_t result = kMoreWords;
	while (result == kMoreWords) {
		char* value;
		result = get_word(pos, value, mode, false);
		if (result < STATUS_OK)
			return result;
		if (result == kNoWord)
			break;
		if (add_value(parameter, value) != STATUS_OK)
			return STATUS_NO_MEMORY;
		mode = kValueMode;
	}
	return STATUS_OK;
}


// Parses parameters into the array until the block's "}" (consumed) or
// the end of the text.
static status_t
parse_parameters(driver_parameter*& parameters, int32& count, char*& pos,
	int32 level)
{
	if (level > kMaxSettingsDepth)
		return STATUS_LINK_LIMIT;

	while (true) {
		char* name;
		status_t result = get_word(pos, name, kNameMode, true);
		if (result < STATUS_OK)
			return result;

		if (result != kNoWord) {
			driver_parameter parameter = { name, 0, nullptr, 0, nullptr };
			if (result == kMoreWords) {
				status_t status = read_values(parameter, pos);
				if (status != STATUS_OK) {
					free(parameter.values);
					return status;
				}
			}

			driver_parameter* added = append_parameter(parameters, count,
				parameter);
			if (added == nullptr) {
				free(parameter.values);
				return STATUS_NO_MEMORY;
			}

			if (*pos == '{') {
				pos++;
				status_t status = parse_parameters(added->children,
					added->child_count, pos, level + 1);
				if (status != STATUS_OK)
					return status;
			}
		}

		if (*pos == '}') {
			// a brace too many at the top level
			if (level == 0)
				return STATUS_ERROR;
			pos++;
			return STATUS_OK;
		}
		if (*pos == '\0')
			return level == 0 ? STATUS_OK : STATUS_ERROR;
	}
}


settings_handle*
new_settings(char* text)
{
	settings_handle* handle = (settings_handle*)malloc(sizeof(settings_handle));
	if (handle == nullptr)
		return nullptr;

	handle->magic = kSettingsMagic;
	handle->settings.parameter_count = 0;
	handle->settings.parameters = nullptr;
	handle->text = text;

	if (text != nullptr) {
		char* pos = text;
		if (parse_parameters(handle->settings.parameters,
				handle->settings.parameter_count, pos, 0) != STATUS_OK) {
			free_parameters(handle->settings.parameters,
				handle->settings.parameter_count);
			free(handle);
			return nullptr;
		}
	}
	return handle;
}


settings_handle*
settings_handle_from(void* pointer)
{
	settings_handle* handle = (settings_handle*)pointer;
	if (handle == nullptr || handle->magic != kSettingsMagic)
		return nullptr;
	return handle;
}


void*
parse_driver_settings_string(const char* text)
{
	if (text == nullptr)
		return new_settings(nullptr);

	char* copy = strdup(text);
	if (copy == nullptr)
		return nullptr;
	settings_handle* handle = new_settings(copy);
	if (handle == nullptr)
		free(copy);
	return handle;
}


status_t
unload_driver_settings(void* pointer)
{
	settings_handle* handle = settings_handle_from(pointer);
	if (handle == nullptr)
		return STATUS_BAD_VALUE;

	free_parameters(handle->settings.parameters,
		handle->settings.parameter_count);
	free(handle->text);
	handle->magic = 0;
	free(handle);
	return STATUS_OK;
}


status_t
delete_driver_settings(void* handle)
{
	return unload_driver_settings(handle);
}


driver_settings*
get_driver_settings(void* pointer)
{
	settings_handle* handle = settings_handle_from(pointer);
	return handle != nullptr ? &handle->settings : nullptr;
}


// The last top-level parameter of that name: later ones override.
static const driver_parameter*
find_parameter(settings_handle* handle, const char* name)
{
	if (handle == nullptr || name == nullptr)
		return nullptr;
	for (int32 i = handle->settings.parameter_count - 1; i >= 0; i--) {
		const driver_parameter& parameter = handle->settings.parameters[i];
		if (strcmp(parameter.name, name) == 0)
			return &parameter;
	}
	return nullptr;
}


const char*
get_driver_parameter(void* handle, const char* name,
	const char* unknownValue, const char* noArgValue)
{
	const driver_parameter* parameter
		= find_parameter(settings_handle_from(handle), name);
	if (parameter == nullptr)
		return unknownValue;
	if (parameter->value_count == 0)
		return noArgValue;
	return parameter->values[0];
}


static bool
word_in(const char* word, const char* const* list)
{
	for (; *list != nullptr; list++) {
		if (strcasecmp(word, *list) == 0)
			return true;
	}
	return false;
}


bool
get_driver_boolean_parameter(void* handle, const char* name,
	bool unknownValue, bool noArgValue)
{
	static const char* const kTrueWords[] = { "true", "yes", "on", "enable",
		"enabled", nullptr };
	static const char* const kFalseWords[] = { "false", "no", "off",
		"disable", "disabled", nullptr };

	const driver_parameter* parameter
		= find_parameter(settings_handle_from(handle), name);
	if (parameter == nullptr)
		return unknownValue;
	if (parameter->value_count == 0)
		return noArgValue;

	const char* value = parameter->values[0];
	if (strcmp(value, "1") == 0 || word_in(value, kTrueWords))
		return true;
	if (strcmp(value, "0") == 0 || word_in(value, kFalseWords))
		return false;
	return unknownValue;
}
