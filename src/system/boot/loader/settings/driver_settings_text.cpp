// Writes a settings tree back as text that parses to the same tree.
#include "driver_settings_private.h"

#include <ctype.h>
#include <string.h>
#include <support/status.h>

namespace {

// Counts every byte and stores those that fit (keeping room for the NUL).
class TextWriter {
public:
	TextWriter(char* buffer, size_t size)
		: fBuffer(buffer), fSize(size), fLength(0) {}

	void Put(char c)
	{
		// With fSize 4, indexes 0 to 2 take characters and 3 is left for the NUL; fSize 0 stores
		// nothing.
		if (fBuffer != nullptr && fLength + 1 < fSize)
			fBuffer[fLength] = c;
		fLength++;
	}

	void Put(const char* text)
	{
		for (; *text != '\0'; text++)
			Put(*text);
	}

	void PutIndent(int32 level)
	{
		for (int32 i = 0; i < level; i++)
			Put('\t');
	}

	// Bytes needed including the NUL; terminates what was stored.
	size_t Finish()
	{
		// With fSize 4, "ab" is terminated at index 2, while "abcdef" keeps "abc" and returns 7.
		if (fBuffer != nullptr && fSize > 0)
			fBuffer[fLength < fSize ? fLength : fSize - 1] = '\0';
		return fLength + 1;
	}

private:
	char* fBuffer;
	size_t fSize;
	// Length of the whole text so far, which may exceed fSize.
	size_t fLength;
};

}


// Words the tokenizer would split, unescape or read as syntax are quoted.
static bool
needs_quotes(const char* word)
{
	// An empty word would vanish unquoted. "#" and "'" have a special meaning only where a word
	// starts, so a word like a#b stays bare.
	if (word[0] == '\0' || word[0] == '#' || word[0] == '\'')
		return true;
	for (const char* c = word; *c != '\0'; c++) {
		if (isspace((unsigned char)*c) || *c == ';' || *c == '"'
			|| *c == '\\' || *c == '=' || *c == '{' || *c == '}')
			return true;
	}
	return false;
}


static void
put_word(TextWriter& writer, const char* word)
{
	if (!needs_quotes(word)) {
		writer.Put(word);
		return;
	}
	writer.Put('"');
	for (const char* c = word; *c != '\0'; c++) {
		// The word a"b becomes "a\"b"; collect_word drops the backslash again when the text is
		// parsed.
		if (*c == '"' || *c == '\\')
			writer.Put('\\');
		writer.Put(*c);
	}
	writer.Put('"');
}


static void put_parameters(TextWriter& writer,
	const driver_parameter* parameters, int32 count, int32 level, bool flat);


static void
put_parameter(TextWriter& writer, const driver_parameter& parameter,
	int32 level, bool flat)
{
	put_word(writer, parameter.name);
	// The parser skips blanks and "=" before the first value only, so values 1 and 2 of a are
	// written as: a = 1 2
	if (parameter.value_count > 0)
		writer.Put(" =");
	for (int32 i = 0; i < parameter.value_count; i++) {
		writer.Put(' ');
		put_word(writer, parameter.values[i]);
	}

	// An empty block is not written; it parses to a child count of 0, just as no block does.
	if (parameter.child_count == 0)
		return;

	// "}" must not touch a word, or the word would swallow it.
	writer.Put(" {");
	if (flat) {
		// Flat output of a with value 1 and children b and c reads: a = 1 {b; c = 2 }
		put_parameters(writer, parameter.children, parameter.child_count,
			level + 1, true);
		writer.Put(" }");
	} else {
		writer.Put('\n');
		put_parameters(writer, parameter.children, parameter.child_count,
			level + 1, false);
		writer.Put('\n');
		writer.PutIndent(level);
		writer.Put('}');
	}
}


static void
put_parameters(TextWriter& writer, const driver_parameter* parameters,
	int32 count, int32 level, bool flat)
{
	for (int32 i = 0; i < count; i++) {
		// The separator goes between parameters only, leaving the end of a block to put_parameter.
		if (i > 0)
			writer.Put(flat ? "; " : "\n");
		if (!flat)
			writer.PutIndent(level);
		put_parameter(writer, parameters[i], level, flat);
	}
}


// A null or short buffer yields STATUS_BUFFER_OVERFLOW with the needed size, NUL included, in
// _bufferSize, so a caller can ask first and allocate then. _bufferSize must be set even for a
// null buffer, as it is read before it is overwritten.
status_t
get_driver_settings_string(void* pointer, char* buffer, size_t* _bufferSize,
	bool flat)
{
	settings_handle* handle = settings_handle_from(pointer);
	if (handle == nullptr || _bufferSize == nullptr)
		return STATUS_BAD_VALUE;

	TextWriter writer(buffer, *_bufferSize);
	put_parameters(writer, handle->settings.parameters,
		handle->settings.parameter_count, 0, flat);
	size_t needed = writer.Finish();

	bool fits = buffer != nullptr && needed <= *_bufferSize;
	*_bufferSize = needed;
	return fits ? STATUS_OK : STATUS_BUFFER_OVERFLOW;
}
