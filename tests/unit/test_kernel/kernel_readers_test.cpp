// The test kernel's readers of the boot volume message and of its
// expectations, run on the host over records that the loader's own code
// writes: a message built by KMessage and a kernel_args settings list.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <boot/kernel_args.h>
#include <boot/memory/heap.h>
#include <boot/message/KMessage.h>
#include <boot/stage2.h>
#include <support/status.h>

extern "C" {
#include "../../kernel/boot_message.h"
#include "../../kernel/expectations.h"
}

using YPrivate::KMessage;

// What the readers need of the kernel's little runtime and report.
static std::string sReason;

extern "C" {

// This and the next two functions have C linkage, since the kernel headers are included inside an
// extern "C" block.
size_t
k_strnlen(const char* text, size_t limit)
{
	return strnlen(text, limit);
}


// Returns 1 for equal strings, the reverse of strcmp's 0.
int
k_streq(const char* a, const char* b)
{
	return strcmp(a, b) == 0;
}


// Keeps the formatted reason in sReason, cut to 255 characters, where it replaces the previous
// one. The result 0 is also what the tests expect from a failed validate_message().
int
check_fail(const char* format, ...)
{
	char text[256];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	sReason = text;
	return 0;
}

}	// extern "C"

namespace {

class KernelReadersTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// KMessage is used only after the heap has been set up. A failure here keeps the test body
		// from running.
		ASSERT_EQ(heap_init(&fArgs), 0);
		// The reason is static and would otherwise carry over from the test before.
		sReason.clear();
	}

	// The fields register_boot_file_system and the platform write.
	std::vector<uint8_t> BootVolumeMessage()
	{
		KMessage message;
		int64 offset = 68157440;
		int32 method = 0;
		uint8_t identifier[79] = {};
		uint64_t diskSize = 85983232;
		// The disk size sits at byte 11, an unaligned place, so it is written and later read back
		// with memcpy.
		memcpy(identifier + 11, &diskSize, 8);
		// These checks are EXPECT rather than ASSERT because a fatal assertion can only be used in
		// a function that returns void.
		EXPECT_EQ(message.SetData("partition offset", kTypeInt64, &offset,
			sizeof(offset)), STATUS_OK);
		EXPECT_EQ(message.SetData("boot method", kTypeInt32, &method,
			sizeof(method)), STATUS_OK);
		EXPECT_EQ(message.SetData("disk identifier", kTypeRaw, identifier,
			sizeof(identifier)), STATUS_OK);
		const uint8_t* buffer = (const uint8_t*)message.Buffer();
		// Copies the bytes out before the local message is destroyed, and gives each test a buffer
		// it may damage.
		return std::vector<uint8_t>(buffer, buffer + message.ContentSize());
	}

	stage2_args fArgs = {};
};


// Goes through memcpy so that any offset works regardless of alignment. The value is in host byte
// order.
uint32_t
read32(const std::vector<uint8_t>& bytes, size_t offset)
{
	uint32_t value;
	memcpy(&value, &bytes[offset], 4);
	return value;
}


void
write32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
	memcpy(&bytes[offset], &value, 4);
}

}	// namespace


TEST_F(KernelReadersTest, ReadsTheLoadersBootVolumeMessage)
{
	std::vector<uint8_t> message = BootVolumeMessage();
	// Validation comes first because find_message_field() is given no size and so cannot check the
	// bounds of the buffer itself.
	ASSERT_EQ(validate_message(message.data(), message.size()), 1)
		<< sReason;

	message_field field;
	ASSERT_EQ(find_message_field(message.data(), "partition offset", &field),
		1);
	EXPECT_EQ(field.type, TYPE_INT64);
	EXPECT_EQ(field.element_size, 8);
	EXPECT_EQ(field.count, 1);
	int64_t offset;
	memcpy(&offset, field.data, 8);
	EXPECT_EQ(offset, 68157440);

	ASSERT_EQ(find_message_field(message.data(), "disk identifier", &field),
		1);
	EXPECT_EQ(field.type, TYPE_RAW);
	EXPECT_EQ(field.element_size, 79);
	uint64_t diskSize;
	memcpy(&diskSize, field.data + 11, 8);
	EXPECT_EQ(diskSize, 85983232u);
	// A name that was never set gives 0, not a failure of the message.
	EXPECT_EQ(find_message_field(message.data(), "packaged", &field), 0);
}


