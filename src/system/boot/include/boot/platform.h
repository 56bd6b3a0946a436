// The contract between the platform-independent loader and the platform.
// Every hook is a plain function called on the loader's only thread.
#ifndef BOOT_PLATFORM_H
#define BOOT_PLATFORM_H

#include <SupportDefs.h>
#include <boot/stage2.h>

class Node;
class Menu;
class MenuItem;
class BootVolume;
template<typename T> class DoublyLinkedList;
typedef DoublyLinkedList<Node> NodeList;

// Protection bits of a region.
enum {
	kRegionReadable = 0x1,
	kRegionWritable = 0x2,
	kRegionExecutable = 0x4,
	kRegionData = kRegionReadable | kRegionWritable,
	kRegionImage = kRegionReadable | kRegionWritable | kRegionExecutable,
};

// Key codes of console_wait_for_key().
enum {
	kKeyEnter = 0x0d,
	kKeyBackspace = 0x08,
	kKeyEscape = 0x1b,
	kKeyUp = 0x40000000,
	kKeyDown,
	kKeyLeft,
	kKeyRight,
	kKeyPageUp,
	kKeyPageDown,
	kKeyHome,
	kKeyEnd,
};

// boot control
uint32 platform_boot_options();
status_t platform_init_video();
void platform_switch_to_logo();
void platform_switch_to_text_mode();
void platform_load_ucode(BootVolume& volume);
void platform_cleanup_devices();
LOADER_NORETURN void platform_start_kernel();
void platform_exit();

// memory
status_t platform_init_heap(stage2_args* args, void** _base, void** _top);
void platform_release_heap(stage2_args* args, void* base);
status_t platform_allocate_region(void** _address, size_t size,
	uint8 protection, bool exactAddress);
status_t platform_free_region(void* address, size_t size);
status_t platform_bootloader_address_to_kernel_address(void* address,
	uint64* _result);
status_t platform_kernel_address_to_bootloader_address(uint64 address,
	void** _result);

// devices
status_t platform_add_boot_device(stage2_args* args, NodeList* devicesList);
status_t platform_get_boot_partitions(stage2_args* args, Node* bootDevice,
	NodeList* partitions, NodeList* bootPartitions);
status_t platform_add_block_devices(stage2_args* args, NodeList* devicesList);
status_t platform_register_boot_device(Node* device);

// time: microseconds since the machine started (0 until the platform's
// clock is calibrated)
uint64 system_time();

// boot menu and text console
void platform_add_menus(Menu* menu);
void platform_update_menu_item(Menu* menu, MenuItem* item);
void platform_run_menu(Menu* menu);
size_t platform_get_user_input_text(Menu* menu, MenuItem* item, char* buffer,
	size_t bufferSize);
char* platform_debug_get_log_buffer(size_t* _size);

void console_clear_screen();
int32 console_width();
int32 console_height();
void console_set_cursor(int32 x, int32 y);
void console_set_color(int32 foreground, int32 background);
int32 console_wait_for_key();

// the fatal stop: shows the message on the screen and halts for ever
LOADER_NORETURN void panic(const char* format, ...) LOADER_PRINTF(1, 2);

#endif
