// The settings records handed to the kernel, the volume's settings files,
// the 4 GiB limit and the safe-mode questions.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <boot/settings/boot_settings.h>
#include <boot/settings/driver_settings.h>
#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <host_platform.h>
#include <support/status.h>

#include "helpers/memory_volume.h"

namespace {

// Checks the list of settings records at gKernelArgs.driver_settings_files: how safe-mode text,
// boot arguments and the files of a volume get into it, and what the loader reads back out of it.
// records() copies the list from its head into plain strings, so the expected order shows that new
// records go in front. The base fixture sets up the heap and clears the log before each test. The
// derived ones add a volume in memory, a set of physical memory ranges, or a kernel record linked
// in by hand.
struct Record {
	std::string name;
	std::string text;
};

std::vector<Record>
records()
{
	std::vector<Record> result;
	for (const driver_settings_file* file = gKernelArgs.driver_settings_files;
			file != nullptr; file = file->next) {
		// packed record: copy the fields out before comparing
		const char* text = file->text;
		uint32 size = file->text_size;
		// The text has to be terminated, and text_size must not count the terminator.
		EXPECT_EQ(strlen(text), size);
		result.push_back({ file->name, std::string(text, size) });
	}
	return result;
}


std::string
log_text()
{
	return host_platform_log_text(nullptr);
}


class BootSettingsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		// Cleared so that log_text() returns only what the test itself caused.
		host_platform_clear_output();
	}

	stage2_args fArgs = {};
};


TEST_F(BootSettingsTest, SafeModeTextBecomesARecord)
{
	// Null and empty text count as success but leave no record behind.
	EXPECT_EQ(add_safe_mode_settings(nullptr), STATUS_OK);
	EXPECT_EQ(add_safe_mode_settings(""), STATUS_OK);
	EXPECT_EQ(gKernelArgs.driver_settings_files, nullptr);

	EXPECT_EQ(add_safe_mode_settings("disable_smp true"), STATUS_OK);
	EXPECT_EQ(add_safe_mode_settings("4gb_memory_limit on"), STATUS_OK);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].name, "/safemode/");
	EXPECT_EQ(list[0].text, "4gb_memory_limit on");
	EXPECT_EQ(list[1].text, "disable_smp true");
}


TEST_F(BootSettingsTest, RecordsAreClearedBeforeUse)
{
	// Leave garbage in kernel-args memory where the record will be carved.
	void* dirty = kernel_args_malloc(512, 1);
	ASSERT_NE(dirty, nullptr);
	memset(dirty, 0xa5, 512);
	// Freed again so that the next allocation can be carved from the dirty memory. A next pointer
	// left uncleared would then hold the 0xa5 pattern, and a walk over the list would follow it.
	kernel_args_free(dirty);

	ASSERT_EQ(add_safe_mode_settings("x"), STATUS_OK);
	const driver_settings_file* file = gKernelArgs.driver_settings_files;
	ASSERT_NE(file, nullptr);
	const driver_settings_file* next = file->next;
	EXPECT_EQ(next, nullptr);
	// The name has 10 characters, so each byte from index 10 on, the terminator included, must be
	// 0.
	size_t used = strlen("/safemode/");
	for (size_t i = used; i < sizeof(file->name); i++)
		EXPECT_EQ(file->name[i], 0) << "name byte " << i;
}


TEST_F(BootSettingsTest, BootArgumentsBecomeSafeModeRecords)
{
	// The empty string is skipped, while the null pointer ends the walk: "after" is not recorded
	// although the count of 5 covers it.
	const char* arguments[] = { "first 1", "", "second 2", nullptr, "after" };
	stage2_args args = {};
	args.arguments = arguments;
	args.argument_count = 5;
	EXPECT_EQ(add_stage2_driver_settings(&args), STATUS_OK);

	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].text, "second 2");
	EXPECT_EQ(list[1].text, "first 1");

	// A zero count, a null array and null arguments each succeed and add nothing, so the two
	// earlier records remain the only ones.
	args.argument_count = 0;
	EXPECT_EQ(add_stage2_driver_settings(&args), STATUS_OK);
	args.arguments = nullptr;
	args.argument_count = 3;
	EXPECT_EQ(add_stage2_driver_settings(&args), STATUS_OK);
	EXPECT_EQ(add_stage2_driver_settings(nullptr), STATUS_OK);
	EXPECT_EQ(records().size(), 2u);
}


TEST_F(BootSettingsTest, OneArgumentCountLimitsTheWalk)
{
	// The array has no null entry, so the count alone ends the walk.
	const char* arguments[] = { "first 1", "second 2" };
	stage2_args args = {};
	args.arguments = arguments;
	args.argument_count = 1;
	add_stage2_driver_settings(&args);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].text, "first 1");
}


