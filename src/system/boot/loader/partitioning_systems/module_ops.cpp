/*
 * Keeps no state, so start and stop have nothing to do.
 */
#include "module_ops.h"

#include <support/status.h>


status_t
partition_module_std_ops(int32 op, ...)
{
	switch (op) {
		case kModuleInit:
		case kModuleUninit:
			return STATUS_OK;
		default:
			return STATUS_ERROR;
	}
}
