#include "listing.h"

#include "text.h"


std::string
entry_json(const ListedEntry& entry)
{
	const EntryInfo& info = entry.info;
	std::string json = "{" + json_path_fields("path", entry.path)
		+ ", \"type\": \"" + entry_type_name(info.mode) + "\", \"size\": "
		+ std::to_string(info.size);
	if (is_link(info.mode)) {
		json += ", " + (info.targetReadable
			? json_path_fields("target", info.target)
			: std::string("\"target\": null, \"target_hex\": null"));
	} else if (!entry.sha256.empty())
		json += ", \"sha256\": \"" + entry.sha256 + "\"";
	return json + "}";
}


std::string
entry_text(const ListedEntry& entry, bool withHash)
{
	const EntryInfo& info = entry.info;
	char prefix[64];
	snprintf(prefix, sizeof(prefix), "%-7s %12lld  ", entry_type_name(info.mode),
		(long long)info.size);
	std::string line = prefix;
	if (withHash)
		line += (entry.sha256.empty() ? std::string(64, '-') : entry.sha256)
			+ "  ";
	line += display_text(entry.path);
	if (is_link(info.mode)) {
		line += " -> " + (info.targetReadable
			? display_text(info.target) : std::string("(unreadable)"));
	}
	return line;
}


void
print_listing(FILE* out, const std::vector<ListedEntry>& entries, bool json,
	bool withHash)
{
	if (!json) {
		for (const ListedEntry& entry : entries)
			fprintf(out, "%s\n", entry_text(entry, withHash).c_str());
		return;
	}

	fprintf(out, "[");
	for (size_t i = 0; i < entries.size(); i++) {
		fprintf(out, "%s\n  %s", i == 0 ? "" : ",",
			entry_json(entries[i]).c_str());
	}
	fprintf(out, "%s]\n", entries.empty() ? "" : "\n");
}
