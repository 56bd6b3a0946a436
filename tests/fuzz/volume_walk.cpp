/*
 * Explores the loader's root file system within fixed limits and fails on answers that break
 * buffer or read contracts. Names from a listing are looked up and passed to Visit(), which enters
 * directories, follows links or reads files. Node and byte counts are shared by the whole walk,
 * while the other limits bound single steps. Cycles are not detected as such; the depth and node
 * limits end them. Refused opens, lookups and reads are tolerated, since a damaged volume may well
 * refuse.
 */
#include "volume_walk.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <boot/vfs/vfs.h>
#include <host_vfs.h>

#include "loader_harness.h"

namespace fuzz {
namespace {

// Not a power of two, so that reads straddle block boundaries.
static const size_t kReadPiece = 4093;
static const size_t kNameBufferSize = 256;
static const size_t kLinkBufferSize = 1024;


bool
is_type(Node* node, int32 type)
{
	return (node->Type() & kQueltTypeMask) == type;
}


bool
is_dot_entry(const char* name)
{
	return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}


class Walker {
public:
	// One buffer serves link targets and file data, so it is sized for the larger of the two:
	// 65537 bytes with the default limits. Each use overwrites the last.
	explicit Walker(const WalkLimits& limits)
		:
		fLimits(limits),
		fBuffer(std::max(limits.bytesPerFile, kLinkBufferSize) + 1)
	{
	}

	void WalkRoot();

private:
	void WalkDirectory(Directory* directory, int depth);
	void ListNames(Directory* directory, void* cookie, int depth);
	void ListNodes(Directory* directory, void* cookie);
	void Visit(Directory* parent, const char* name, Node* node, int depth);
	void Describe(Node* node);
	void ReadLink(Directory* parent, const char* name, Node* node);
	void ReadFile(Node* node);
	size_t ReadAt(int fd, off_t position, size_t size);
	bool NodeBudgetLeft() const { return fNodes < fLimits.nodes; }

