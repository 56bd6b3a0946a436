// The kernel image record the hand-off starts.
#ifndef EFI_KERNEL_IMAGE_H
#define EFI_KERNEL_IMAGE_H

struct preloaded_elf64_image;

// The kernel's record, checked: a 64-bit image whose entry point lies in
// its text region. Anything else stops the boot while the loader can
// still say why.
preloaded_elf64_image* kernel_image_to_start();

#endif