class VolumeSettingsTest : public BootSettingsTest {
protected:
	void SetUp() override
	{
		BootSettingsTest::SetUp();
		fVolume = new test::MemoryDirectory("volume");
	}

	void TearDown() override
	{
		fVolume->Release();
	}

	// Creates the directories of the path on the volume. A test that does not call it has a volume
	// without a settings directory.
	test::MemoryDirectory* Drivers()
	{
		return fVolume->MakePath("home/config/settings/kernel/drivers");
	}

	test::MemoryDirectory* fVolume = nullptr;
};


TEST_F(VolumeSettingsTest, EveryFileBecomesARecordNewestFirst)
{
	test::MemoryDirectory* drivers = Drivers();
	drivers->AddFile("kernel", "load_symbols true\n", 10);
	drivers->AddFile(std::string(40, 'n'), "long name", 11);
	drivers->AddFile("empty", "", 12);
	drivers->AddFile("vesa", "mode 800 600 32", 13);

	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_OK);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 4u);
	EXPECT_EQ(list[0].name, "vesa");
	EXPECT_EQ(list[0].text, "mode 800 600 32");
	// An empty file still becomes a record, unlike an empty safe-mode text.
	EXPECT_EQ(list[1].name, "empty");
	EXPECT_EQ(list[1].text, "");
	// The name of 40 characters is cut to 31 and still terminated, as records() reads it as a C
	// string.
	EXPECT_EQ(list[2].name, std::string(31, 'n'));
	EXPECT_EQ(list[3].name, "kernel");
	EXPECT_EQ(list[3].text, "load_symbols true\n");
	// Loading has to give back its reference to the directory; the one left belongs to the
	// volume's tree.
	EXPECT_EQ(drivers->References(), 1);
}


TEST_F(VolumeSettingsTest, FailingFilesAreLoggedAndSkipped)
{
	test::MemoryDirectory* drivers = Drivers();
	drivers->AddFile("first", "a 1", 10);
	// Fails at the first byte, so the file can be opened but not read.
	drivers->AddFile("flaky", "b 2", 11)->SetReadFailure(0, STATUS_IO_ERROR);
	drivers->AddDirectory("subdirectory");
	drivers->AddFile("huge", std::string(1024 * 1024 + 1, 'h'), 12);
	drivers->AddFile("last", "c 3", 13);

	// A single bad file does not fail the whole load; the files before and after it are still
	// recorded.
	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_OK);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].name, "last");
	EXPECT_EQ(list[1].name, "first");

	std::string log = log_text();
	char line[128];
	// The status is printed as hexadecimal, so it is cast to unsigned to match the %x.
	snprintf(line, sizeof(line), "Could not load \"flaky\" error %x\n",
		(unsigned)STATUS_IO_ERROR);
	EXPECT_NE(log.find(line), std::string::npos) << log;
	snprintf(line, sizeof(line), "Could not load \"huge\" error %x\n",
		(unsigned)STATUS_BAD_DATA);
	EXPECT_NE(log.find(line), std::string::npos) << log;
	EXPECT_NE(log.find("Could not load \"subdirectory\""), std::string::npos);
	EXPECT_EQ(log.find("\"first\""), std::string::npos);
}


TEST_F(VolumeSettingsTest, LargeFilesReachTheKernelWhole)
{
	// Far beyond what a settings file read on its own may hold, with the
	// options the loader acts on at the very end.
	std::string kernel = "# " + std::string(40000, 'c') + "\n"
		"4gb_memory_limit true\nload_symbols yes\n";
	test::MemoryDirectory* drivers = Drivers();
	drivers->AddFile("kernel", kernel, 10);
	// Exactly 1048576 bytes, the largest size that is still accepted.
	drivers->AddFile("largest", std::string(1024 * 1024, 'l'), 11);

	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_OK);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].name, "largest");
	EXPECT_EQ(list[0].text.size(), 1024u * 1024u);
	EXPECT_EQ(list[1].name, "kernel");
	EXPECT_EQ(list[1].text, kernel);
	EXPECT_EQ(log_text().find("Could not load"), std::string::npos)
		<< log_text();

	// This overload takes a name and finds the record loaded above; the handle it returns has to
	// be unloaded.
	void* settings = load_driver_settings("kernel");
	ASSERT_NE(settings, nullptr);
	EXPECT_TRUE(get_driver_boolean_parameter(settings, "load_symbols", false,
		false));
	unload_driver_settings(settings);
	// No safe-mode record exists here, so the answer comes from the kernel settings.
	EXPECT_TRUE(get_safemode_boolean("4gb_memory_limit", false));
}


