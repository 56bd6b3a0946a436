// Partitions and the module records through which the scanner calls the
// partitioning systems and the file systems.
//
// Every device is wrapped in a whole-device boot::Partition; scanning asks
// each module how sure it is that it recognises the partition, and the most
// confident one wins: a partitioning module creates children (scanned in
// turn), a file-system module mounts the partition into gRoot.
#ifndef BOOT_PARTITIONS_H
#define BOOT_PARTITIONS_H

#include <SupportDefs.h>
#include <boot/vfs/vfs.h>

typedef int32 partition_id;

// partition_data.status
enum {
	kPartitionValid = 0,
};

// partition_data.flags
enum {
	kPartitionIsPartitioningSystem = 0x04,
};

// Geometry and content of one partition, shared with the partitioning
// modules. Zeroed at creation. The strings name, content_name, type,
// parameters and content_parameters are heap copies owned by the partition
// (freed when it is deleted); content_type points at the claiming module's
// pretty name. The scanner never frees cookie or content_cookie: a map's
// content object stays valid for its children until the hand-off.
struct partition_data {
	partition_id id;
	off_t offset;			// absolute byte offset on the device
	off_t size;
	off_t content_size;
	uint32 block_size;
	int32 child_count;
	int32 index;
	uint32 status;
	uint32 flags;
	int32 volume;
	void* mount_cookie;
	char* name;
	char* content_name;
	char* type;
	const char* content_type;
	char* parameters;
	char* content_parameters;
	void* cookie;			// module value per child
	void* content_cookie;	// module object describing the content
};

struct file_system_module_info;
struct partition_module_info;

namespace boot {

class Partition : public Node, public partition_data {
public:
	// Reads through dup(fd); the destructor closes that reference. Children
	// still in Children() are deleted with their parent.
	explicit Partition(int fd);
	virtual ~Partition();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual uint32 BlockSize() const;

	status_t Mount(Directory** _fileSystem = nullptr,
		bool isBootDevice = false);
	status_t Scan(bool mountFileSystems, bool isBootDevice = false);

	// Depth-first search by id through `list` (gPartitions when null) and
	// the children of every partition in it. Without a list the partition
	// is found by id and only its place in the lists is checked, which
	// costs constant time for the partitions being scanned.
	static Partition* Lookup(partition_id id, NodeList* list = nullptr);

	void SetParent(Partition* parent);
	Partition* Parent() const { return fParent; }

	Partition* AddChild();
	NodeList& Children() { return fChildren; }

	int FD() const { return fFD; }
	bool IsFileSystem() const { return fIsFileSystem; }
	bool IsPartitioningSystem() const { return fIsPartitioningSystem; }
	const char* ModuleName() const { return fModuleName; }

	// Content type and content cookie of the parent as its scan left them
	// (null for a whole device). Unlike Parent() they stay valid after the
	// parent was deleted, which the boot partition rule relies on: the
	// whole-device partition of a map is discarded after the boot scan.
	const char* ParentContentType() const { return fParentContentType; }
	void* ParentContentCookie() const { return fParentContentCookie; }

	// Nesting depth: 0 for a whole device.
	int32 Depth() const { return fDepth; }

	// Links of the parent's chain of children and of the id registry.
	struct Link {
		Partition* next = nullptr;
		Partition* previous = nullptr;
	};
	Link& RegistryLink() { return fRegistryLink; }

private:
	bool _IsListed();
	void _LinkToParent();
	void _UnlinkFromParent();
	status_t _DeviceRange(off_t pos, size_t bufferSize, off_t* _devicePos,
		size_t* _length) const;
	status_t _Mount(file_system_module_info* module,
		Directory** _fileSystem);
	status_t _ScanWithModule(partition_module_info* module,
		void* cookie, bool mountFileSystems);

