// One line (text) or one object (JSON) per entry, shared by ls and tree.
#ifndef BOOTFS_LISTING_H
#define BOOTFS_LISTING_H

#include <stdio.h>

#include <string>
#include <vector>

#include "entries.h"

struct ListedEntry {
	EntryInfo info;
	std::string path;		// as shown: relative to the listed directory
	std::string sha256;		// files, when hashes were asked for
};

std::string entry_json(const ListedEntry& entry);
std::string entry_text(const ListedEntry& entry, bool withHash);

// The entries as a JSON array or as text lines.
void print_listing(FILE* out, const std::vector<ListedEntry>& entries,
	bool json, bool withHash);

#endif
