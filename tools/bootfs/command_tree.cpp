// tree [PATH] [--hash]: every entry below PATH, depth first, links reported
// with their targets and never followed. A directory reached again under
// another name is listed as a reference to the first, not walked again: a
// few directories naming each other twice would give 2^n paths.
#include <map>
#include <set>
#include <utility>

#include "bootfs.h"
#include "entries.h"
#include "listing.h"
#include "Sha256.h"

// A broken file system may nest directories without end or in a cycle.
static const int kMaxDepth = 256;

namespace {

class TreeWalk {
public:
	TreeWalk(CommandContext& context, bool withHash)
		:
		fContext(context),
		fWithHash(withHash)
	{
	}

	// Lists the directory `name` below `base` (the root for a null base),
	// its entries' paths starting with `prefix`.
	void Walk(Directory* base, const std::string& name,
		const std::string& prefix, const Node* volume, int depth);

	std::vector<ListedEntry>& Entries() { return fEntries; }
	const std::string& FirstError() const { return fFirstError; }
	int ErrorCount() const { return fErrorCount; }

	void Error(const std::string& message)
	{
		if (fErrorCount++ == 0)
			fFirstError = message;
	}

	std::string Hash(Directory* directory, const std::string& name,
		const std::string& path);

private:
	CommandContext& fContext;
	bool fWithHash;
	std::vector<ListedEntry> fEntries;
	// Directories on the current path: (volume root, inode).
	std::set<std::pair<const Node*, uint64_t>> fAncestors;
	// Every directory walked so far, with the path it was listed under.
	std::map<std::pair<const Node*, uint64_t>, std::string> fWalked;
	std::string fFirstError;
	int fErrorCount = 0;
};

}	// namespace


std::string
TreeWalk::Hash(Directory* directory, const std::string& name,
	const std::string& path)
{
	Sha256 hash;
	status_t status;
	if (!read_file(directory, name, [&](const void* data, size_t size) {
			hash.Update(data, size);
		}, &status)) {
		Error(path + ": " + loader_error_text(status));
		return "";
	}
	return hash.FinishHex();
}


void
TreeWalk::Walk(Directory* base, const std::string& name,
	const std::string& prefix, const Node* volume, int depth)
{
	if (depth > kMaxDepth) {
		Error(prefix + ": directories nested too deep");
		return;
	}

	status_t status = for_each_entry(base, name, [&](Directory* directory,
			const std::string& entryName, Node* node) {
		std::string path = prefix + "/" + entryName;
		if (node == nullptr) {
			Error(path + ": cannot be looked up");
			return true;
		}

		ListedEntry entry{describe_entry(node, entryName), path, ""};
		if (fWithHash && is_file(entry.info.mode))
			entry.sha256 = Hash(directory, entryName, path);
		if (!is_directory(entry.info.mode)) {
			fEntries.push_back(entry);
			return true;
		}

		// Inode 0 identifies nothing: such directories are walked (the
		// depth limit still ends them).
		const Node* entryVolume = volume != nullptr ? volume : node;
		std::pair<const Node*, uint64_t> key(entryVolume, entry.info.inode);
		bool known = entry.info.inode != 0;
		if (known && fAncestors.count(key) != 0) {
			fEntries.push_back(entry);
			Error(path + ": directory cycle, not descended into");
			return true;
		}
		auto walked = known ? fWalked.find(key) : fWalked.end();
		if (walked != fWalked.end()) {
			entry.sameAs = walked->second;
			fEntries.push_back(entry);
			return true;
		}
		fEntries.push_back(entry);
		if (known) {
			fAncestors.insert(key);
			fWalked.emplace(key, path);
		}
		Walk(directory, entryName, path, entryVolume, depth + 1);
		if (known)
			fAncestors.erase(key);
		return true;
	});
	if (status != STATUS_OK)
		Error((prefix.empty() ? "/" : prefix) + ": " + loader_error_text(status));
}


int
command_tree(CommandContext& context)
{
	std::string path = context.arguments.empty() ? "/" : context.arguments[0];
	bool withHash = context.HasFlag("--hash");

	std::string relative;
	relative_loader_path(path, relative);

	Node* node;
	status_t status = lookup_entry(relative, &node);
	if (status != STATUS_OK)
		return context.Fail(path + ": " + loader_error_text(status), status);
	EntryInfo self = describe_entry(node, last_component(relative));
	node->Release();

	// Printed paths are loader paths that the other commands take.
	std::string shown = "/" + relative.substr(0, relative.find_last_not_of('/')
		+ 1);
	TreeWalk walk(context, withHash);
	if (relative.empty())
		walk.Walk(nullptr, "", "", nullptr, 0);
	else if (is_directory(self.mode)) {
		// Below a volume root the root itself identifies the volume.
		Node* top = volume_root(relative.substr(0, relative.find('/')));
		walk.Walk(gRoot, relative, shown, top, 1);
		if (top != nullptr)
			top->Release();
	} else {
		// A file or a link: only the entry itself.
		ListedEntry entry{self, shown, ""};
		if (withHash && is_file(self.mode))
			entry.sha256 = walk.Hash(gRoot, relative, shown);
		walk.Entries().push_back(entry);
	}

	print_listing(context.out, walk.Entries(), context.options.json,
		withHash ? kListingHashes : kListingShort);
	context.documentPrinted = true;
	if (walk.ErrorCount() > 0) {
		std::string more = walk.ErrorCount() > 1
			? " (and " + std::to_string(walk.ErrorCount() - 1) + " more)"
			: "";
		return context.Fail(walk.FirstError() + more);
	}
	return kExitSuccess;
}
