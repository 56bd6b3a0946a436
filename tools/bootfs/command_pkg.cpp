// pkg PACKAGE COMMAND [ARGS]: inside a package file on a loader volume, as
// the loader's package reader sees it: info, ls, stat, cat, tree.
#include <algorithm>
#include <set>

#include "bootfs.h"
#include "PackageContents.h"
#include "entries.h"
#include "listing.h"
#include "Sha256.h"
#include "text.h"

namespace {

// A broken package may nest entries without end.
const int kMaxDepth = 1024;

// One row of the command table. The argument counts leave out the package and the command name, so
// "pkg /p stat /x" counts as one.
struct PkgCommand {
	const char* name;
	size_t minArguments;
	size_t maxArguments;
	const char* usage;
};

const PkgCommand kPkgCommands[] = {
	{"info", 0, 0, "pkg PACKAGE info"},
	{"ls", 0, 1, "pkg PACKAGE ls [PATH]"},
	{"stat", 1, 1, "pkg PACKAGE stat PATH"},
	{"cat", 1, 1, "pkg PACKAGE cat PATH"},
	{"tree", 0, 1, "pkg PACKAGE tree [--hash] [PATH]"},
};

// Returns a pointer into the static table, which the caller must not free, or null for an unknown
// name. The match is exact and case matters.
const PkgCommand*
find_pkg_command(const std::string& name)
{
	for (const PkgCommand& command : kPkgCommands) {
		if (name == command.name)
			return &command;
	}
	return nullptr;
}

// Translates a package node into the form that the shared listing code prints. A link's size is
// the length of its target text, so a link to "../lib" has size 6. Directories and other types
// keep the size that EntryInfo starts with.
EntryInfo
package_entry_info(const PackageEntryNode& node)
{
	EntryInfo info;
	info.name = node.name;
	info.mode = (int32_t)node.mode;
	info.inode = node.id;
	if (is_link(info.mode)) {
		info.target = node.target;
		info.size = node.target.size();
	} else if (is_file(info.mode))
		info.size = node.data.Size();
	return info;
}

// Shown as "PACKAGE:PATH" in messages.
std::string
shown_path(CommandContext& context, const std::string& path)
{
	return context.arguments[0] + ":" + (path.empty() ? "/" : path);
}

// Prints the heap format from the package header, then the package's attributes. The text form
// prints one line for each item as stored, while the JSON form has to group repeated keys first,
// since an object should not name a key twice.
int
pkg_info(CommandContext& context, PackageContents& contents)
{
	static const char* const kCompressions[] = {"none", "zlib", "zstd"};
	const YPackageKit::YQPKG::qpkg_header& header = contents.Header();
	// Header fields are stored big-endian. On a little-endian host the stored bytes 00 01 load as
	// 0x0100, and the swap gives 1, which selects "zlib". Values from 3 up must not index the
	// table and read "unknown".
	uint16_t compression = __builtin_bswap16(header.heap_compression);
	const char* compressionName = compression < 3
		? kCompressions[compression] : "unknown";
	uint16_t minor = __builtin_bswap16(header.minor_version);
	uint64_t stored = __builtin_bswap64(header.heap_size_compressed);
	uint64_t heap = __builtin_bswap64(header.heap_size_uncompressed);

	// Keys that a package has at most once; the others are lists.
	static const std::set<std::string> kSingle = {"name", "summary",
		"description", "vendor", "packager", "architecture", "version",
		"flags", "checksum", "install-path", "base-package"};
	if (!context.options.json) {
		fprintf(context.out, "format: minor version %u, %s heap of %llu "
			"bytes (%llu stored)\n", minor, compressionName,
			(unsigned long long)heap, (unsigned long long)stored);
		for (const PackageInfoItem& item : contents.Info()) {
			fprintf(context.out, "%s: %s\n", item.key.c_str(),
				display_text(item.text).c_str());
		}
		return kExitSuccess;
	}

	std::string json = "{" + json_path_fields("package", context.arguments[0])
		+ ", \"format\": {\"minor_version\": " + std::to_string(minor)
		+ ", \"compression\": \"" + compressionName + "\", \"heap_size\": "
		+ std::to_string(heap) + ", \"heap_size_stored\": "
		+ std::to_string(stored) + "}";
	// Collects each key once, in order of first appearance, so the JSON keeps the order of the
	// package.
	std::vector<std::string> keys;
	for (const PackageInfoItem& item : contents.Info()) {
		if (std::find(keys.begin(), keys.end(), item.key) == keys.end())
			keys.push_back(item.key);
	}
	// A key outside kSingle becomes an array even with one value, so its JSON type does not depend
	// on the package. Two items "requires" with the texts a and b give "requires": ["a", "b"].
	for (const std::string& key : keys) {
		std::vector<std::string> values;
		for (const PackageInfoItem& item : contents.Info()) {
			if (item.key == key)
				values.push_back(json_string(item.text));
		}
		json += ", " + json_string(key) + ": ";
		// The key came from the same items, so there is at least one value and back() is valid.
		// Should a single key repeat, the last value is the one printed.
		if (kSingle.count(key) != 0)
			json += values.back();
		else {
			json += "[";
			for (size_t i = 0; i < values.size(); i++)
				json += (i == 0 ? "" : ", ") + values[i];
			json += "]";
		}
	}
	fprintf(context.out, "%s}\n", json.c_str());
	return kExitSuccess;
}

// Feeds the file's data through the hash piece by piece, without holding the whole file. The
// digest is finished after a complete read; on failure the result is empty and status tells why.
std::string
hash_entry(PackageContents& contents, const PackageEntryNode& node,
	status_t& status)
{
	Sha256 hash;
	status = contents.ReadData(node, [&](const void* data, size_t size) {
		hash.Update(data, size);
	});
	return status == STATUS_OK ? hash.FinishHex() : "";
}

// Appends everything below the directory, each parent before its children. Errors do not stop the
// walk: the first message is kept and later ones are just counted, for pkg_tree to report after
// the listing.
void
walk_tree(PackageContents& contents, const PackageEntryNode& directory,
	const std::string& prefix, bool withHash, int depth,
	std::vector<ListedEntry>& entries, std::string& firstError, int& errors)
{
	// The walk starts at depth 0, so depth 1024 is still listed and 1025 is refused. The refused
	// directory itself is already in the list, added by its parent's loop.
	if (depth > kMaxDepth) {
		if (errors++ == 0)
			firstError = prefix + ": entries nested too deep";
		return;
	}
	for (const auto& child : directory.children) {
		std::string path = prefix.empty() ? child->name
			: prefix + "/" + child->name;
		ListedEntry entry{package_entry_info(*child), path, ""};
		if (withHash && is_file(entry.info.mode)) {
			// An unreadable file stays in the listing with an empty hash.
			status_t status;
			entry.sha256 = hash_entry(contents, *child, status);
			if (status != STATUS_OK && errors++ == 0)
				firstError = path + ": " + contents.ErrorText(status);
		}
		entries.push_back(entry);
		if (is_directory(child->mode)) {
			walk_tree(contents, *child, path, withHash, depth + 1, entries,
				firstError, errors);
		}
	}
}

int
pkg_tree(CommandContext& context, PackageContents& contents,
	const std::vector<std::string>& arguments)
{
	std::string path = arguments.empty() ? "" : arguments[0];
	bool withHash = context.HasFlag("--hash");
	PackageEntryNode* node = contents.Find(path);
	if (node == nullptr)
		return context.Fail(shown_path(context, path) + ": Entry not found");

	std::vector<ListedEntry> entries;
	std::string firstError;
	int errors = 0;
	if (is_directory(node->mode)) {
		// The empty prefix makes the printed paths relative to the directory asked for: with PATH
		// "a", its child "b" is listed as "b" and not as "a/b".
		walk_tree(contents, *node, "", withHash, 0, entries, firstError,
			errors);
	} else {
		ListedEntry entry{package_entry_info(*node), node->name, ""};
		if (withHash && is_file(node->mode)) {
			status_t status;
			entry.sha256 = hash_entry(contents, *node, status);
			if (status != STATUS_OK && errors++ == 0)
				firstError = node->name + ": " + contents.ErrorText(status);
		}
		entries.push_back(entry);
	}
	print_listing(context.out, entries, context.options.json,
		withHash ? kListingHashes : kListingShort);
	// The listing is already written when an error from the walk makes the command fail below.
	context.documentPrinted = true;
	if (errors > 0) {
		// The first error is spelled out, so three errors end in " (and 2 more)".
		std::string more = errors > 1
			? " (and " + std::to_string(errors - 1) + " more)" : "";
		return context.Fail(firstError + more);
	}
	return kExitSuccess;
}

// Lists one level: a directory's children by name, or the entry itself if it is anything else.
// Links are not followed, since the type tested is that of the node found.
int
pkg_ls(CommandContext& context, PackageContents& contents,
	const std::string& path)
{
	PackageEntryNode* node = contents.Find(path);
	if (node == nullptr)
		return context.Fail(shown_path(context, path) + ": Entry not found");
	std::vector<ListedEntry> entries;
	if (!is_directory(node->mode))
		entries.push_back({package_entry_info(*node), node->name, ""});
	else {
		for (const auto& child : node->children) {
			entries.push_back({package_entry_info(*child), child->name,
				""});
		}
	}
	print_listing(context.out, entries, context.options.json, kListingShort);
	return kExitSuccess;
}

int
pkg_stat(CommandContext& context, PackageContents& contents,
	const std::string& path)
{
	PackageEntryNode* node = contents.Find(path);
	if (node == nullptr)
		return context.Fail(shown_path(context, path) + ": Entry not found");
	EntryInfo info = package_entry_info(*node);
	char mode[16];
	// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
	// 0100644 is printed as "0644". At most four octal digits remain, so the buffer is large
	// enough.
	snprintf(mode, sizeof(mode), "0%o", node->mode & 07777);
	if (context.options.json) {
		std::string json = "{" + json_path_fields("path", path)
			+ ", \"type\": \"" + entry_type_name(info.mode)
			+ "\", \"size\": " + std::to_string(info.size)
			+ ", \"inode\": " + std::to_string(info.inode)
			+ ", \"mode\": \"" + mode + "\", \"mtime\": "
			+ std::to_string(node->mtime);
		if (is_link(info.mode))
			json += ", " + json_path_fields("target", info.target);
		fprintf(context.out, "%s}\n", json.c_str());
		return kExitSuccess;
	}
	fprintf(context.out, "path:   %s\ntype:   %s\nsize:   %lld\ninode:  %llu\n"
		"mode:   %s\nmtime:  %lld\n", display_text(path).c_str(),
		entry_type_name(info.mode), (long long)info.size,
		(unsigned long long)info.inode, mode, (long long)node->mtime);
	if (is_link(info.mode))
		fprintf(context.out, "target: %s\n", display_text(info.target).c_str());
	return kExitSuccess;
}

// Text output passes each piece on as it is read, so the start of a file may be out before a read
// error shows. JSON output gathers the whole content in memory first and prints nothing if the
// read fails, because size and hash precede the content in the document.
int
pkg_cat(CommandContext& context, PackageContents& contents,
	const std::string& path)
{
	PackageEntryNode* node = contents.Find(path);
	if (node == nullptr)
		return context.Fail(shown_path(context, path) + ": Entry not found");
	// Links are refused here as well as directories; the message names the type found.
	if (!is_file(node->mode)) {
		return context.Fail(shown_path(context, path) + ": not a file ("
			+ entry_type_name(node->mode) + ")");
	}

	bool json = context.options.json;
	std::string content;
	Sha256 hash;
	status_t status = contents.ReadData(*node,
		[&](const void* data, size_t size) {
			if (json) {
				content.append((const char*)data, size);
				hash.Update(data, size);
			} else
				fwrite(data, 1, size, context.out);
		});
	if (status != STATUS_OK) {
		return context.Fail(shown_path(context, path) + ": "
			+ contents.ErrorText(status));
	}
	if (json) {
		fprintf(context.out, "{%s, \"size\": %zu, \"sha256\": \"%s\", "
			"\"content_hex\": \"%s\"}\n",
			json_path_fields("path", path).c_str(), content.size(),
			hash.FinishHex().c_str(), hex_bytes(content).c_str());
	}
	return kExitSuccess;
}

}	// namespace


