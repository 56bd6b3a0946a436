// ls [-l] PATH: the entries of a directory, or the entry itself, by their
// loader paths.
#include "bootfs.h"
#include "entries.h"
#include "file_system_details.h"
#include "listing.h"


int
command_ls(CommandContext& context)
{
	const std::string& path = context.arguments[0];
	std::string relative;
	relative_loader_path(path, relative);

	Node* node;
	status_t status = lookup_entry(relative, &node);
	if (status != STATUS_OK)
		return context.Fail(path + ": " + loader_error_text(status), status);

	std::vector<ListedEntry> entries;
	EntryInfo self = describe_entry(node, last_component(relative));
	// The volume's own file system tells what the loader's nodes do not.
	Node* volume = relative.empty() ? nullptr
		: volume_root(relative.substr(0, relative.find('/')));
	if (context.HasFlag("-l"))
		add_file_system_details(volume, node, self);
	node->Release();

	// Printed paths are loader paths that the other commands take.
	std::string shown = "/" + relative.substr(0, relative.find_last_not_of('/')
		+ 1);
	ListingStyle style = context.HasFlag("-l") ? kListingLong : kListingShort;

	// A link to a directory is listed like the directory, as ls does.
	bool listDirectory = is_directory(self.mode);
	if (!listDirectory && is_link(self.mode) && !relative.empty()) {
		Node* target;
		if (lookup_entry(relative + "/", &target) == STATUS_OK) {
			listDirectory = is_directory(target->Type());
			target->Release();
		}
	}

	if (!listDirectory) {
		if (volume != nullptr)
			volume->Release();
		entries.push_back({self, shown, ""});
		print_listing(context.out, entries, context.options.json, style);
		return kExitSuccess;
	}

	// The directory is opened by its parent and name, so the loader
	// resolves it as it resolves every path.
	Directory* parent = nullptr;
	std::string name;
	if (!relative.empty()) {
		parent = gRoot;
		name = relative;
	}
	std::string failedEntry;
	status = for_each_entry(parent, name, [&](Directory*,
			const std::string& entryName, Node* entryNode) {
		if (entryNode == nullptr) {
			failedEntry = entryName;
			return true;
		}
		EntryInfo info = describe_entry(entryNode, entryName);
		if (style == kListingLong)
			add_file_system_details(volume, entryNode, info);
		entries.push_back({info, (relative.empty() ? "" : shown) + "/"
			+ entryName, ""});
		return true;
	});
	if (volume != nullptr)
		volume->Release();
	if (status != STATUS_OK)
		return context.Fail(path + ": " + loader_error_text(status), status);

	print_listing(context.out, entries, context.options.json, style);
	context.documentPrinted = true;
	if (!failedEntry.empty()) {
		return context.Fail(path + ": an entry cannot be looked up: "
			+ failedEntry);
	}
	return kExitSuccess;
}
