// Collecting and printing what a dry-run boot handed to the kernel.
#include "boot_report.h"

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include <boot/message/KMessage.h>
#include <boot/kernel_args.h>
#include <memory_regions.h>

#include "Session.h"
#include "text.h"

using YPrivate::KMessage;
using YPrivate::KMessageField;

namespace {

// The record is packed: every field is copied out before use.
ReportRegion
region_of(const elf_region& region)
{
	ReportRegion result;
	result.start = region.start;
	result.size = region.size;
	result.delta = region.delta;
	return result;
}


ReportImage
image_of(const preloaded_image* image)
{
	// The cast alone reads nothing. The 64-bit fields may be touched only after elf_class has been
	// checked below, since another image does not have this layout.
	const preloaded_elf64_image* elf
		= static_cast<const preloaded_elf64_image*>(image);
	ReportImage result;
	const char* name = image->name;
	// Keeps a missing name apart from an empty one: the JSON shows null for the first and "" for
	// the second.
	result.hasName = name != nullptr;
	if (name != nullptr)
		result.name = name;
	result.elfClass = image->elf_class;
	result.inode = image->inode;
	result.dynamicStart = image->dynamic_section.start;
	result.dynamicSize = image->dynamic_section.size;
	result.symbolCount = image->debug_symbol_count;
	result.stringTableSize = image->debug_string_table_size;
	// For other classes the text region, data region and entry stay as ReportImage starts them.
	if (image->elf_class == ELFCLASS64) {
		result.text = region_of(elf->text_region);
		result.data = region_of(elf->data_region);
		result.entry = elf->elf_header.e_entry;
	}
	return result;
}


// The count comes from the boot arguments and the capacity is the size of the array, so the
// smaller one limits the loop: a count of 40 with room for 32 yields 32 ranges.
std::vector<ReportRange>
ranges_of(const address_range* ranges, uint32_t count, uint32_t capacity)
{
	std::vector<ReportRange> result;
	for (uint32_t i = 0; i < count && i < capacity; i++)
		result.push_back({ ranges[i].start, ranges[i].size });
	return result;
}


std::string
type_name(type_code type)
{
	switch (type) {
		case kTypeBool: return "bool";
		case kTypeInt8: return "int8";
		case kTypeInt16: return "int16";
		case kTypeInt32: return "int32";
		case kTypeInt64: return "int64";
		case kTypeString: return "string";
		case kTypeRaw: return "raw";
	}
	// A type without a name here is shown by its code as eight hex digits, 11 bytes with prefix
	// and NUL.
	char text[16];
	snprintf(text, sizeof(text), "0x%08" PRIx32, type);
	return text;
}


// Copies the bytes instead of casting the pointer, because an element need not be aligned for T. A
// size that does not match T gives "0". std::to_string() widens an int8_t to int, so it prints as
// a number and not as a character.
template<typename T>
std::string
integer_text(const void* data, int32 size)
{
	T value = 0;
	if (size == (int32)sizeof(T))
		memcpy(&value, data, sizeof(T));
	return std::to_string(value);
}


// One element as (JSON value, terminal text).
std::pair<std::string, std::string>
element_values(type_code type, const void* data, int32 size)
{
	// A negative size is treated as empty. The bytes are copied by length, so zeros inside them
	// survive for the hex form.
	std::string bytes((const char*)data, size > 0 ? size : 0);
	switch (type) {
		case kTypeBool:
		{
			// Only a single nonzero byte counts as true; any other size is shown as false.
			std::string value = size == 1 && bytes[0] != 0 ? "true" : "false";
			return { value, value };
		}
		case kTypeInt8:
		{
			std::string value = integer_text<int8_t>(data, size);
			return { value, value };
		}
		case kTypeInt16:
		{
			std::string value = integer_text<int16_t>(data, size);
			return { value, value };
		}
		case kTypeInt32:
		{
			std::string value = integer_text<int32_t>(data, size);
			return { value, value };
		}
		case kTypeInt64:
		{
			std::string value = integer_text<int64_t>(data, size);
			return { value, value };
		}
		// The text ends at the first NUL, or at the element's end if there is none.
		case kTypeString:
		{
			// stored with its NUL
			std::string text = bytes.substr(0, strnlen(bytes.c_str(),
				bytes.size()));
			// The two forms escape differently: one has to be valid JSON, the other fit for a
			// terminal.
			return { json_string(text), "\"" + display_text(text) + "\"" };
		}
	}
	// Raw data and types without a case above are shown as hex, quoted for JSON.
	return { "\"" + hex_bytes(bytes) + "\"", hex_bytes(bytes) };
}


// A missing buffer or one that KMessage rejects leaves bootVolumeValid as it was, which the
// printers show as no valid message or null.
void
collect_boot_volume(const kernel_args& args, BootReport& report)
{
	void* buffer = args.boot_volume;
	uint32_t size = args.boot_volume_size;
	if (buffer == nullptr)
		return;
	KMessage message;
	if (message.SetTo(buffer, (int32)size) != STATUS_OK)
		return;
	// Set before the fields are read, so a valid message without fields is reported as an empty
	// list and not as null.
	report.bootVolumeValid = true;

	KMessageField field;
	while (message.GetNextField(&field) == STATUS_OK) {
		ReportField reported;
		reported.name = field.Name() != nullptr ? field.Name() : "";
		reported.type = type_name(field.TypeCode());
		for (int32 i = 0; i < field.CountElements(); i++) {
			int32 elementSize = 0;
			const void* data = field.ElementAt(i, &elementSize);
			// Skipped for both lists, which keeps values and texts the same length and in the same
			// order.
			if (data == nullptr)
				continue;
			auto values = element_values(field.TypeCode(), data, elementSize);
			reported.values.push_back(values.first);
			reported.texts.push_back(values.second);
		}
		report.bootVolume.push_back(reported);
	}
}


// Splits at each newline and keeps empty lines: "a\n\nb\n" gives "a", "" and "b". A final newline
// adds no extra line, and empty text gives no lines.
std::vector<std::string>
split_lines(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}


std::string
hex(uint64_t value)
{
	// Room for "0x", the 16 digits of the largest value and the NUL.
	char text[24];
	snprintf(text, sizeof(text), "0x%" PRIx64, value);
	return text;
}


// JSON has no hex numbers, so addresses are written as strings, while sizes in the JSON stay
// decimal numbers.
std::string
json_hex(uint64_t value)
{
	return "\"" + hex(value) + "\"";
}


std::string
json_region(const ReportRegion& region)
{
	return "{\"start\": " + json_hex(region.start) + ", \"size\": "
		+ std::to_string(region.size) + ", \"delta\": "
		+ json_hex(region.delta) + "}";
}


std::string
json_image(const ReportImage& image, bool module)
{
	std::string text = "{\"name\": "
		+ (image.hasName ? json_string(image.name) : std::string("null"))
		+ ", \"elf_class\": " + std::to_string(image.elfClass)
		+ ", \"text_region\": " + json_region(image.text)
		+ ", \"data_region\": " + json_region(image.data)
		+ ", \"dynamic_section\": {\"start\": " + json_hex(image.dynamicStart)
		+ ", \"size\": " + std::to_string(image.dynamicSize) + "}"
		+ ", \"entry\": " + json_hex(image.entry)
		+ ", \"symbol_count\": " + std::to_string(image.symbolCount)
		+ ", \"string_table_size\": " + std::to_string(image.stringTableSize);
	// The inode is written for modules only; the kernel is printed without it.
	if (module)
		text += ", \"inode\": " + std::to_string(image.inode);
	return text + "}";
}


std::string
json_ranges(const std::vector<ReportRange>& ranges)
{
	std::string text = "[";
	for (size_t i = 0; i < ranges.size(); i++) {
		text += std::string(i > 0 ? ", " : "") + "{\"start\": "
			+ json_hex(ranges[i].start) + ", \"size\": "
			+ std::to_string(ranges[i].size) + "}";
	}
	return text + "]";
}


// One element per line, at the second level of the document.
template<typename T, typename F>
std::string
json_array(const std::vector<T>& items, F toJson)
{
	// Without this an empty list would print as brackets on two lines.
	if (items.empty())
		return "[]";
	std::string text = "[";
	// The comma goes in front of every item but the first, because JSON allows none after the
	// last.
	for (size_t i = 0; i < items.size(); i++)
		text += std::string(i > 0 ? "," : "") + "\n    " + toJson(items[i]);
	return text + "\n  ]";
}


void
print_region(FILE* out, const char* label, const ReportRegion& region)
{
	fprintf(out, "  %-16s %s size %s delta %s\n", label,
		hex(region.start).c_str(), hex(region.size).c_str(),
		hex(region.delta).c_str());
}


void
print_image(FILE* out, const ReportImage& image)
{
	// Anything other than ELFCLASS64 is shown as 32-bit.
	fprintf(out, "  %-16s %u-bit\n", "ELF class",
		image.elfClass == ELFCLASS64 ? 64u : 32u);
	print_region(out, "text region", image.text);
	print_region(out, "data region", image.data);
	fprintf(out, "  %-16s %s size %s\n", "dynamic section",
		hex(image.dynamicStart).c_str(), hex(image.dynamicSize).c_str());
	fprintf(out, "  %-16s %s\n", "entry", hex(image.entry).c_str());
	fprintf(out, "  %-16s %" PRIu32 " (string table %" PRIu32 " bytes)\n",
		"symbols", image.symbolCount, image.stringTableSize);
}


void
print_ranges(FILE* out, const char* label,
	const std::vector<ReportRange>& ranges)
{
	if (ranges.empty())
		fprintf(out, "  %-20s none\n", label);
	for (size_t i = 0; i < ranges.size(); i++) {
		// Only the first row carries the label; the others are padded to the same width so that
		// the columns line up.
		fprintf(out, "  %-20s %s size %s\n", i == 0 ? label : "",
			hex(ranges[i].start).c_str(), hex(ranges[i].size).c_str());
	}
}

}	// namespace


