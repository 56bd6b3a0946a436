// The host console: a console node whose output is captured (and echoed to
// the host's standard output on request). Keyboard input is scripted as
// "no key": the menu is not interactive on the host.
#include <boot/platform.h>
#include <boot/vfs/vfs.h>
#include <stdio.h>

#include "host_platform.h"
#include "output.h"
#include "os/host_os.h"

namespace {

class HostConsole : public ConsoleNode {
public:
	ssize_t ReadAt(void*, off_t, void*, size_t) override { return -1; }

	ssize_t WriteAt(void*, off_t, const void* buffer, size_t size) override
	{
		gHostConsoleOutput.Append((const char*)buffer, size);
		if (gHostConsoleEcho)
			host_os_write(1, (const char*)buffer, size);
		return size;
	}

	void ClearScreen() override {}
	int32 Width() override { return 80; }
	int32 Height() override { return 25; }
	void SetCursor(int32, int32) override {}
	void SetCursorVisible(bool) override {}
	void SetColors(int32, int32) override {}
};

HostConsole sConsole;

}	// namespace


void
host_platform_init_console()
{
	stdin = &sConsole;
	stdout = &sConsole;
	stderr = &sConsole;
}


void
host_platform_set_console_echo(bool echo)
{
	gHostConsoleEcho = echo;
}


const char*
host_platform_console_text(size_t* _length)
{
	return gHostConsoleOutput.Text(_length);
}


void console_clear_screen() { sConsole.ClearScreen(); }
int32 console_width() { return sConsole.Width(); }
int32 console_height() { return sConsole.Height(); }
void console_set_cursor(int32 x, int32 y) { sConsole.SetCursor(x, y); }
void console_set_color(int32 foreground, int32 background)
	{ sConsole.SetColors(foreground, background); }
int32 console_wait_for_key() { return kKeyEscape; }
