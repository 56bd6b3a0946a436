// Screen output through the standard streams.
#include "vfs_fixture.h"

#include <stdarg.h>

#include <string>
#include <quelt_names.h>

namespace {

// Sends text through the printf family, puts and putchar, and compares it with what the host
// console received. SetUp starts the console and clears its output after the loader is up, so each
// test sees only its own text.
class StdioTest : public test::VfsTest {
protected:
	void SetUp() override
	{
		test::VfsTest::SetUp();
		host_platform_init_console();
		host_platform_clear_output();
	}

	std::string Console() { return host_platform_console_text(nullptr); }

	static int VPrintf(const char* format, ...)
	{
		va_list args;
		va_start(args, format);
		int result = quelt_vprintf(format, args);
		va_end(args);
		return result;
	}
};


TEST_F(StdioTest, PrintfWritesToStandardOutput)
{
	EXPECT_EQ(quelt_printf("%d-%s", 42, "x"), 4);
	EXPECT_EQ(Console(), "42-x");
	EXPECT_EQ(quelt_printf("%s", ""), 0);
	EXPECT_EQ(Console(), "42-x");
}


TEST_F(StdioTest, LongTextIsCutTo511Characters)
{
	std::string text(600, 'x');
	EXPECT_EQ(VPrintf("%s", text.c_str()), 511);
	EXPECT_EQ(Console(), std::string(511, 'x'));
}


TEST_F(StdioTest, PutsAndPutchar)
{
	EXPECT_EQ(quelt_puts("line"), 4);
	EXPECT_EQ(quelt_putchar('A'), 'A');
	// Returned as a sign-extended char.
	EXPECT_EQ(quelt_putchar(0x1e9), (int)(signed char)0xe9);
	// The console holds the newline that quelt_puts added, though its result of 4 did not count
	// it.
	EXPECT_EQ(Console(), "line\nA\xe9");
}


TEST_F(StdioTest, NothingIsWrittenWithoutStandardOutput)
{
	// Kept so that it can be put back; the stream is a global that outlives this step.
	ConsoleNode* saved = quelt_stdout;
	quelt_stdout = nullptr;
	EXPECT_EQ(quelt_puts("x"), STATUS_FILE_ERROR);
	EXPECT_EQ(quelt_putchar('x'), STATUS_FILE_ERROR);
	// Unlike the two calls above, this one returns 0 and not an error.
	EXPECT_EQ(quelt_printf("abc"), 0);
	quelt_stdout = saved;
	EXPECT_EQ(Console(), "");
	EXPECT_NE(quelt_stdin, nullptr);
	EXPECT_NE(quelt_stderr, nullptr);
}

}	// namespace