// Needs a fresh report: modules, settings, boot volume fields and regions are appended, while the
// memory ranges are replaced. The loader's structures have to be intact during the call, as their
// linked lists are followed to the end.
void
collect_kernel_args(const kernel_args& args, BootReport& report)
{
	report.argsSize = args.args_size;
	report.argsVersion = args.args_version;
	if (args.kernel_image != nullptr) {
		report.hasKernel = true;
		report.kernel = image_of(args.kernel_image);
	}
	for (const preloaded_image* image = args.module_images; image != nullptr;
			image = image->next)
		report.modules.push_back(image_of(image));

	for (const driver_settings_file* file = args.driver_settings_files;
			file != nullptr; file = file->next) {
		const char* text = file->text;
		uint32_t size = file->text_size;
		// The name sits in a fixed array and may fill it without a NUL, hence the bounded length.
		// The text is taken by its stored size, so it needs no terminator either; a null text
		// becomes empty.
		report.settings.push_back({ std::string(file->name,
				strnlen(file->name, sizeof(file->name))),
			text != nullptr ? std::string(text, size) : std::string() });
	}

	collect_boot_volume(args, report);

	report.physicalMemory = ranges_of(args.physical_memory,
		args.physical_memory_count, kMaxPhysicalMemoryRanges);
	report.physicalAllocated = ranges_of(args.physical_allocated,
		args.physical_allocated_count, kMaxPhysicalAllocatedRanges);
	report.virtualAllocated = ranges_of(args.virtual_allocated,
		args.virtual_allocated_count, kMaxVirtualAllocatedRanges);
	report.kernelArgsRanges = ranges_of(args.kernel_args_ranges,
		args.kernel_args_range_count, kMaxKernelArgsRanges);
	report.ignoredMemorySize = args.ignored_memory_size;

	// This list is a global of the loader and not part of args, so it describes the loader's
	// current allocations whichever args are passed.
	for (const memory_region* region = allocated_regions; region != nullptr;
			region = region->next) {
		report.regions.push_back({ region->virtual_address,
			region->physical_address, region->size });
	}
}


