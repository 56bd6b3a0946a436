// The loader log shared by the platforms, observed on the host.
#include <gtest/gtest.h>

#include <string>

#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <debug_log.h>
#include <host_platform.h>
#include <quelt_names.h>


namespace {

std::string
log_buffer_text()
{
	size_t size = 0;
	const char* buffer = platform_debug_get_log_buffer(&size);
	EXPECT_EQ(size, (size_t)kDebugLogBufferSize);
	return std::string(buffer, strnlen(buffer, size));
}

}	// namespace


TEST(DebugLog, MessageThatFillsTheBufferIsKeptOneMoreIsNot)
{
	std::string first(kDebugLogBufferSize - 600, 'a');
	for (size_t i = 0; i < first.size(); i += 500)
		quelt_dprintf("%s", first.substr(i, 500).c_str());
	size_t used = log_buffer_text().size();
	ASSERT_EQ(used, first.size());

	// 600 bytes are left: a 511-byte message fits, then 89 bytes are left.
	quelt_dprintf("%s", std::string(511, 'b').c_str());
	quelt_dprintf("%s", std::string(90, 'c').c_str());
	quelt_dprintf("%s", std::string(89, 'd').c_str());
	std::string text = log_buffer_text();
	EXPECT_EQ(text.size(), (size_t)kDebugLogBufferSize);
	EXPECT_EQ(text.find('c'), std::string::npos);
	EXPECT_EQ(text.substr(text.size() - 89), std::string(89, 'd'));

	// Full now, but every message still reaches the platform's output.
	size_t length;
	std::string captured = host_platform_log_text(&length);
	EXPECT_NE(captured.find(std::string(90, 'c')), std::string::npos);
}


TEST(DebugLog, LongMessageIsCutTo511Bytes)
{
	quelt_dprintf("%s", std::string(600, 'x').c_str());
	EXPECT_EQ(log_buffer_text(), std::string(511, 'x'));
}


TEST(DebugLog, EmptyMessageIsNotLogged)
{
	quelt_dprintf("%s", "");
	EXPECT_EQ(log_buffer_text(), "");
}


TEST(DebugLog, CleanupCopiesUsedPartAndClearsKeepSyslog)
{
	stage2_args args = {};
	ASSERT_EQ(heap_init(&args), 0);
	quelt_dprintf("first %d\n", 1);
	quelt_dprintf("second\n");
	// The debug menu's "Enable debug syslog" does not reach the kernel.
	gKernelArgs.keep_debug_syslog = 1;

	debug_cleanup();

	EXPECT_EQ(gKernelArgs.keep_debug_syslog, 0);
	const std::string kText = "first 1\nsecond\n";
	ASSERT_EQ(gKernelArgs.debug_output_size, kText.size());
	ASSERT_NE(gKernelArgs.debug_output, nullptr);
	EXPECT_EQ(std::string((const char*)gKernelArgs.debug_output,
		gKernelArgs.debug_output_size), kText);
	// The copy lives in kernel-args memory, which the kernel will see.
	uint64 kernelAddress = 0;
	EXPECT_EQ(platform_bootloader_address_to_kernel_address(
		gKernelArgs.debug_output, &kernelAddress), 0);
}
