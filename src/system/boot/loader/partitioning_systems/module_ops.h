// The start/stop operation shared by the partitioning modules. The loader
// never calls it; it exists so that the module records are complete.
#ifndef PARTITIONING_SYSTEMS_MODULE_OPS_H
#define PARTITIONING_SYSTEMS_MODULE_OPS_H

#include <SupportDefs.h>

enum {
	kModuleInit = 1,
	kModuleUninit = 2,
};

// STATUS_OK for init and uninit, STATUS_ERROR for anything else.
status_t partition_module_std_ops(int32 op, ...);

#endif