	// Only a reference, so the limits must outlive the walker. The default argument of walk_root()
	// does, as it lives until the end of the calling expression.
	const WalkLimits& fLimits;
	std::vector<uint8_t> fBuffer;
	size_t fNodes = 0;
	size_t fBytes = 0;
};


void
Walker::WalkRoot()
{
	if (gRoot == nullptr)
		return;
	void* cookie;
	if (gRoot->Open(&cookie, kQueltOpenReadOnly) != STATUS_OK)
		return;
	// The root hands out its volumes without a reference through
	// GetNextNode(), so only names and lookups are used here.
	ListNames(gRoot, cookie, 0);
	gRoot->Close(cookie);

	// Links are found by lookup only.
	if (Node* boot = gRoot->Lookup("boot", false)) {
		Visit(gRoot, "boot", boot, 0);
		boot->Release();
	}
}


void
Walker::WalkDirectory(Directory* directory, int depth)
{
	// A volume is entered at depth 1, so the default limit of 8 allows seven further levels below
	// it.
	if (depth > fLimits.depth || !NodeBudgetLeft())
		return;
	Describe(directory);
	directory->IsEmpty();

	void* cookie;
	if (directory->Open(&cookie, kQueltOpenReadOnly) != STATUS_OK)
		return;
	ListNames(directory, cookie, depth);
	// The listing has used up the cookie, so it must be rewound before the same entries can be
	// iterated as nodes.
	if (directory->Rewind(cookie) == STATUS_OK)
		ListNodes(directory, cookie);
	directory->Close(cookie);
}


void
Walker::ListNames(Directory* directory, void* cookie, int depth)
{
	// One byte more than GetNextEntry() is told about. The NUL stored there ends the string even
	// if the call left none, and the bounded strnlen() still notices the missing one.
	char name[kNameBufferSize + 1];
	for (size_t i = 0; i < fLimits.entriesPerDirectory && NodeBudgetLeft();
			i++) {
		// A name that does not fit stays the current entry: stop there.
		if (directory->GetNextEntry(cookie, name, kNameBufferSize)
				!= STATUS_OK)
			break;
		name[kNameBufferSize] = '\0';
		if (strnlen(name, kNameBufferSize) >= kNameBufferSize)
			fail("GetNextEntry() left a name without its NUL\n");
		if (is_dot_entry(name))
			continue;
		// Counted before the lookup, so names that lead nowhere use up the budget too and an
		// endless listing of them ends.
		fNodes++;
		Node* node = directory->Lookup(name, false);
		if (node == nullptr)
			continue;
		Visit(directory, name, node, depth);
		node->Release();
	}
}


// Nodes are described but not entered, because ListNames() has already descended into them. They
// count against the budget a second time.
void
Walker::ListNodes(Directory* directory, void* cookie)
{
	for (size_t i = 0; i < fLimits.entriesPerDirectory && NodeBudgetLeft();
			i++) {
		Node* node = nullptr;
		if (directory->GetNextNode(cookie, &node) != STATUS_OK)
			break;
		if (node == nullptr)
			fail("GetNextNode() succeeded without a node\n");
		fNodes++;
		Describe(node);
		node->Release();
	}
}


void
Walker::Visit(Directory* parent, const char* name, Node* node, int depth)
{
	if (is_type(node, kQueltTypeDirectory))
		WalkDirectory(static_cast<Directory*>(node), depth + 1);
	else if (is_type(node, kQueltTypeLink)) {
		Describe(node);
		ReadLink(parent, name, node);
	} else {
		Describe(node);
		ReadFile(node);
	}
}


void
Walker::Describe(Node* node)
{
	node->Type();
	node->Size();
	node->Inode();
	// Short buffers check the truncation.
	char name[kNameBufferSize];
	// The fill with 'x' keeps an old zero byte from hiding a missing terminator. With a size of 1,
	// success leaves room for nothing but the NUL.
	for (size_t size : { sizeof(name), (size_t)5, (size_t)1 }) {
		memset(name, 'x', sizeof(name));
		if (node->GetName(name, size) == STATUS_OK
			&& strnlen(name, size) == size)
			fail("GetName() overran a buffer of %zu bytes\n", size);
	}
}


void
Walker::ReadLink(Directory* parent, const char* name, Node* node)
{
	char* target = (char*)fBuffer.data();
	for (size_t size : { kLinkBufferSize, (size_t)4 }) {
		memset(target, 'x', size);
		if (node->ReadLink(target, size) == STATUS_OK
			&& strnlen(target, size) == size)
			fail("ReadLink() left no NUL in %zu bytes\n", size);
	}

	// Following it resolves the target through the name space.
	int fd = open_from(parent, name, kQueltOpenReadOnly);
	if (fd < 0)
		return;
	Node* resolved = get_node_from(fd);
	if (resolved != nullptr && is_type(resolved, kQueltTypeFile))
		ReadAt(fd, 0, kReadPiece);
	quelt_close(fd);
}


// One positioned read; the bytes delivered.
size_t
Walker::ReadAt(int fd, off_t position, size_t size)
{
	// The smallest of the request, the per-file limit and what is left of the total wins: with
	// 1000 bytes left, a request for 4093 becomes 1000. The test before the subtraction keeps it
	// from wrapping.
	size = std::min({ size, fLimits.bytesPerFile,
		fLimits.bytes > fBytes ? fLimits.bytes - fBytes : (size_t)0 });
	if (size == 0)
		return 0;
	ssize_t result = read_pos(fd, position, fBuffer.data(), size);
	if (result < 0)
		return 0;
	if ((size_t)result > size)
		fail("read_pos() delivered %zd bytes for %zu\n", result, size);
	fBytes += result;
	return result;
}


void
Walker::ReadFile(Node* node)
{
	int fd = open_node(node, kQueltOpenReadOnly);
	if (fd < 0)
		return;

	quelt_stat info;
	off_t size = quelt_fstat(fd, &info) == 0 ? info.st_size : node->Size();

	// From the start in odd pieces, as far as the budget goes.
	size_t fileBytes = 0;
	// With the defaults, sixteen pieces of 4093 bytes make 65488, and a seventeenth of 48 reaches
	// the limit.
	while (fileBytes < fLimits.bytesPerFile) {
		size_t piece = std::min(kReadPiece, fLimits.bytesPerFile - fileBytes);
		size_t read = ReadAt(fd, fileBytes, piece);
		if (read == 0)
			break;
		fileBytes += read;
	}

	// Awkward positions: the last byte, an unaligned middle, the end and
	// beyond, and a negative one.
	if (size > 0) {
		ReadAt(fd, size - 1, 16);
		// A length of three pieces crosses several block borders in a single call. In a one-byte
		// file this position is already the end.
		ReadAt(fd, size / 2 + 1, 3 * kReadPiece);
	}
	if (size >= 0 && ReadAt(fd, size, 16) != 0)
		fail("read_pos() at the end of a file of %lld bytes delivered data\n",
			(long long)size);
	// Position plus length would overflow a signed 64-bit offset here. The result is ignored;
	// ReadAt() itself checks that no more than the requested size is reported.
	ReadAt(fd, INT64_MAX - 1, 16);
	ReadAt(fd, -1, 16);

	// The descriptor's own position.
	quelt_lseek(fd, 0, kQueltSeekEnd);
	// This read bypasses ReadAt() and its byte budget; one byte fits whatever the limits are.
	quelt_read(fd, fBuffer.data(), 1);
	quelt_close(fd);
}

}	// namespace


void
walk_root(const WalkLimits& limits)
{
	Walker walker(limits);
	walker.WalkRoot();
}

}	// namespace fuzz
