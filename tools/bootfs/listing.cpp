/*
 * Formats listed entries as text lines or JSON objects, in the order given. print_listing()
 * chooses the form for the whole list and calls entry_text() or entry_json() for each entry. Paths
 * and link targets pass through the helpers of text.h, which escape control bytes and invalid
 * UTF-8.
 */
#include "listing.h"

#include <time.h>

#include "text.h"


// 0400 >> i runs from the owner's read bit to the others' execute bit, so a file with 0644 gives
// "-rw-r--r--". Set-ID and sticky bits are not shown.
std::string
mode_text(int32_t mode)
{
	char text[11];
	text[0] = is_directory(mode) ? 'd' : is_link(mode) ? 'l'
		: is_file(mode) ? '-' : '?';
	static const char kBits[] = "rwxrwxrwx";
	for (int i = 0; i < 9; i++)
		text[1 + i] = (mode & (0400 >> i)) != 0 ? kBits[i] : '-';
	text[10] = '\0';
	return text;
}


// The usual result is 19 characters long, the width of the time column in entry_text().
std::string
time_text(int64_t time)
{
	if (time <= 0)
		return "-";
	time_t seconds = time;
	struct tm parts;
	char text[32];
	if (gmtime_r(&seconds, &parts) == nullptr
		|| strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts) == 0)
		return "-";
	return text;
}


std::string
entry_json(const ListedEntry& entry, ListingStyle style)
{
	const EntryInfo& info = entry.info;
	std::string json = "{" + json_path_fields("path", entry.path)
		+ ", \"type\": \"" + entry_type_name(info.mode) + "\", \"size\": "
		+ std::to_string(info.size);
	// Time is given as a number of seconds, or null when none is known.
	if (style == kListingLong) {
		json += ", \"mode\": \"" + mode_text(info.mode) + "\", \"time\": "
			+ (info.modifiedTime > 0 ? std::to_string(info.modifiedTime)
				: std::string("null"));
	}
	if (is_link(info.mode)) {
		// An unreadable target still gets both of its keys, so each link object has the same
		// fields.
		json += ", " + (info.targetReadable
			? json_path_fields("target", info.target)
			: std::string("\"target\": null, \"target_hex\": null"));
	} else if (!entry.sha256.empty())
		json += ", \"sha256\": \"" + entry.sha256 + "\"";
	if (!entry.sameAs.empty())
		json += ", " + json_path_fields("same_as", entry.sameAs);
	return json + "}";
}


std::string
entry_text(const ListedEntry& entry, ListingStyle style)
{
	const EntryInfo& info = entry.info;
	// The long form usually takes 45 characters; even a 20-digit size fits.
	char prefix[96];
	if (style == kListingLong) {
		snprintf(prefix, sizeof(prefix), "%s %12lld %-19s  ",
			mode_text(info.mode).c_str(), (long long)info.size,
			time_text(info.modifiedTime).c_str());
	} else {
		snprintf(prefix, sizeof(prefix), "%-7s %12lld  ",
			entry_type_name(info.mode), (long long)info.size);
	}
	std::string line = prefix;
	// A missing hash becomes 64 dashes, as wide as a SHA-256 in hex, which keeps the paths
	// aligned.
	if (style == kListingHashes)
		line += (entry.sha256.empty() ? std::string(64, '-') : entry.sha256)
			+ "  ";
	line += display_text(entry.path);
	if (is_link(info.mode)) {
		line += " -> " + (info.targetReadable
			? display_text(info.target) : std::string("(unreadable)"));
	}
	if (!entry.sameAs.empty())
		line += " (same directory as " + display_text(entry.sameAs) + ")";
	return line;
}


void
print_listing(FILE* out, const std::vector<ListedEntry>& entries, bool json,
	ListingStyle style)
{
	if (!json) {
		for (const ListedEntry& entry : entries)
			fprintf(out, "%s\n", entry_text(entry, style).c_str());
		return;
	}

	fprintf(out, "[");
	for (size_t i = 0; i < entries.size(); i++) {
		fprintf(out, "%s\n  %s", i == 0 ? "" : ",",
			entry_json(entries[i], style).c_str());
	}
	fprintf(out, "%s]\n", entries.empty() ? "" : "\n");
}