TEST_F(VolumeSettingsTest, FilesBeyondTheLargestAreRefusedWithAReason)
{
	test::MemoryDirectory* drivers = Drivers();
	// The file holds a single byte, so the refusal can only come from the size it reports.
	drivers->AddFile("oversized", "x", 10)->SetReportedSize(1024 * 1024 + 1);
	drivers->AddFile("fits", "z 1", 11);

	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_OK);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].name, "fits");
	EXPECT_NE(log_text().find("settings file \"oversized\" has 1048577 bytes, "
		"more than the 1048576 that are handed to the kernel\n"),
		std::string::npos) << log_text();
}


TEST_F(VolumeSettingsTest, SizesNearTheLimitsAreRefused)
{
	test::MemoryDirectory* drivers = Drivers();
	// Adding even one byte for a terminator would overflow this size. The next one, 2^40, would
	// become 0 if cut to 32 bits and pass for an empty file.
	drivers->AddFile("wraps", "x", 10)->SetReportedSize(INT64_MAX);
	drivers->AddFile("huge", "y", 11)->SetReportedSize(1ll << 40);
	drivers->AddFile("fits", "z 1", 12);

	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_OK);
	std::vector<Record> list = records();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].name, "fits");
	for (const char* name : { "wraps", "huge" }) {
		char line[128];
		snprintf(line, sizeof(line), "Could not load \"%s\" error %x\n", name,
			(unsigned)STATUS_BAD_DATA);
		EXPECT_NE(log_text().find(line), std::string::npos) << log_text();
	}
}


TEST_F(VolumeSettingsTest, MissingDirectoryMeansNoSettings)
{
	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_ENTRY_NOT_FOUND);
	// A plain file in the directory's place gives the same status as nothing at all.
	fVolume->MakePath("home/config/settings/kernel")->AddFile("drivers",
		"not a directory", 10);
	EXPECT_EQ(load_driver_settings(&fArgs, fVolume), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(gKernelArgs.driver_settings_files, nullptr);
}


class AppliedSettingsTest : public BootSettingsTest {
protected:
	void SetUp() override
	{
		BootSettingsTest::SetUp();
		ResetMemory();
	}

	// 3 GiB below 4 GiB and 1 GiB above.
	void ResetMemory()
	{
		// The limit changes the ranges and the ignored size, so both start afresh for each case of
		// a test.
		gKernelArgs.physical_memory_count = 0;
		gKernelArgs.ignored_memory_size = 0;
		// This range runs from 1 MiB to 0xc0000000; the other one begins exactly at 4 GiB.
		ASSERT_EQ(insert_physical_memory_range(0x100000, 0xbff00000),
			STATUS_OK);
		ASSERT_EQ(insert_physical_memory_range(0x100000000ull, 0x40000000),
			STATUS_OK);
	}

	uint64 HighMemory()
	{
		uint64 size = 0;
		for (uint32 i = 0; i < gKernelArgs.physical_memory_count; i++) {
			const address_range& range = gKernelArgs.physical_memory[i];
			// Counts only what lies above 4 GiB. The first range ends at 0xc0000000 and adds
			// nothing; the second ends at 0x140000000 and adds 0x40000000. This holds for ranges
			// that start at or below 4 GiB, as they do here.
			if (range.start + range.size > 0x100000000ull)
				size += range.start + range.size - 0x100000000ull;
		}
		return size;
	}
};


TEST_F(AppliedSettingsTest, LimitFromEitherSettingsText)
{
	// The fourth case shows that the safe-mode text overrides the kernel settings. In the last two
	// the option has no value, so it does not switch the limit on.
	struct {
		const char* kernel;
		const char* safeMode;
		bool limited;
	} cases[] = {
		{ nullptr, nullptr, false },
		{ "4gb_memory_limit true", nullptr, true },
		{ nullptr, "4gb_memory_limit yes", true },
		{ "4gb_memory_limit false", "4gb_memory_limit on", true },
		{ "4gb_memory_limit", "other 1", false },
		{ "load_symbols 1", "4gb_memory_limit", false },
	};
	for (const auto& testCase : cases) {
		ResetMemory();
		gKernelArgs.driver_settings_files = nullptr;
		driver_settings_file kernel = {};
		if (testCase.kernel != nullptr) {
			strcpy(kernel.name, "kernel");
			kernel.text = (char*)testCase.kernel;
			kernel.text_size = strlen(testCase.kernel);
			gKernelArgs.driver_settings_files = &kernel;
		}
		if (testCase.safeMode != nullptr) {
			ASSERT_EQ(add_safe_mode_settings(testCase.safeMode), STATUS_OK);
		}

		apply_boot_settings();
		EXPECT_EQ(HighMemory() == 0, testCase.limited)
			<< testCase.kernel << " / " << testCase.safeMode;
		// The whole 1 GiB above the limit is reported as ignored.
		EXPECT_EQ(gKernelArgs.ignored_memory_size,
			testCase.limited ? 0x40000000u : 0u);
		// The kernel record lives on the stack of this iteration, so the list must not point to it
		// any longer.
		gKernelArgs.driver_settings_files = nullptr;
	}
}


