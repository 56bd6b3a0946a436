// Rewriting the pointers the kernel reads from loader addresses to kernel
// addresses, at the hand-off. A pointer that lies in no region stops the
// boot: the kernel must never be handed a loader address.
#ifndef EFI_KERNEL_ARGS_CONVERSION_H
#define EFI_KERNEL_ARGS_CONVERSION_H

#include <SupportDefs.h>

struct preloaded_image;

// The kernel address of a loader address; null gives 0. `what` names the
// field in the panic message.
uint64 kernel_address_of(const void* address, const char* what);

template<typename T>
static inline T*
to_kernel_pointer(T* address, const char* what)
{
	return (T*)(addr_t)kernel_address_of(address, what);
}

// Converts every pointer field of the record, by its image class.
void convert_preloaded_image(preloaded_image* image);

// The record's own pointers to the boot volume, display, log and splash.
void convert_kernel_args_buffers();
// The kernel image record, the module list and every record in it.
void convert_kernel_args_images();
// The settings list, each record's link and its text.
void convert_kernel_args_settings();

#endif
