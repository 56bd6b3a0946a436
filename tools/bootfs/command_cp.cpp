// cp PATH... HOSTDIR: copies files, links and whole trees out of the images
// into a host directory. Links are copied as links, never followed.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "bootfs.h"
#include "entries.h"

// A broken file system may nest directories without end or in a cycle.
static const int kMaxDepth = 256;

namespace {

// Copies recursively: Copy picks the handler by entry type, and _CopyDirectory calls Copy for each
// child. Errors are recorded rather than returned, so one bad entry does not stop its siblings.
class TreeCopy {
public:
	explicit TreeCopy(CommandContext& context) : fContext(context) {}

	// Copies the entry `name` of `directory` (path: its loader path) to
	// the host path `target`.
	void Copy(Directory* directory, const std::string& name, Node* node,
		const std::string& path, const std::string& target, const Node* volume,
		int depth);

	int ErrorCount() const { return fErrorCount; }
	const std::string& FirstError() const { return fFirstError; }
	void Error(const std::string& message)
	{
		// Only the first message is kept; later ones just raise the count that command_cp reports.
		if (fErrorCount++ == 0)
			fFirstError = message;
	}

private:
	void _CopyFile(Directory* directory, const std::string& name,
		const std::string& path, const std::string& target);
	void _CopyLink(const EntryInfo& info, const std::string& path,
		const std::string& target);
	void _CopyDirectory(Directory* directory, const std::string& name,
		const EntryInfo& info, const std::string& path,
		const std::string& target, const Node* volume, int depth);

	CommandContext& fContext;
	// The directories now being descended into, as volume and inode, because inode numbers are
	// unique only within a volume.
	std::set<std::pair<const Node*, uint64_t>> fAncestors;
	std::string fFirstError;
	int fErrorCount = 0;
};

}	// namespace


void
TreeCopy::_CopyFile(Directory* directory, const std::string& name,
	const std::string& path, const std::string& target)
{
	// An existing file is overwritten, but O_NOFOLLOW makes the open fail if the target is a link,
	// so nothing is written through it.
	int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
		0644);
	if (fd < 0) {
		Error(target + ": " + strerror(errno));
		return;
	}
	bool writeFailed = false;
	status_t status;
	bool ok = read_file(directory, name, [&](const void* data, size_t size) {
		const char* bytes = (const char*)data;
		// write may take only part of the block, so the rest is offered again. After a failure
		// later blocks are dropped.
		while (size > 0 && !writeFailed) {
			ssize_t written = write(fd, bytes, size);
			if (written < 0 && errno == EINTR)
				continue;
			if (written <= 0) {
				writeFailed = true;
				break;
			}
			bytes += written;
			size -= written;
		}
	}, &status);
	// Some write errors show up only at close, so its result counts too.
	if (close(fd) != 0)
		writeFailed = true;
	// A read error takes precedence, and names the loader path instead of the host path.
	if (!ok)
		Error(path + ": " + loader_error_text(status));
	else if (writeFailed)
		Error(target + ": " + strerror(errno));
}


void
TreeCopy::_CopyLink(const EntryInfo& info, const std::string& path,
	const std::string& target)
{
	if (!info.targetReadable) {
		Error(path + ": the link's target cannot be read");
		return;
	}
	if (symlink(info.target.c_str(), target.c_str()) != 0)
		Error(target + ": " + strerror(errno));
}