class SafeModeOptionTest : public BootSettingsTest {
protected:
	void SetKernelSettings(const char* text)
	{
		// The member has no initialiser, so its name and next pointer would otherwise hold
		// garbage.
		memset(&fKernel, 0, sizeof(fKernel));
		strcpy(fKernel.name, "kernel");
		fKernel.text = (char*)text;
		fKernel.text_size = strlen(text);
		fKernel.next = gKernelArgs.driver_settings_files;
		gKernelArgs.driver_settings_files = &fKernel;
	}

	void TearDown() override
	{
		// The list points into the fixture, which is destroyed after the test.
		gKernelArgs.driver_settings_files = nullptr;
	}

	driver_settings_file fKernel;
};


TEST_F(SafeModeOptionTest, SafeModeTextComesBeforeKernelSettings)
{
	char buffer[32];
	size_t size = sizeof(buffer);
	// With no records at all the status is STATUS_ENTRY_NOT_FOUND; once there are records that
	// lack the option, it is STATUS_NAME_NOT_FOUND.
	EXPECT_EQ(get_safemode_option("disable_smp", buffer, &size),
		STATUS_ENTRY_NOT_FOUND);

	SetKernelSettings("disable_smp kernel\nflag\nlong 0123456789abcdef");
	ASSERT_EQ(add_safe_mode_settings("disable_smp safemode"), STATUS_OK);

	size = sizeof(buffer);
	EXPECT_EQ(get_safemode_option("disable_smp", buffer, &size), STATUS_OK);
	EXPECT_STREQ(buffer, "safemode");
	EXPECT_EQ(size, strlen("safemode"));

	// The size goes in as the buffer's capacity and comes out as the full length of the value: 8
	// bytes hold 7 characters and the terminator, while 16 is reported. The option is only in the
	// kernel settings, which are asked after the safe-mode text.
	size = 8;
	EXPECT_EQ(get_safemode_option("long", buffer, &size), STATUS_OK);
	EXPECT_STREQ(buffer, "0123456");
	EXPECT_EQ(size, 16u);

	size = sizeof(buffer);
	// An option without a value is reported just like one that is missing.
	EXPECT_EQ(get_safemode_option("flag", buffer, &size),
		STATUS_NAME_NOT_FOUND);
	EXPECT_EQ(get_safemode_option("missing", buffer, &size),
		STATUS_NAME_NOT_FOUND);
}


TEST_F(SafeModeOptionTest, NewerSafeModeRecordHidesTheOlder)
{
	ASSERT_EQ(add_safe_mode_settings("from_arguments 1\nshared old"),
		STATUS_OK);
	ASSERT_EQ(add_safe_mode_settings("shared new"), STATUS_OK);
	char buffer[16];
	size_t size = sizeof(buffer);
	EXPECT_EQ(get_safemode_option("shared", buffer, &size), STATUS_OK);
	EXPECT_STREQ(buffer, "new");
	// The option is only in the older record. Safe-mode records are not merged, so the default is
	// returned.
	EXPECT_FALSE(get_safemode_boolean("from_arguments", false));
}


TEST_F(SafeModeOptionTest, BooleanWords)
{
	// Case does not matter, but the word must match exactly: "1" and "Enabled" are true, "01" and
	// "enable" are not. Such an unknown word gives false even when the default is true; only a
	// missing value or a missing option gives the default.
	ASSERT_EQ(add_safe_mode_settings(
		"a YES\nb 1\nc 01\nd enable\ne Enabled\nf on\ng TRUE\nh off\ni"),
		STATUS_OK);
	struct {
		const char* name;
		bool defaultValue;
		bool expected;
	} cases[] = {
		{ "a", false, true }, { "b", false, true }, { "c", true, false },
		{ "d", true, false }, { "e", false, true }, { "f", false, true },
		{ "g", false, true }, { "h", true, false }, { "i", true, true },
		{ "i", false, false }, { "missing", true, true },
		{ "missing", false, false },
	};
	for (const auto& testCase : cases) {
		EXPECT_EQ(get_safemode_boolean(testCase.name, testCase.defaultValue),
			testCase.expected) << testCase.name;
	}
}

}	// namespace