int
validate_pkg_arguments(CommandContext& context)
{
	const std::string kUsage = "usage: pkg PACKAGE info|ls|stat|cat|tree "
		"[ARGS] (PACKAGE is a loader path)";
	// command_pkg reads the first two arguments without checking them, so this test has to pass
	// before it runs.
	if (context.arguments.size() < 2 || context.arguments[0].empty()
		|| context.arguments[0][0] != '/')
		return context.UsageError(kUsage);
	const PkgCommand* command = find_pkg_command(context.arguments[1]);
	if (command == nullptr)
		return context.UsageError(kUsage);
	// Package and command name are not counted: "pkg /p stat" leaves 0, which is below the minimum
	// of 1 and gives the usage line of stat.
	size_t count = context.arguments.size() - 2;
	bool hashSeen = false;
	size_t paths = 0;
	for (size_t i = 2; i < context.arguments.size(); i++) {
		if (context.arguments[i] == "--hash" && std::string(command->name)
				== "tree" && !hashSeen)
			hashSeen = true;
		else
			paths++;
	}
	if (context.HasFlag("--hash") && std::string(command->name) != "tree")
		return context.UsageError(std::string("usage: ") + command->usage);
	if (count < command->minArguments || count > command->maxArguments
		|| paths > 1)
		return context.UsageError(std::string("usage: ") + command->usage);
	return kExitSuccess;
}


int
command_pkg(CommandContext& context)
{
	PackageContents contents;
	std::string error;
	if (!contents.Open(context.arguments[0], error))
		return context.Fail(error);

	const std::string& name = context.arguments[1];
	std::vector<std::string> rest(context.arguments.begin() + 2,
		context.arguments.end());
	std::string path = rest.empty() ? "" : rest[0];
	if (name == "info")
		return pkg_info(context, contents);
	if (name == "ls")
		return pkg_ls(context, contents, path);
	if (name == "stat")
		return pkg_stat(context, contents, path);
	if (name == "cat")
		return pkg_cat(context, contents, path);
	// Whatever is not matched above is taken as tree, so a command added to kPkgCommands also
	// needs its own branch here.
	return pkg_tree(context, contents, rest);
}
