// The host platform's disks: image files as whole-disk devices read in
// whole blocks, and the description of the boot disk.
#include "fake_modules.h"

#include <disk_identifier.h>

#include <boot/platform.h>

using test::ImageFiles;

namespace {

// Needs only the VFS fixture: these tests talk to the devices directly and never scan for
// partitions or mount a volume.
class HostDevicesTest : public test::VfsTest {
protected:
	// The list of images is global to the process, and tests here count on the first image getting
	// index 0. This runs before fImages is destroyed, so the devices go while their files and path
	// strings still exist.
	void TearDown() override { host_devices_clear(); }

	// Multiplying by 7 alone would repeat every 256 bytes; the i / 251 term shifts each
	// repetition, so data read from the wrong block shows up. Bytes 0, 256 and 512, for instance,
	// are 0, 1 and 2.
	std::string Pattern(size_t size)
	{
		std::string data(size, '\0');
		for (size_t i = 0; i < size; i++)
			data[i] = (char)(i * 7 + i / 251);
		return data;
	}

	ImageFiles fImages;
};


TEST_F(HostDevicesTest, AddingImages)
{
	const char* image = fImages.Make("a.img", 1000);
	EXPECT_EQ(host_devices_add_image("/nonexistent/x.img"), STATUS_IO_ERROR);
	EXPECT_EQ(host_devices_add_image(nullptr), STATUS_BAD_VALUE);
	// 1000 and 3000 are no powers of two; 256 and 131072 are, but fall outside the accepted range.
	// 512, 4096 and 16384 are accepted in these tests.
	const uint32 badSizes[] = {0, 256, 1000, 3000, 131072};
	for (uint32 size : badSizes)
		EXPECT_EQ(host_devices_add_image(image, size), STATUS_BAD_VALUE) << size;

	// The refused calls above used up no slot, so the first good image still gets index 0.
	EXPECT_EQ(host_devices_add_image(image), 0);
	EXPECT_EQ(host_devices_count(), 1);
	EXPECT_STREQ(host_devices_path(0), image);
	EXPECT_EQ(host_devices_block_size(0), 512u);
	// Only whole blocks count.
	EXPECT_EQ(host_devices_size(0), 512);
	EXPECT_EQ(host_devices_path(1), nullptr);

	// Slot 0 is taken already. The same file may be added repeatedly, each time as a separate
	// device.
	for (int32 i = 1; i < kHostMaxImages; i++)
		ASSERT_EQ(host_devices_add_image(image), i);
	EXPECT_EQ(host_devices_add_image(image), STATUS_NO_MORE_FDS);
	host_devices_clear();
	EXPECT_EQ(host_devices_count(), 0);
}


TEST_F(HostDevicesTest, BootDevicesInOrderLargeBlocksSkipped)
{
	NodeList devices;
	EXPECT_EQ(platform_add_boot_device(&fArgs, &devices),
		STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(platform_add_block_devices(&fArgs, &devices),
		STATUS_ENTRY_NOT_FOUND);

	const char* image = fImages.Make("a.img", 64 * 1024);
	host_devices_add_image(image, 512);
	// Adding 16 KiB blocks succeeds, but no boot device is made from them. The image keeps its
	// index without a node, which is why the next one is found at index 2 and not 1.
	host_devices_add_image(image, 16384);
	host_devices_add_image(image, 4096);
	ASSERT_EQ(platform_add_boot_device(&fArgs, &devices), STATUS_OK);
	ASSERT_EQ(devices.Count(), 2u);
	EXPECT_EQ(devices.Head(), host_devices_node(0));
	EXPECT_EQ(devices.Tail(), host_devices_node(2));
	EXPECT_EQ(host_devices_node(1), nullptr);
	EXPECT_EQ(host_devices_index_of(devices.Tail()), 2);
	EXPECT_EQ(host_devices_index_of(nullptr), -1);
	EXPECT_EQ(devices.Tail()->BlockSize(), 4096u);

	// Every disk is a boot device already.
	EXPECT_EQ(platform_add_block_devices(&fArgs, &devices), STATUS_OK);
	EXPECT_EQ(devices.Count(), 2u);
}


// One read and its expected return value: the byte count, or a status code when the read fails.
struct ReadCase {
	off_t pos;
	size_t size;
	ssize_t result;
};


TEST_F(HostDevicesTest, ReadsStayWithinTheBlocks)
{
	// 10000 bytes: 2 blocks of 4096; the tail is not part of the disk.
	std::string data = Pattern(10000);
	const char* image = fImages.Make("a.img", data.size(), {{0, data}});
	host_devices_add_image(image, 4096);
	NodeList devices;
	ASSERT_EQ(platform_add_boot_device(&fArgs, &devices), STATUS_OK);
	Node* device = devices.Head();
	EXPECT_EQ(device->Size(), 8192);

	// With 8192 bytes of disk, the read at 4095 crosses a block boundary, and 8191 is the last
	// valid byte. Two bytes from there fail as a whole instead of being cut to one.
	const ReadCase cases[] = {
		{0, 4096, 4096},
		{511, 1, 1},
		{4095, 2, 2},
		{8191, 1, 1},
		{8191, 2, STATUS_ERROR},
		{8192, 1, STATUS_ERROR},
		{-1, 1, STATUS_BAD_VALUE},
		{100, 0, 0},
	};
	for (const ReadCase& c : cases) {
		std::string buffer(c.size, '\0');
		EXPECT_EQ(device->ReadAt(nullptr, c.pos, &buffer[0], c.size),
			c.result) << c.pos << "+" << c.size;
		if (c.result > 0) {
			EXPECT_EQ(buffer, data.substr(c.pos, c.size)) << c.pos;
		}
	}
	EXPECT_NE(strstr(host_platform_log_text(nullptr),
		"ReadAt: blockIo error reading from device!\n"), nullptr);
	EXPECT_EQ(device->WriteAt(nullptr, 0, "x", 1), STATUS_UNSUPPORTED);
}


// The record's checksum of 512 bytes read at `offset` (zero past the end).
static uint32
expected_sum(const std::string& data, uint64 offset)
{
	if (offset >= data.size())
		return 0;
	std::string piece = data.substr(offset, 512);
	// Rounds up to whole 32-bit words and pads with zeros: a piece of 10 bytes is summed as 3
	// words, 12 bytes.
	size_t words = (piece.size() + 3) / 4;
	piece.resize(words * 4, '\0');
	uint32 sum = 0;
	for (size_t i = 0; i < words; i++) {
		uint32 word;
		memcpy(&word, piece.data() + 4 * i, 4);
		// Unsigned, so the sum wraps modulo 2^32.
		sum += word;
	}
	return sum;
}


TEST_F(HostDevicesTest, TheDiskIdentifierSamplesTheDisk)
{
	std::string data = Pattern(1024 * 1024);
	const char* image = fImages.Make("a.img", data.size(), {{0, data}});
	host_devices_add_image(image);
	NodeList devices;
	ASSERT_EQ(platform_add_boot_device(&fArgs, &devices), STATUS_OK);

	disk_identifier_record record;
	fill_disk_identifier(devices.Head(), 1000, &record);
	EXPECT_EQ(record.bus_kind, 0u);
	EXPECT_EQ(record.device_kind, 0u);
	EXPECT_EQ(record.disk_size, data.size());
	// The disk has 2048 sectors. The first four offsets are fixed: 0, 512, 5120 and 7168. The
	// fifth depends on the time passed in: (1000 + 4) % 2048 is sector 1004, byte 514048.
	const uint64 offsets[5] = {0, 512, 1024 + 2 * 2048, 1024 + 3 * 2048,
		(1000 + 4) % 2048 * 512};
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(record.samples[i].offset, offsets[i]) << i;
		EXPECT_EQ(record.samples[i].sum, expected_sum(data, offsets[i])) << i;
	}

	// Must equal the time given to fill_disk_identifier above; otherwise the fifth sample, and
	// with it the byte comparison below, could differ.
	host_devices_set_sample_time(1000);
	ASSERT_EQ(platform_register_boot_device(devices.Head()), STATUS_OK);
	const void* stored;
	int32 size;
	ASSERT_EQ(gBootVolume.FindData("disk identifier", kTypeRaw, &stored,
		&size), STATUS_OK);
	ASSERT_EQ(size, (int32)sizeof(record));
	EXPECT_EQ(memcmp(stored, &record, sizeof(record)), 0);
	EXPECT_EQ(gBootVolume.GetInt32("boot method", -1), 0);
}


TEST_F(HostDevicesTest, ATinyDiskStillGetsARecord)
{
	// Below one sector: no sector to pick for the fifth sample, and reads
	// fail; every sum is 0 rather than a division by zero.
	std::string data = Pattern(1500);
	const char* tiny = fImages.Make("tiny.img", 300, {{0, data.substr(0, 300)}});
	host_devices_add_image(tiny);
	const char* small = fImages.Make("small.img", 1500, {{0, data}});
	host_devices_add_image(small);
	NodeList devices;
	ASSERT_EQ(platform_add_boot_device(&fArgs, &devices), STATUS_OK);

	disk_identifier_record record;
	fill_disk_identifier(devices.Head(), 77, &record);
	EXPECT_EQ(record.disk_size, 0u);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(record.samples[i].sum, 0u) << i;

	// 1024 bytes of disk: the samples that lie beyond it sum to 0.
	fill_disk_identifier(devices.Tail(), 77, &record);
	EXPECT_EQ(record.disk_size, 1024u);
	EXPECT_EQ(record.samples[0].sum, expected_sum(data, 0));
	EXPECT_EQ(record.samples[1].sum, expected_sum(data, 512));
	EXPECT_EQ(record.samples[2].sum, 0u);
	// Two sectors leave (77 + 4) % 2 = 1, so the fifth sample lies at byte 512.
	EXPECT_EQ(record.samples[4].offset, (77 + 4) % 2 * 512u);
}

}	// namespace