TEST_F(KernelReadersTest, RefusesMalformedMessages)
{
	const std::vector<uint8_t> good = BootVolumeMessage();
	// Where the first field starts. The cases write its element count at +8, its size at +12 and
	// its 16-bit header size at +16. As a constant it can be used in the lambdas without a
	// capture, which they need to convert to the plain function pointer in Case.
	const uint32_t first = 28;
	struct Case {
		const char* name;
		void (*damage)(std::vector<uint8_t>& bytes);
		uint32_t size;		// 0: the message's own size
		const char* reason;
	};
	const Case cases[] = {
		{ "wrong magic",
			[](std::vector<uint8_t>& b) { b[0] ^= 1; }, 0,
			"no message header" },
		{ "size differs from the given one",
			[](std::vector<uint8_t>& b) { write32(b, 4, read32(b, 4) - 4); },
			0, "message size" },
		{ "field runs past the end",
			[](std::vector<uint8_t>& b) { write32(b, first + 12, 4000); }, 0,
			"malformed" },
		{ "field header larger than the field",
			[](std::vector<uint8_t>& b) {
				uint16_t size = 200;
				memcpy(&b[first + 16], &size, 2);
			}, 0, "malformed" },
		{ "name without its NUL",
			[](std::vector<uint8_t>& b) {
				// A header of 20 bytes leaves at most two bytes behind the header size, too few
				// for a name such as "partition offset" and its NUL.
				uint16_t size = 20;
				memcpy(&b[first + 16], &size, 2);
			}, 0, "malformed" },
		{ "elements beyond the field",
			[](std::vector<uint8_t>& b) { write32(b, first + 8, 1000); }, 0,
			"holds more" },
		{ "cut inside a field header", nullptr, first + 10, "cut off" },
	};
	for (const Case& testCase : cases) {
		// Each case damages a fresh copy, so the cases do not add up.
		std::vector<uint8_t> bytes = good;
		if (testCase.damage != nullptr)
			testCase.damage(bytes);
		uint32_t size = testCase.size != 0 ? testCase.size : good.size();
		// The size stored at offset 4 has to agree with the shortened one, here 28 + 10 = 38.
		// Otherwise the message would be refused for its size before the cut field is reached.
		if (testCase.size != 0)
			write32(bytes, 4, size);
		sReason.clear();
		EXPECT_EQ(validate_message(bytes.data(), size), 0) << testCase.name;
		// Checking the reason as well keeps a case from passing because the message was refused
		// for some other fault.
		EXPECT_NE(sReason.find(testCase.reason), std::string::npos)
			<< testCase.name << ": " << sReason;
	}
}


TEST_F(KernelReadersTest, ReadsExpectationsFromTheNewestKernelSettings)
{
	static char older[] = "expect_cpus 8\n";
	static char text[] =
		"load_symbols true   # the loader's own key\n"
		"expect_cpus 4\n"
		"expect_memory_end 0x200000000\n"
		"expect_module boot_module_a 0x351b551f\n"
		"expect_module boot_module_b 0x8dd4080\n"
		"expect_settings kernel vesa\n"
		"expect_ucode_size 3000\n"
		"# expect_hpet 1\n"
		"expect_disk_size\n";
	// The list runs newest, vesa, oldFile. Two files are called "kernel", and the one nearer the
	// head has to win: 4 CPUs, not 8.
	driver_settings_file oldFile = {};
	strcpy(oldFile.name, "kernel");
	oldFile.text = older;
	oldFile.text_size = strlen(older);
	driver_settings_file vesa = {};
	strcpy(vesa.name, "vesa");
	// The same text under another name, which must not be read as kernel settings.
	vesa.text = older;
	vesa.text_size = strlen(older);
	vesa.next = &oldFile;
	driver_settings_file newest = {};
	strcpy(newest.name, "kernel");
	newest.text = text;
	newest.text_size = strlen(text);
	newest.next = &vesa;

	kernel_args args = {};
	args.driver_settings_files = &newest;
	// Left uninitialized on purpose of the call: read_expectations() has to set every member that
	// is checked below.
	expectations expected;
	read_expectations(&args, &expected);

	EXPECT_EQ(expected.found, 1);
	EXPECT_EQ(expected.cpus.present, 1);
	EXPECT_EQ(expected.cpus.value, 4u);
	// This value needs 34 bits, so it also shows that numbers are not cut to 32.
	EXPECT_EQ(expected.memory_end.value, 0x200000000u);
	EXPECT_EQ(expected.ucode_size.value, 3000u);
	ASSERT_EQ(expected.module_count, 2u);
	EXPECT_STREQ(expected.modules[0].name, "boot_module_a");
	EXPECT_EQ(expected.modules[0].checksum, 0x351b551fu);
	EXPECT_EQ(expected.modules[1].checksum, 0x8dd4080u);
	// One expect_settings line names two files, and each becomes an entry of its own.
	ASSERT_EQ(expected.settings_count, 2u);
	EXPECT_STREQ(expected.settings[1], "vesa");
	// commented out, or without a value: not expected
	EXPECT_EQ(expected.hpet.present, 0);
	EXPECT_EQ(expected.disk_size.present, 0);
	// The text has just expect_memory_end, which must not count as an expectation for memory too.
	EXPECT_EQ(expected.memory.present, 0);
}


TEST_F(KernelReadersTest, NoKernelSettingsExpectNothing)
{
	kernel_args args = {};
	expectations expected;
	// The settings list is null here, and the result still has to be filled in, since expected
	// starts uninitialized.
	read_expectations(&args, &expected);
	EXPECT_EQ(expected.found, 0);
	EXPECT_EQ(expected.cpus.present, 0);
	EXPECT_EQ(expected.modules_present, 0);
}
