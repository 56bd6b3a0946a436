// The text console: one static console node drawing through ConOut.
#include <boot/platform.h>
#include <stdio.h>

#include "console.h"
#include "efi_platform.h"

namespace {

// Characters converted per OutputString call at most; longer pieces are
// passed on in several calls.
const size_t kOutputChunk = 256;


// Passes bytes on to the firmware as 16-bit characters. The size is kept here rather than queried:
// Width() and Height() return 0 until console_init() has called SetSize().
class EFITextConsole : public ConsoleNode {
public:
	EFITextConsole();

	ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize) override;
	ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize) override;

	void ClearScreen() override;
	int32 Width() override;
	int32 Height() override;
	void SetCursor(int32 x, int32 y) override;
	void SetCursorVisible(bool visible) override;
	void SetColors(int32 foreground, int32 background) override;

	void SetSize(int32 width, int32 height);

private:
	int32 fWidth;
	int32 fHeight;
};


// Reads the table on each call, so kSystemTable must be set before any console output.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*
con_out()
{
	return kSystemTable->ConOut;
}


EFITextConsole::EFITextConsole()
	:
	fWidth(0),
	fHeight(0)
{
}


ssize_t
EFITextConsole::ReadAt(void*, off_t, void*, size_t)
{
	// Keys are read with console_wait_for_key().
	return -1;
}


// Collects characters in piece and sends them at a line feed, at a NUL or when kOutputChunk is
// reached. The firmware's status is not looked at: the full bufferSize is returned in any case.
ssize_t
EFITextConsole::WriteAt(void*, off_t, const void* buffer, size_t bufferSize)
{
	const char* text = (const char*)buffer;
	// Room for a piece, the carriage return of a line feed, and the NUL.
	CHAR16 piece[kOutputChunk + 2];
	size_t length = 0;

	for (size_t i = 0; i < bufferSize; i++) {
		char c = text[i];
		bool ends = false;
		if (c == '\n') {
			// At most 255 characters are waiting here, since 256 are sent at once. With these two
			// and the NUL that makes 258, exactly the size of piece.
			piece[length++] = u'\r';
			piece[length++] = u'\n';
			ends = true;
		} else if (c == '\0') {
			// A NUL would end the firmware's string early, so it is dropped and only the text
			// before it is sent.
			ends = true;
		} else {
			// Without the uint8 step a signed char would be sign-extended: byte 0xe9 would become
			// 0xffe9 instead of 0x00e9.
			piece[length++] = (CHAR16)(uint8)c;
			ends = length >= kOutputChunk;
		}

		if (ends && length > 0) {
			piece[length] = 0;
			con_out()->OutputString(con_out(), piece);
			length = 0;
		}
	}

	if (length > 0) {
		piece[length] = 0;
		con_out()->OutputString(con_out(), piece);
	}
	return bufferSize;
}


void
EFITextConsole::ClearScreen()
{
	con_out()->ClearScreen(con_out());
}


int32
EFITextConsole::Width()
{
	return fWidth;
}


int32
EFITextConsole::Height()
{
	return fHeight;
}


void
EFITextConsole::SetCursor(int32 x, int32 y)
{
	con_out()->SetCursorPosition(con_out(), x, y);
}


void
EFITextConsole::SetCursorVisible(bool visible)
{
	con_out()->EnableCursor(con_out(), visible);
}


void
EFITextConsole::SetColors(int32 foreground, int32 background)
{
	// Foreground goes into the low four bits, background into the next four: 15 on 1 gives 0x1f.
	con_out()->SetAttribute(con_out(),
		(foreground & 0x0f) | ((background * 16) & 0xf0));
}


void
EFITextConsole::SetSize(int32 width, int32 height)
{
	fWidth = width;
	fHeight = height;
}


// Built first of all static objects: it is the first initialiser.
EFITextConsole sConsole __attribute__((init_priority(101)));
// The mode console_init() chose, kept so that platform_switch_to_text_mode() can set it again.
uint32 sScreenMode;

}	// namespace


ConsoleNode* gConsoleNode;


status_t
console_init()
{
	// Must come first: the console_* functions called below go through this pointer.
	gConsoleNode = &sConsole;

	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = con_out();
	// The last mode that answers with a non-empty size wins. If mode 1 fails and modes 0 and 2
	// answer, mode 2 and its size are kept.
	for (int32 mode = 0; mode < out->Mode->MaxMode; mode++) {
		UINTN columns;
		UINTN rows;
		if (out->QueryMode(out, mode, &columns, &rows) != EFI_SUCCESS
			|| columns * rows == 0)
			continue;
		sConsole.SetSize(columns, rows);
		sScreenMode = mode;
	}

	out->SetMode(out, sScreenMode);
	console_hide_cursor();
	console_clear_screen();

	stdin = gConsoleNode;
	stdout = gConsoleNode;
	stderr = gConsoleNode;
	return STATUS_OK;
}


void
platform_switch_to_text_mode()
{
	con_out()->Reset(con_out(), false);
	// Sets the chosen mode again after the reset, so that the screen matches the size the node
	// reports.
	con_out()->SetMode(con_out(), sScreenMode);
}


void
console_clear_screen()
{
	gConsoleNode->ClearScreen();
}


int32
console_width()
{
	return gConsoleNode->Width();
}


int32
console_height()
{
	return gConsoleNode->Height();
}


void
console_set_cursor(int32 x, int32 y)
{
	gConsoleNode->SetCursor(x, y);
}


void
console_show_cursor()
{
	gConsoleNode->SetCursorVisible(true);
}


void
console_hide_cursor()
{
	gConsoleNode->SetCursorVisible(false);
}


void
console_set_color(int32 foreground, int32 background)
{
	gConsoleNode->SetColors(foreground, background);
}
