// Driver settings texts: parsed from a string and from a file descriptor,
// looked up, written back as text (flat and indented) and parsed again.
// Besides not crashing, the parser must keep its promises: blocks nest at
// most eight deep, lookups see the last parameter of a name, and the text
// written for a tree parses to the same tree.
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include <boot/settings/driver_settings.h>
#include <boot/vfs/vfs.h>
#include <host_vfs.h>

#include "loader_harness.h"

namespace {

// The top-level list is depth 0 and is not itself inside a block, so a list at depth 8 sits in
// eight blocks and still passes.
static const int32 kMaxDepth = 8;

// Reading every string keeps its bytes checked by the sanitizers.
volatile size_t sTextBytes;


// Has to run before the other checks: they pass names and values to strcmp() without testing for
// null, and rely on the counts and pointers verified here.
void
check_tree(const driver_parameter* parameters, int32 count, int32 depth)
{
	// An empty list passes at any depth. A childless parameter at depth 8 still leads to a call
	// with depth 9 and count 0, which must not count as a deeper block.
	if (count > 0 && depth > kMaxDepth)
		fuzz::fail("blocks nest deeper than %d levels\n", (int)kMaxDepth);
	if (count < 0 || (count > 0 && parameters == nullptr))
		fuzz::fail("a block claims %d parameters\n", (int)count);
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		if (parameter.name == nullptr || parameter.value_count < 0
			|| (parameter.value_count > 0 && parameter.values == nullptr))
			fuzz::fail("a parameter without name or values\n");
		sTextBytes += strlen(parameter.name);
		for (int32 j = 0; j < parameter.value_count; j++) {
			if (parameter.values[j] == nullptr)
				fuzz::fail("parameter \"%s\" has a null value\n",
					parameter.name);
			sTextBytes += strlen(parameter.values[j]);
		}
		check_tree(parameter.children, parameter.child_count, depth + 1);
	}
}


// Order matters as well as content, and the comparison is case-sensitive. The counts are compared
// before the arrays are touched, so two empty lists are equal even when their pointers are null.
bool
same_tree(const driver_parameter* a, int32 countA, const driver_parameter* b,
	int32 countB)
{
	if (countA != countB)
		return false;
	for (int32 i = 0; i < countA; i++) {
		if (strcmp(a[i].name, b[i].name) != 0
			|| a[i].value_count != b[i].value_count)
			return false;
		for (int32 j = 0; j < a[i].value_count; j++) {
			if (strcmp(a[i].values[j], b[i].values[j]) != 0)
				return false;
		}
		if (!same_tree(a[i].children, a[i].child_count, b[i].children,
				b[i].child_count))
			return false;
	}
	return true;
}


// What get_driver_boolean_parameter() must answer for a first value.
bool
expected_boolean(const char* value, bool unknownValue)
{
	static const char* const kTrue[] = {
		"true", "yes", "on", "enable", "enabled" };
	static const char* const kFalse[] = {
		"false", "no", "off", "disable", "disabled" };
	// The digits must match exactly while the words ignore case: "YES" gives true, but "2" or "yes
	// please" falls through to unknownValue.
	if (strcmp(value, "1") == 0)
		return true;
	if (strcmp(value, "0") == 0)
		return false;
	for (const char* word : kTrue) {
		if (strcasecmp(value, word) == 0)
			return true;
	}
	for (const char* word : kFalse) {
		if (strcasecmp(value, word) == 0)
			return false;
	}
	return unknownValue;
}


