// The loader log shared by the platforms, observed on the host.
#include <gtest/gtest.h>

#include <string>

#include <boot/platform.h>
#include <debug_log.h>
#include <host_platform.h>

extern "C" void quelt_dprintf(const char* format, ...);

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
