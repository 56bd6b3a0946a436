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
	// A directory listed before under another path (not walked again).
	std::string sameAs = {};
};

enum ListingStyle {
	kListingShort,		// type, size, path
	kListingHashes,		// and the SHA-256 of files
	kListingLong,		// mode, size, time, path and link target
};

std::string entry_json(const ListedEntry& entry, ListingStyle style);
std::string entry_text(const ListedEntry& entry, ListingStyle style);

// "drwxr-xr-x" for the loader's mode bits.
std::string mode_text(int32_t mode);
// "2024-05-01 12:00:00" (UTC), or "-" when the file system keeps no time.
std::string time_text(int64_t time);

// The entries as a JSON array or as text lines.
void print_listing(FILE* out, const std::vector<ListedEntry>& entries,
	bool json, ListingStyle style);

#endif