void
TreeCopy::_CopyDirectory(Directory* directory, const std::string& name,
	const EntryInfo& info, const std::string& path, const std::string& target,
	const Node* volume, int depth)
{
	// The operand itself has depth 0, so depth 256 is still copied and 257 is refused.
	if (depth > kMaxDepth) {
		Error(path + ": directories nested too deep");
		return;
	}
	std::pair<const Node*, uint64_t> key(volume, info.inode);
	// Inode 0 cannot identify a directory; such entries are not tracked and only the depth limit
	// ends a cycle through them.
	if (info.inode != 0 && fAncestors.count(key) != 0) {
		Error(path + ": directory cycle, not descended into");
		return;
	}
	struct stat hostInfo;
	// An existing directory is merged into. lstat is used so that a link to a directory does not
	// pass for one.
	if (mkdir(target.c_str(), 0755) != 0
		&& (errno != EEXIST || lstat(target.c_str(), &hostInfo) != 0
			|| !S_ISDIR(hostInfo.st_mode))) {
		Error(target + ": " + strerror(errno != 0 ? errno : EEXIST));
		return;
	}

	if (info.inode != 0)
		fAncestors.insert(key);
	// The root's entries are the volumes, under the names bootfs shows.
	bool isRoot = directory == gRoot && name.empty();
	status_t status = for_each_entry(isRoot ? nullptr : directory, name,
		[&](Directory* parent, const std::string& entryName, Node* entry) {
			if (entry == nullptr) {
				Error(path + "/" + entryName + ": cannot be looked up");
				return true;
			}
			Copy(parent, entryName, entry, path + "/" + entryName,
				target + "/" + entryName, volume, depth + 1);
			return true;
		});
	// Removed on the way out, so that only true ancestors count: meeting the same directory again
	// in another branch is no cycle.
	if (info.inode != 0)
		fAncestors.erase(key);
	if (status != STATUS_OK)
		Error(path + ": " + loader_error_text(status));
}


void
TreeCopy::Copy(Directory* directory, const std::string& name, Node* node,
	const std::string& path, const std::string& target, const Node* volume,
	int depth)
{
	EntryInfo info = describe_entry(node, name);
	if (is_link(info.mode))
		_CopyLink(info, path, target);
	else if (is_file(info.mode))
		_CopyFile(directory, name, path, target);
	else if (is_directory(info.mode)) {
		// A null volume means that node is itself the top of the walk, so it becomes the volume
		// part of the keys below it.
		_CopyDirectory(directory, name, info, path, target,
			volume != nullptr ? volume : node, depth);
	} else
		Error(path + ": neither a file, a directory nor a link");
}


int
validate_copy_arguments(CommandContext& context)
{
	// Leaves out HOSTDIR, which command_cp checks. Stepping back from the end needs the minimum of
	// two operands that bootfs_main has enforced.
	std::vector<std::string> paths(context.arguments.begin(),
		context.arguments.end() - 1);
	for (const std::string& path : paths) {
		if (path.empty() || path[0] != '/') {
			return context.UsageError("PATH is a loader path and begins with "
				"'/': " + path);
		}
	}
	return kExitSuccess;
}


int
command_cp(CommandContext& context)
{
	const std::string& hostDirectory = context.arguments.back();
	struct stat hostInfo;
	// stat follows links, so HOSTDIR itself may be a link to a directory.
	if (stat(hostDirectory.c_str(), &hostInfo) != 0)
		return context.Fail(hostDirectory + ": " + strerror(errno));
	if (!S_ISDIR(hostInfo.st_mode))
		return context.Fail(hostDirectory + ": not a directory");

	TreeCopy copy(context);
	for (size_t i = 0; i + 1 < context.arguments.size(); i++) {
		const std::string& path = context.arguments[i];
		std::string relative;
		relative_loader_path(path, relative);
		std::string name = last_component(relative);
		Node* node;
		// Looked up without the trailing slash that command_cat adds to follow links, so a link
		// named as operand is copied as a link.
		status_t status = lookup_entry(relative, &node);
		if (status != STATUS_OK) {
			copy.Error(path + ": " + loader_error_text(status));
			continue;
		}
		// Trailing slashes are cut so that child paths do not get a double one.
		std::string shown = "/" + relative.substr(0,
			relative.find_last_not_of('/') + 1);
		std::string target = hostDirectory + "/" + (name.empty() ? "" : name);
		Node* volume = relative.empty() ? nullptr
			: volume_root(relative.substr(0, relative.find('/')));
		copy.Copy(gRoot, relative, node, relative.empty() ? "" : shown, target,
			relative.find('/') == std::string::npos ? nullptr : volume, 0);
		// Released only after Copy, whose ancestor keys hold this pointer.
		if (volume != nullptr)
			volume->Release();
		node->Release();
	}

	// With three errors this gives the first message and "(and 2 more)". What was copied stays in
	// place.
	if (copy.ErrorCount() > 0) {
		std::string more = copy.ErrorCount() > 1
			? " (and " + std::to_string(copy.ErrorCount() - 1) + " more)" : "";
		return context.Fail(copy.FirstError() + more);
	}
	if (context.options.json)
		fprintf(context.out, "{\"copied\": true}\n");
	return kExitSuccess;
}
