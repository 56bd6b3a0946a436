// The modules the loader tries, in order of trial: the order breaks ties
// between equal confidences. File systems join their table as they land.
#include <boot/partitions/partitions.h>

static partition_module_info* const sPartitionModules[] = {
	&gEFIPartitionModule,
	&gIntelPartitionMapModule,
	&gIntelExtendedPartitionModule,
	nullptr
};

static file_system_module_info* const sFileSystemModules[] = {
	&gYFSFileSystemModule,
	nullptr
};

partition_module_info* const* gPartitionModules = sPartitionModules;
file_system_module_info* const* gFileSystemModules = sFileSystemModules;

// The tar module, once it exists.
file_system_module_info* gImageBootFileSystemModule = nullptr;