// The loader logs some failures with the status in hex ("loading kernel
// failed: 80000010!", "error 80006003"): the report adds its message.
static std::string
with_status_messages(const std::string& line)
{
	static const char* const kMarkers[] = {"failed: ", "error "};
	for (const char* marker : kMarkers) {
		// Takes the last occurrence, as the status stands near the end of a line. "failed: " is
		// tried before "error ", and a marker that is missing or not followed by a code leads on
		// to the next.
		size_t at = line.rfind(marker);
		if (at == std::string::npos)
			continue;
		size_t start = at + strlen(marker);
		char* end;
		unsigned long code = strtoul(line.c_str() + start, &end, 16);
		// Counts the characters strtoul() used. In "failed: 80000010!" it stops at the "!" after
		// eight and the top bit is set, so the line gets a message; "error 12" has only two and
		// stays as it is.
		size_t digits = end - (line.c_str() + start);
		// Only an error code: eight hex digits with the top bit set.
		if (digits != 8 || (code & 0x80000000) == 0)
			continue;
		// The cast turns 0x80000010 into the negative status -2147483632, the form in which the
		// loader's codes are looked up.
		return line + " (" + loader_error_text((int32_t)code) + ")";
	}
	return line;
}


// Replaces the log of an earlier call instead of adding to it.
void
collect_log(const std::string& log, BootReport& report)
{
	report.log.clear();
	for (const std::string& line : split_lines(log))
		report.log.push_back(with_status_messages(line));
}


