// A loader panic inside bootfs ends the process with the panic's message
// and exit status 1, not with abort() and nothing said.
#include <gtest/gtest.h>

#include <boot/platform.h>

#include "bootfs.h"
#include "panic_report.h"

TEST(PanicReportDeathTest, PanicEndsWithItsMessageAndStatusOne)
{
	EXPECT_EXIT({
			install_panic_report(stdout, stderr);
			panic("kernel_args max range too low!\n");
		}, testing::ExitedWithCode(kExitFailure),
		"^bootfs: loader panic: kernel_args max range too low!\n$");
}

TEST(PanicReportDeathTest, BootfsMainReportsAPanicOfTheLoader)
{
	// An image that cannot be opened fails before the loader runs; the
	// handler is installed only once the loader starts.
	std::vector<std::string> arguments = {"-d", "/nonexistent.img", "parts"};
	EXPECT_EXIT({
			bootfs_main(arguments, stdout, stderr);
			panic("halted: %d\n", 7);
		}, testing::ExitedWithCode(kExitFailure),
		"bootfs: loader panic: halted: 7\n$");
}