	int fFD;
	NodeList fChildren;
	Partition* fParent;
	bool fIsFileSystem;
	bool fIsPartitioningSystem;
	const char* fModuleName;
	const char* fParentContentType;
	void* fParentContentCookie;
	int32 fDepth;
	// Every partition whose fParent is this one, wherever it is listed, so
	// that deleting a partition costs only its own children.
	Partition* fFirstChild;
	Link fSiblingLink;
	Link fRegistryLink;
};

}	// namespace boot

// Deepest nesting of partition maps that is scanned (a whole device is
// depth 0); deeper maps on a hostile disk are not scanned for children.
static const int32 kMaxPartitionDepth = 8;

// Child partitions one boot creates at most: nested maps on a hostile disk
// could otherwise multiply into millions. vfs_init() starts a new budget
// and a new index by id (partitions of an earlier boot are not found).
static const int32 kMaxPartitionsPerBoot = 4096;
void reset_partition_budget();

struct file_system_module_info {
	const char* module_name;
	const char* pretty_name;
	// Confidence that the partition holds this file system; 0 or less: no.
	// May be null (never chosen by a scan).
	float (*identify_file_system)(boot::Partition* partition);
	// Mounts the partition; the root comes with a reference for the caller.
	status_t (*get_file_system)(boot::Partition* partition, Directory** _root);
};

struct partition_module_info {
	const char* module_name;
	uint32 flags;
	status_t (*std_ops)(int32 op, ...);		// not called by the loader
	const char* short_name;
	const char* pretty_name;
	uint32 capabilities;

	// Below 0: not recognised. A cookie may be handed to scan_partition.
	float (*identify_partition)(int fd, partition_data* partition,
		void** _cookie);
	status_t (*scan_partition)(int fd, partition_data* partition,
		void* cookie);
	void (*free_identify_partition_cookie)(partition_data* partition,
		void* cookie);
	void (*free_partition_cookie)(partition_data* partition);
	void (*free_partition_content_cookie)(partition_data* partition);

	// Editing operations, all empty in the loader.
	void* editing[24];
};

// The modules the loader carries (each defined by its module's sources).
extern partition_module_info gEFIPartitionModule;
extern partition_module_info gIntelPartitionMapModule;
extern partition_module_info gIntelExtendedPartitionModule;
extern file_system_module_info gYFSFileSystemModule;
extern file_system_module_info gFATFileSystemModule;
extern file_system_module_info gTarFileSystemModule;

// The module tables in order of trial (the order also breaks ties), each
// ended by null (defined in partition_modules.cpp; tests may point them at
// their own tables). gImageBootFileSystemModule is the only module tried
// for a device booted from an image (the tar module), null while absent.
extern partition_module_info* const* gPartitionModules;
extern file_system_module_info* const* gFileSystemModules;
extern file_system_module_info* gImageBootFileSystemModule;

// Every partition that stays of interest after the scans, and the device
// nodes the platform reported.
extern NodeList gPartitions;
extern NodeList gBootDevices;

status_t add_partitions_for(Node* device, bool mountFileSystems,
	bool isBootDevice = false);
// The whole-device partition for the device open on fd, appended to
// gPartitions, not scanned yet (the first step of add_partitions_for();
// tools that show the whole tree scan it themselves and keep it).
boot::Partition* create_device_partition(int fd);
status_t add_partitions_for(int fd, bool mountFileSystems,
	bool isBootDevice = false);

// Callbacks of the partitioning modules, by partition id.
partition_data* create_child_partition(partition_id parentID, int32 index,
	off_t offset, off_t size, partition_id childID);
partition_data* get_child_partition(partition_id id, int32 index);
partition_data* get_parent_partition(partition_id id);
// Whether the partition covers a whole device rather than being a child
// that a map's scan created. Unlike asking get_parent_partition(), the
// answer stays the same after the parent was deleted (the boot search
// discards the whole-device partition of a map). False for an unknown id.
bool is_whole_device_partition(partition_id id);

#endif