void
print_boot_report(FILE* out, const BootReport& report)
{
	// A boot that did not start prints only its reason, the menu note and the log; the collected
	// arguments are left out.
	if (!report.started) {
		fprintf(out, "boot failed: %s\n", report.reason.c_str());
		if (report.menu)
			fprintf(out, "the loader would show the boot menu here\n");
	} else {
		fprintf(out, "kernel_args: size %" PRIu32 ", version %" PRIu32 "\n",
			report.argsSize, report.argsVersion);
		if (report.hasKernel) {
			// The temporary string behind c_str() lives until the whole fprintf() call is done, so
			// it can be passed directly.
			fprintf(out, "kernel: %s\n", report.kernel.hasName
				? display_text(report.kernel.name).c_str() : "(no name)");
			print_image(out, report.kernel);
		} else
			fprintf(out, "kernel: none\n");

		fprintf(out, "modules: %zu\n", report.modules.size());
		for (const ReportImage& module : report.modules) {
			fprintf(out, "module: %s (inode %" PRIu64 ")\n",
				module.hasName ? display_text(module.name).c_str() : "(no name)",
				module.inode);
			print_image(out, module);
		}

		fprintf(out, "settings: %zu\n", report.settings.size());
		for (const ReportSettings& settings : report.settings) {
			// The byte count is that of the raw text, before it is split and made printable.
			fprintf(out, "settings %s (%zu bytes)\n",
				display_text(settings.name).c_str(), settings.text.size());
			for (const std::string& line : split_lines(settings.text))
				fprintf(out, "    %s\n", display_text(line).c_str());
		}

		fprintf(out, "boot volume:%s\n", report.bootVolumeValid ? ""
			: " (no valid message)");
		for (const ReportField& field : report.bootVolume) {
			// The texts are not passed through display_text() again: element_values() has already
			// done that for strings, and the other forms are plain digits, words or hex.
			std::string values;
			for (const std::string& text : field.texts)
				values += " " + text;
			fprintf(out, "  %-20s %-7s%s\n", display_text(field.name).c_str(),
				field.type.c_str(), values.c_str());
		}

		fprintf(out, "memory:\n");
		print_ranges(out, "physical memory", report.physicalMemory);
		print_ranges(out, "physical allocated", report.physicalAllocated);
		print_ranges(out, "virtual allocated", report.virtualAllocated);
		print_ranges(out, "kernel args ranges", report.kernelArgsRanges);
		fprintf(out, "  %-20s %s\n", "ignored memory",
			hex(report.ignoredMemorySize).c_str());
		fprintf(out, "regions (kernel address, loader address, size):\n");
		for (const ReportMapping& region : report.regions) {
			// A kernel address of 0 stands for a region that has no kernel mapping so far.
			fprintf(out, "  %-20s %-20s %s\n",
				region.kernelAddress != 0 ? hex(region.kernelAddress).c_str()
					: "(none yet)",
				hex(region.loaderAddress).c_str(), hex(region.size).c_str());
		}
	}

	// Printed for both outcomes, since the log is what explains a failed boot.
	fprintf(out, "log:\n");
	for (const std::string& line : report.log)
		fprintf(out, "  %s\n", display_text(line).c_str());
}