void
check_lookups(void* handle, const driver_settings* settings)
{
	// The two fallbacks differ so that a wrong answer shows which path was taken. Each name looked
	// up exists in the tree, so kUnknown is not an acceptable default here.
	static const char* const kUnknown = "<unknown>";
	static const char* const kNoValue = "<no value>";
	for (int32 i = 0; i < settings->parameter_count; i++) {
		const char* name = settings->parameters[i].name;
		const driver_parameter* last = nullptr;
		// The loop needs no lower bound, because parameter i itself carries the name and stops it
		// at i at the latest. For the names a, b, a it finds index 2 for both a's.
		for (int32 j = settings->parameter_count - 1; last == nullptr; j--) {
			if (strcmp(settings->parameters[j].name, name) == 0)
				last = &settings->parameters[j];
		}

		const char* expected = last->value_count > 0
			? last->values[0] : kNoValue;
		const char* value = get_driver_parameter(handle, name, kUnknown,
			kNoValue);
		if (value == nullptr || strcmp(value, expected) != 0) {
			fuzz::fail("get_driver_parameter(\"%s\") gave \"%s\", not "
				"\"%s\"\n", name, value != nullptr ? value : "(null)",
				expected);
		}

		for (bool unknownValue : { false, true }) {
			// A parameter without values must yield the last argument of the call, the opposite of
			// unknownValue. Running both settings tells the two defaults apart: with unknownValue
			// false, a bare name must give true and an unrecognised word false.
			bool wanted = last->value_count > 0
				? expected_boolean(last->values[0], unknownValue)
				: !unknownValue;
			if (get_driver_boolean_parameter(handle, name, unknownValue,
					!unknownValue) != wanted)
				fuzz::fail("get_driver_boolean_parameter(\"%s\") is wrong\n",
					name);
		}
	}
}


// Sizes the text with a first call, fills a buffer of exactly that size with a second, then parses
// the result and compares the trees.
void
check_round_trip(void* handle, const driver_settings* settings, bool flat)
{
	// One byte is enough only for an empty text, since the size includes the NUL. A text of 20
	// characters must report 21 and an overflow status.
	char tiny[1];
	size_t needed = sizeof(tiny);
	status_t status = get_driver_settings_string(handle, tiny, &needed, flat);
	if (needed == 0 || (status != STATUS_OK && status != STATUS_BUFFER_OVERFLOW)
		|| (status == STATUS_OK) != (needed <= sizeof(tiny)))
		fuzz::fail("get_driver_settings_string() sizing is wrong\n");

	std::vector<char> text(needed);
	size_t size = needed;
	// Requiring strlen() + 1 to equal the size catches a NUL in the middle of the text as well as
	// a size that is too large.
	if (get_driver_settings_string(handle, text.data(), &size, flat)
			!= STATUS_OK || size != needed || strlen(text.data()) + 1 != needed)
		fuzz::fail("get_driver_settings_string() did not fill its buffer\n");

	void* again = parse_driver_settings_string(text.data());
	driver_settings* reparsed = get_driver_settings(again);
	if (reparsed == nullptr
		|| !same_tree(settings->parameters, settings->parameter_count,
			reparsed->parameters, reparsed->parameter_count)) {
		fuzz::fail("the %s text of a tree parses to another tree:\n%s\n",
			flat ? "flat" : "indented", text.data());
	}
	// Only the second handle is released here. The caller still needs the first, whose tree was
	// just used for the comparison.
	unload_driver_settings(again);
}


// Takes over the handle and unloads it at the end, so callers must not touch it afterwards.
void
check_handle(void* handle)
{
	driver_settings* settings = get_driver_settings(handle);
	if (settings == nullptr)
		fuzz::fail("a parsed handle has no settings\n");
	check_tree(settings->parameters, settings->parameter_count, 0);
	check_lookups(handle, settings);
	check_round_trip(handle, settings, false);
	check_round_trip(handle, settings, true);
	if (unload_driver_settings(handle) != STATUS_OK)
		fuzz::fail("unload_driver_settings() refused a handle\n");
}


// The same bytes as a settings file; the disk lives on the stack and keeps
// its creation reference, so the loader never deletes it.
void
parse_as_file(const uint8_t* data, size_t size)
{
	MemoryDisk file(data, size, "settings");
	int fd = open_node(&file, kQueltOpenReadOnly);
	if (fd < 0)
		return;
	void* handle = load_driver_settings_file(fd);
	// Closing the descriptor before the checks means the parsed settings have to stand on their
	// own, without the file behind them.
	quelt_close(fd);
	if (handle != nullptr)
		check_handle(handle);
}

}	// namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz::begin_input();
	// The copy supplies the NUL that the input lacks. The string parser sees the text only up to
	// the first zero byte, while parse_as_file() below passes the full size, zeros included.
	std::string text((const char*)data, size);
	if (void* handle = parse_driver_settings_string(text.c_str()))
		check_handle(handle);
	parse_as_file(data, size);
	fuzz::end_input();
	return 0;
}
