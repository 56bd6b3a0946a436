// Partitions: reading through the device's descriptor, scanning with the
// partitioning and file-system modules, mounting.
#include <boot/partitions/partitions.h>

#include <boot/partitions/BlockCache.h>

#include <boot/message/KMessage.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "partition_registry.h"

namespace boot {

// Never set back, not even with the partition budget, so that a stale id does not name a newer
// partition.
static int32 sIdCounter;


// An image boot device is not scanned; only the image module mounts it.
static bool
booted_from_image()
{
	const void* data;
	int32 size;
	// A missing value, or one that is not exactly one byte long, counts as a normal boot.
	if (gBootVolume.FindData("booted from image", kTypeBool, &data, &size)
			!= STATUS_OK || size != 1)
		return false;
	return *(const uint8*)data != 0;
}


Partition::Partition(int fd)
	:
	fFD(dup(fd)),
	fParent(nullptr),
	fIsFileSystem(false),
	fIsPartitioningSystem(false),
	fModuleName(nullptr),
	fParentContentType(nullptr),
	fParentContentCookie(nullptr),
	fDepth(0),
	fFirstChild(nullptr)
{
	// Clears the partition_data part alone; wiping the whole object would lose fFD and the other
	// members set above. The id has to follow, or it would be cleared too.
	memset(static_cast<partition_data*>(this), 0, sizeof(partition_data));
	id = __atomic_fetch_add(&sIdCounter, 1, __ATOMIC_SEQ_CST);
	// The id must be final here: it selects the bucket, and removal searches the same one.
	partition_registry_add(this);
	dprintf("%p Partition::Partition\n", this);
}


// The order matters. Children still in fChildren are deleted first, and each takes itself out of
// the sibling chain, so what fFirstChild then names are the ones moved to gPartitions. Whoever
// deletes a partition takes it off its node list beforehand.
Partition::~Partition()
{
	dprintf("%p Partition::~Partition\n", this);

	// Depth is bounded when children are created, so this recursion is too.
	while (Node* child = fChildren.RemoveHead())
		delete static_cast<Partition*>(child);

	// Children that live on in gPartitions lose their parent.
	while (fFirstChild != nullptr)
		fFirstChild->SetParent(nullptr);
	// A parent that lives on would otherwise keep a link to freed memory.
	_UnlinkFromParent();
	partition_registry_remove(this);

	// These strings belong to the partition and must come from malloc(). content_type is left
	// alone, since it points to a module's pretty_name.
	free(name);
	free(content_name);
	free(type);
	free(parameters);
	free(content_parameters);
	close(fFD);
}


// Where a transfer at pos lies on the device, cut to the partition's end.
// Returns STATUS_OK, 1 at or past the end, or an error.
status_t
Partition::_DeviceRange(off_t pos, size_t bufferSize, off_t* _devicePos,
	size_t* _length) const
{
	if (pos < 0)
		return STATUS_BAD_VALUE;
	// Past this check size - pos is not negative, so the unsigned comparison below holds. With
	// offset 4096, size 1000, pos 900 and a buffer of 512 bytes, the length becomes 100 and the
	// device position 4996.
	if (pos > size)
		return 1;

	*_length = min_c((uint64)bufferSize, (uint64)(size - pos));
	if (__builtin_add_overflow(offset, pos, _devicePos))
		return STATUS_BAD_VALUE;
	return STATUS_OK;
}


ssize_t
Partition::ReadAt(void* /*cookie*/, off_t pos, void* buffer,
	size_t bufferSize)
{
	off_t devicePos;
	size_t length;
	status_t rangeStatus = _DeviceRange(pos, bufferSize, &devicePos, &length);
	// A positive status means the position is past the end, which is reported as 0 bytes; errors
	// are passed on.
	if (rangeStatus != STATUS_OK)
		return rangeStatus > 0 ? 0 : rangeStatus;
	ssize_t result = cached_read_pos(fFD, devicePos, buffer, length);
	return result < 0 ? errno : result;
}


ssize_t
Partition::WriteAt(void* /*cookie*/, off_t pos, const void* buffer,
	size_t bufferSize)
{
	off_t devicePos;
	size_t length;
	// Cut like a read, so a write cannot run into the next partition; the caller sees a short
	// count.
	status_t rangeStatus = _DeviceRange(pos, bufferSize, &devicePos, &length);
	if (rangeStatus != STATUS_OK)
		return rangeStatus > 0 ? 0 : rangeStatus;
	// The cache drops what is written, also when the write fails halfway.
	block_cache_written(fFD, devicePos, length);
	ssize_t result = write_pos(fFD, devicePos, buffer, length);
	return result < 0 ? errno : result;
}


int32
Partition::Type() const
{
	struct stat info;
	if (fstat(fFD, &info) != 0)
		return 0;
	return info.st_mode;
}


// Asks the descriptor, which a child shares with its device, so this is the size of the device.
// The bounds of a transfer come from the size field instead.
off_t
Partition::Size() const
{
	struct stat info;
	if (fstat(fFD, &info) != 0)
		return 0;
	return info.st_size;
}


uint32
Partition::BlockSize() const
{
	return block_size;
}


void
Partition::SetParent(Partition* parent)
{
	dprintf("%p Partition::SetParent %p\n", this, parent);
	// Must come before fParent changes, as the old chain is found through it. Depth, child_count
	// and the parent's fChildren are not touched here.
	_UnlinkFromParent();
	fParent = parent;
	_LinkToParent();
}


// Puts the partition at the front of the parent's sibling chain. Unlike fChildren, the chain keeps
// a child that has moved to gPartitions, so the parent can still reach it when it dies.
void
Partition::_LinkToParent()
{
	if (fParent == nullptr)
		return;
	fSiblingLink.previous = nullptr;
	fSiblingLink.next = fParent->fFirstChild;
	if (fParent->fFirstChild != nullptr)
		fParent->fFirstChild->fSiblingLink.previous = this;
	fParent->fFirstChild = this;
}


void
Partition::_UnlinkFromParent()
{
	if (fParent == nullptr)
		return;
	// Without a predecessor this is the head of the chain, and the parent's pointer has to move
	// on.
	if (fSiblingLink.previous != nullptr)
		fSiblingLink.previous->fSiblingLink.next = fSiblingLink.next;
	else
		fParent->fFirstChild = fSiblingLink.next;
	if (fSiblingLink.next != nullptr)
		fSiblingLink.next->fSiblingLink.previous = fSiblingLink.previous;
	fSiblingLink.next = fSiblingLink.previous = nullptr;
	// Makes a second call do nothing, as when the destructor runs after SetParent(nullptr).
	fParent = nullptr;
}


Partition*
Partition::AddChild()
{
	Partition* child = nullptr;
	// Depth is tested first, so a refusal for nesting costs no budget. A unit once taken is not
	// given back, neither when the allocation fails nor when the child is deleted.
	if (fDepth < kMaxPartitionDepth && partition_budget_take())
		child = new(std::nothrow) Partition(fFD);
	if (child == nullptr) {
		dprintf("%p Partition::AddChild %p\n", this, child);
		return nullptr;
	}

	child->SetParent(this);
	child->fDepth = fDepth + 1;
	child->block_size = block_size;
	child_count++;
	fChildren.Add(child);
	dprintf("%p Partition::AddChild %p\n", this, child);
	return child;
}


// Whether `partition` is an element of `list`: at either end (the usual
// case while scanning), else found by walking to the list's end.
static bool
is_in_list(NodeList& list, Partition* partition)
{
	if (list.Head() == partition || list.Tail() == partition)
		return true;
	// Follows the partition's own links to the tail of whatever list holds it; comparing tails
	// then tells one list from another.
	Node* node = partition;
	while (NodeList::GetNext(node) != nullptr)
		node = NodeList::GetNext(node);
	return node == list.Tail() && list.Tail() != nullptr;
}


// Whether the partition can be reached from gPartitions through the lists
// of children, as a search from there would find it.
bool
Partition::_IsListed()
{
	Partition* partition = this;
	// Climbs while the partition is in its parent's fChildren; one that has left it must be in
	// gPartitions itself. A partition at the greatest depth needs kMaxPartitionDepth + 1 rounds,
	// so the bound stops only a broken chain.
	for (int32 level = 0; level <= kMaxPartitionDepth + 1; level++) {
		Partition* parent = partition->fParent;
		if (parent != nullptr && is_in_list(parent->fChildren, partition)) {
			partition = parent;
			continue;
		}
		return is_in_list(gPartitions, partition);
	}
	return false;
}


Partition*
Partition::Lookup(partition_id id, NodeList* list)
{
	// The registry knows a partition from its constructor on, even before it is in a list, hence
	// the second check.
	if (list == nullptr) {
		Partition* partition = partition_registry_find(id);
		return partition != nullptr && partition->_IsListed()
			? partition : nullptr;
	}

	for (Node* node = list->Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		Partition* partition = static_cast<Partition*>(node);
		if (partition->id == id)
			return partition;
		// The list passed is not null, so the recursion stays in this depth-first search and never
		// turns to the registry.
		Partition* child = Lookup(id, &partition->fChildren);
		if (child != nullptr)
			return child;
	}
	return nullptr;
}


status_t
Partition::Mount(Directory** _fileSystem, bool isBootDevice)
{
	// An image boot has no fallback: if the image module fails, the others are not tried.
	if (isBootDevice && booted_from_image()) {
		if (gImageBootFileSystemModule == nullptr)
			return STATUS_ENTRY_NOT_FOUND;
		return _Mount(gImageBootFileSystemModule, _fileSystem);
	}

	// The first module that mounts wins, in table order; unlike in Scan(), no priorities are
	// compared.
	for (int32 i = 0; gFileSystemModules[i] != nullptr; i++) {
		if (_Mount(gFileSystemModules[i], _fileSystem) == STATUS_OK)
			return STATUS_OK;
	}
	return STATUS_ENTRY_NOT_FOUND;
}


status_t
Partition::_Mount(file_system_module_info* module, Directory** _fileSystem)
{
	dprintf("%p Partition::_Mount check for file_system: %s\n", this,
		module->pretty_name);

	Directory* root = nullptr;
	if (module->get_file_system(this, &root) != STATUS_OK || root == nullptr)
		return STATUS_BAD_VALUE;

	if (gRoot != nullptr)
		gRoot->AddVolume(root, this);
	// The reference from get_file_system() goes to the caller, or is dropped if nobody wants it.
	// That happens after AddVolume(), so the root is still held during that call.
	if (_fileSystem != nullptr)
		*_fileSystem = root;
	else
		root->Release();

	fModuleName = module->module_name;
	content_type = module->pretty_name;
	fIsFileSystem = true;
	return STATUS_OK;
}


status_t
Partition::Scan(bool mountFileSystems, bool isBootDevice)
{
	dprintf("%p Partition::Scan()\n", this);
	if (isBootDevice && booted_from_image())
		return STATUS_ENTRY_NOT_FOUND;

	// The most confident partitioning module. Maps nested deeper than the
	// limit are not looked at, so hostile nesting cannot recurse without
	// bound.
	partition_module_info* bestModule = nullptr;
	void* bestCookie = nullptr;
	// Below any valid priority, so that even a map claimed with 0 becomes the first candidate.
	float bestPriority = -1.0f;
	if (fDepth >= kMaxPartitionDepth) {
		dprintf("%p Partition::Scan(): nested too deep, no partition map "
			"looked for\n", this);
	}
	for (int32 i = 0; fDepth < kMaxPartitionDepth
			&& gPartitionModules[i] != nullptr; i++) {
		partition_module_info* module = gPartitionModules[i];
		int fd = open_node(this, O_RDONLY);
		if (fd < 0)
			continue;

		dprintf("check for partitioning_system: %s\n", module->pretty_name);
		void* moduleCookie = nullptr;
		float priority = module->identify_partition(fd, this, &moduleCookie);
		// A negative priority is a refusal, and the cookie is then not freed here.
		if (priority >= 0) {
			dprintf("  priority: %d\n", (int)(priority * 1000));
			// One cookie at most outlives the loop. With priorities 0.4, 0.8 and 0.8, the second
			// module takes the lead and the first one's cookie is freed; the third does not beat
			// it and loses its own cookie at once.
			if (priority <= bestPriority) {
				if (module->free_identify_partition_cookie != nullptr)
					module->free_identify_partition_cookie(this, moduleCookie);
			} else {
				if (bestModule != nullptr
					&& bestModule->free_identify_partition_cookie != nullptr)
					bestModule->free_identify_partition_cookie(this, bestCookie);
				bestModule = module;
				bestCookie = moduleCookie;
				bestPriority = priority;
			}
		}
		close(fd);
	}

	file_system_module_info* bestFileSystem = nullptr;
	float bestFileSystemPriority = -1.0f;
	for (int32 i = 0; gFileSystemModules[i] != nullptr; i++) {
		file_system_module_info* module = gFileSystemModules[i];
		if (module->identify_file_system == nullptr)
			continue;
		float priority = module->identify_file_system(this);
		// Zero is a refusal here, while for a partition map it is a claim.
		if (priority <= 0)
			continue;
		if (priority > bestFileSystemPriority) {
			bestFileSystem = module;
			bestFileSystemPriority = priority;
		}
	}

	// A tie goes to the map, and without a file system the -1 lets any map win. The cookie passes
	// to _ScanWithModule(), which frees it on every path.
	if (bestModule != nullptr && bestPriority >= bestFileSystemPriority)
		return _ScanWithModule(bestModule, bestCookie, mountFileSystems);

	if (bestModule != nullptr
		&& bestModule->free_identify_partition_cookie != nullptr)
		bestModule->free_identify_partition_cookie(this, bestCookie);
	// A file system that is only identified, not mounted, also ends in "not found";
	// add_partitions_for() still keeps such a device, because it is no map.
	if (bestFileSystem != nullptr && mountFileSystems)
		return _Mount(bestFileSystem, nullptr);
	return STATUS_ENTRY_NOT_FOUND;
}


status_t
Partition::_ScanWithModule(partition_module_info* module, void* moduleCookie,
	bool mountFileSystems)
{
	int fd = open_node(this, O_RDONLY);
	if (fd < 0) {
		if (module->free_identify_partition_cookie != nullptr)
			module->free_identify_partition_cookie(this, moduleCookie);
		return fd;
	}

	// The module adds its children through create_child_partition(), which fills fChildren. The
	// cookie is needed no longer than this call.
	status_t scanStatus = module->scan_partition(fd, this, moduleCookie);
	if (module->free_identify_partition_cookie != nullptr)
		module->free_identify_partition_cookie(this, moduleCookie);
	if (scanStatus != STATUS_OK) {
		dprintf("Partitioning module `%s' recognized the partition, but "
			"failed to scan it\n", module->pretty_name);
		// Children of a failed scan would come back with the next one.
		while (Node* child = fChildren.RemoveHead())
			delete static_cast<Partition*>(child);
		// AddChild() counted them, but deleting a child does not count down.
		child_count = 0;
		close(fd);
		return scanStatus;
	}

	fIsPartitioningSystem = true;
	flags |= kPartitionIsPartitioningSystem;
	// Set before the loop, which hands it on to each child.
	content_type = module->pretty_name;

	Node* next;
	for (Node* node = fChildren.Head(); node != nullptr; node = next) {
		// Fetched before the child can move, since its link would then lead into gPartitions.
		next = NodeList::GetNext(node);
		Partition* child = static_cast<Partition*>(node);
		dprintf("%p Partition::Scan(): scan child %p (start = %ld, "
			"size = %ld, parent = %p)!\n", this, child, child->offset,
			child->size, child->Parent());

		child->fParentContentType = content_type;
		child->fParentContentCookie = content_cookie;
		// The result is ignored: a child without known content must not end the scan of its
		// siblings.
		child->Scan(mountFileSystems, false);

		// Without mounting each child is kept, with mounting only a mounted one. The child changes
		// lists but keeps its parent until that is deleted.
		if (!mountFileSystems || child->fIsFileSystem) {
			fChildren.Remove(child);
			gPartitions.Add(child);
		}
	}

	// What is left holds nothing of interest (a child that was itself a
	// map has moved its own children to gPartitions already).
	while (Node* child = fChildren.RemoveHead())
		delete static_cast<Partition*>(child);

	fModuleName = module->module_name;
	// Held open during the children's scans, so nested maps hold one descriptor per level.
	close(fd);
	return STATUS_OK;
}

}	// namespace boot