// Builds the whole document in memory and writes it with one call. The keys "started", "menu",
// "reason" and "log" are present in both outcomes.
void
print_boot_report_json(FILE* out, const BootReport& report)
{
	std::string text = "{\n  \"started\": ";
	text += report.started ? "true" : "false";
	text += ",\n  \"menu\": ";
	text += report.menu ? "true" : "false";
	// A reason exists only for a failed boot, so the key is null after a successful one.
	text += ",\n  \"reason\": " + (report.started ? std::string("null")
		: json_string(report.reason));

	// These keys are absent, not null, when the boot failed, so a consumer has to look at
	// "started" first.
	if (report.started) {
		text += ",\n  \"kernel_args\": {\"size\": "
			+ std::to_string(report.argsSize) + ", \"version\": "
			+ std::to_string(report.argsVersion) + "}";
		text += ",\n  \"kernel\": " + (report.hasKernel
			? json_image(report.kernel, false) : std::string("null"));
		text += ",\n  \"modules\": " + json_array(report.modules,
			[](const ReportImage& image) { return json_image(image, true); });
		text += ",\n  \"settings\": " + json_array(report.settings,
			[](const ReportSettings& settings) {
				return "{\"name\": " + json_string(settings.name)
					+ ", \"text\": " + json_string(settings.text) + "}";
			});
		// Null means that no valid message was found, [] that the message had no fields.
		text += ",\n  \"boot_volume\": " + (report.bootVolumeValid
			? json_array(report.bootVolume, [](const ReportField& field) {
				std::string values;
				// The values are JSON already, strings with their quotes included, so they are
				// only joined: 1 and 2 become "1, 2" inside the brackets.
				for (size_t i = 0; i < field.values.size(); i++)
					values += (i > 0 ? ", " : "") + field.values[i];
				return "{\"name\": " + json_string(field.name)
					+ ", \"type\": " + json_string(field.type)
					+ ", \"values\": [" + values + "]}";
			}) : std::string("null"));
		text += ",\n  \"memory\": {\"physical_memory\": "
			+ json_ranges(report.physicalMemory)
			+ ", \"physical_allocated\": "
			+ json_ranges(report.physicalAllocated)
			+ ", \"virtual_allocated\": " + json_ranges(report.virtualAllocated)
			+ ", \"kernel_args_ranges\": "
			+ json_ranges(report.kernelArgsRanges)
			+ ", \"ignored_memory_size\": "
			+ std::to_string(report.ignoredMemorySize) + "}";
		text += ",\n  \"regions\": " + json_array(report.regions,
			[](const ReportMapping& region) {
				// The same 0 that the text report shows as "(none yet)" becomes null.
				return "{\"kernel_address\": " + (region.kernelAddress != 0
						? json_hex(region.kernelAddress) : std::string("null"))
					+ ", \"loader_address\": " + json_hex(region.loaderAddress)
					+ ", \"size\": " + std::to_string(region.size) + "}";
			});
	}

	text += ",\n  \"log\": " + json_array(report.log,
		[](const std::string& line) { return json_string(line); });
	text += "\n}\n";
	fputs(text.c_str(), out);
}
