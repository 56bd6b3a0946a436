// The text console over the firmware's ConOut and ConIn.
#ifndef EFI_CONSOLE_H
#define EFI_CONSOLE_H

#include <boot/vfs/vfs.h>

// The console node that stdin, stdout and stderr point to.
extern ConsoleNode* gConsoleNode;

status_t console_init();
void console_show_cursor();
void console_hide_cursor();

#endif
