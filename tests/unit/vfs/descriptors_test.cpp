// The descriptor table and the POSIX-like calls on descriptors.
#include "vfs_fixture.h"

#include <string>

#include "gpt/loader_object.h"

namespace {

// A node that takes what it is given up to a limit per write, or fails.
class SinkNode : public Node {
public:
	// Construction and destruction keep the node in the global registry for exactly its lifetime,
	// so the leak checker can still reach a node that only the loader's heap points to.
	explicit SinkNode(size_t limit) : fLimit(limit)
		{ test::vfs_test_nodes().insert(this); }
	~SinkNode() override { test::vfs_test_nodes().erase(this); }

	// Fills the whole request whatever Size() says, so a read here never comes up short and the
	// descriptor's offset moves by the full size asked for.
	ssize_t ReadAt(void*, off_t pos, void* buffer, size_t size) override
	{
		lastPosition = pos;
		memset(buffer, 'r', size);
		return size;
	}

	ssize_t WriteAt(void*, off_t pos, const void* buffer,
		size_t size) override
	{
		// Recorded before the failure check, so a failed write also shows where it was aimed.
		lastPosition = pos;
		if (fail)
			return STATUS_IO_ERROR;
		// The limit holds per call, not in total: with a limit of 3, five bytes "cdefg" store
		// "cde" and return 3.
		size_t length = size < fLimit ? size : fLimit;
		written.append((const char*)buffer, length);
		return length;
	}

	status_t Close(void* cookie) override
	{
		closes++;
		// The base class runs even when a failure is to be reported, because it gives back the
		// reference taken by Open. Only the returned status changes.
		status_t status = Node::Close(cookie);
		return failClose ? STATUS_IO_ERROR : status;
	}

	// The fixed size that seeks from the end and fstat are checked against.
	off_t Size() const override { return 100; }
	int32 References() const { return fRefCount; }

	std::string written;
	off_t lastPosition = -1;
	bool fail = false;
	bool failClose = false;
	int closes = 0;

private:
	size_t fLimit;
};


// Gives each test one SinkNode. The fixture keeps the creator's reference, so a test that has
// closed all its descriptors sees a count of 1.
class DescriptorsTest : public test::VfsTest {
protected:
	void SetUp() override
	{
		test::VfsTest::SetUp();
		// 1000 is far more than any test writes through this node, so its writes are taken whole.
		fSink = new SinkNode(1000);
	}

	// This drops the last reference and deletes the node, provided that the test closed what it
	// opened.
	void TearDown() override { fSink->Release(); }

	SinkNode* fSink;
};


TEST_F(DescriptorsTest, NumbersAreTheLowestFreeSlots)
{
	int first = open_node(fSink, kQueltOpenReadOnly);
	int second = open_node(fSink, kQueltOpenReadOnly);
	int third = open_node(fSink, kQueltOpenReadOnly);
	EXPECT_EQ(first, 0);
	EXPECT_EQ(second, 1);
	EXPECT_EQ(third, 2);
	// The creator's reference plus one for each open descriptor: 1 + 3.
	EXPECT_EQ(fSink->References(), 4);
	EXPECT_EQ(quelt_close(second), 0);
	// Slot 1 was just freed and lies below the unused slot 3, so it is handed out again.
	EXPECT_EQ(open_node(fSink, kQueltOpenReadOnly), 1);
	EXPECT_EQ(get_node_from(first), fSink);
	// 63 is a valid but empty slot, while -1 and 64 lie just outside the table. All three give
	// null.
	EXPECT_EQ(get_node_from(63), nullptr);
	EXPECT_EQ(get_node_from(-1), nullptr);
	EXPECT_EQ(get_node_from(64), nullptr);
	for (int fd = 0; fd < 3; fd++)
		quelt_close(fd);
	EXPECT_EQ(fSink->References(), 1);
}


TEST_F(DescriptorsTest, TheTableHoldsSixtyFour)
{
	for (int i = 0; i < kMaxDescriptors; i++)
		ASSERT_EQ(open_node(fSink, kQueltOpenReadOnly), i);
	// The open beyond the last slot returns the status itself, not -1 with quelt_errno. The count
	// of 1 at the end shows that the refused open kept no reference.
	EXPECT_EQ(open_node(fSink, kQueltOpenReadOnly), STATUS_ERROR);
	EXPECT_EQ(open_node(nullptr, kQueltOpenReadOnly), STATUS_ERROR);
	for (int i = 0; i < kMaxDescriptors; i++)
		quelt_close(i);
	EXPECT_EQ(fSink->References(), 1);
}


TEST_F(DescriptorsTest, BadDescriptorsSetFileError)
{
	char buffer[4];
	quelt_stat info;
	// Below the table, just past its end, and inside it but never opened.
	const int bad[] = {-1, 64, 5};
	for (int fd : bad) {
		// Reset before a call whose error is checked, so that a value left by the previous call
		// cannot satisfy the check.
		quelt_errno = 0;
		EXPECT_EQ(quelt_read(fd, buffer, 1), -1);
		EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR);
		quelt_errno = 0;
		EXPECT_EQ(quelt_write(fd, buffer, 1), -1);
		EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR);
		quelt_errno = 0;
		EXPECT_EQ(read_pos(fd, 0, buffer, 1), -1);
		EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR);
		EXPECT_EQ(quelt_lseek(fd, 0, kQueltSeekSet), -1);
		EXPECT_EQ(quelt_dup(fd), -1);
		EXPECT_EQ(quelt_close(fd), -1);
		quelt_errno = 0;
		EXPECT_EQ(quelt_fstat(fd, &info), -1);
		EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR);
	}
	EXPECT_EQ(_errnop(), &quelt_errno);
}


TEST_F(DescriptorsTest, ReadAndWriteMoveTheOffsetPositionedCallsDoNot)
{
	int fd = open_node(fSink, kQueltOpenReadOnly);
	char buffer[8];
	// The read moves the offset from 0 to 5, the write starts there and moves it to 8, and a seek
	// by 0 from the current offset reports it.
	EXPECT_EQ(quelt_read(fd, buffer, 5), 5);
	EXPECT_EQ(fSink->lastPosition, 0);
	EXPECT_EQ(quelt_write(fd, "abc", 3), 3);
	EXPECT_EQ(fSink->lastPosition, 5);
	EXPECT_EQ(quelt_lseek(fd, 0, kQueltSeekCurrent), 8);

	// read_pos and write_pos take the position right after the descriptor, quelt_pread and
	// quelt_pwrite take it last. Mixing them up would swap size and position.
	EXPECT_EQ(read_pos(fd, 50, buffer, 2), 2);
	EXPECT_EQ(fSink->lastPosition, 50);
	EXPECT_EQ(quelt_pread(fd, buffer, 2, 60), 2);
	EXPECT_EQ(fSink->lastPosition, 60);
	EXPECT_EQ(write_pos(fd, 70, "x", 1), 1);
	EXPECT_EQ(fSink->lastPosition, 70);
	EXPECT_EQ(quelt_pwrite(fd, "y", 1, 80), 1);
	EXPECT_EQ(fSink->lastPosition, 80);
	EXPECT_EQ(quelt_lseek(fd, 0, kQueltSeekCurrent), 8);
	// The sink appends in call order and ignores positions, so the bytes for 70 and 80 follow
	// "abc" directly.
	EXPECT_EQ(fSink->written, "abcxy");

	// A failed write must not move the offset, which stays at 8.
	fSink->fail = true;
	quelt_errno = 0;
	EXPECT_EQ(quelt_write(fd, "z", 1), -1);
	EXPECT_EQ(quelt_errno, STATUS_IO_ERROR);
	EXPECT_EQ(quelt_lseek(fd, 0, kQueltSeekCurrent), 8);
	quelt_close(fd);
}


TEST_F(DescriptorsTest, ReadingAMemoryDiskToItsEnd)
{
	// The disk is given 10 bytes, which leaves out the literal's terminating null.
	static const char kData[] = "0123456789";
	MemoryDisk* disk = test::new_loader_object<MemoryDisk>(
		(const uint8*)kData, (off_t)10, "disk");
	int fd = open_node(disk, kQueltOpenReadOnly);
	char buffer[8];
	// The offset goes 0, 8, 10: a full read, the 2 bytes left, then 0 for the end, which is not an
	// error.
	EXPECT_EQ(quelt_read(fd, buffer, 8), 8);
	EXPECT_EQ(quelt_read(fd, buffer, 8), 2);
	EXPECT_EQ(quelt_read(fd, buffer, 8), 0);
	quelt_errno = 0;
	EXPECT_EQ(quelt_write(fd, "x", 1), -1);
	EXPECT_EQ(quelt_errno, STATUS_NOT_ALLOWED);
	quelt_close(fd);
	// Closing gave back only the descriptor's reference; this one is the creator's.
	disk->Release();
}


// One seek from a known offset: `start` is set first, then `pos` and `whence` are applied to it.
struct SeekCase {
	off_t start;
	off_t pos;
	int whence;
	off_t result;	// -1: fails, the offset stays
};


TEST_F(DescriptorsTest, Seeking)
{
	// The node's size is 100, so -1 from the end gives 99 and -101 would land at -1. From offset
	// 5, -5 just reaches 0 and -10 falls below it. The row with whence 3 expects an unknown origin
	// to be refused, and 5 + INT64_MAX does not fit in a signed 64-bit offset.
	const SeekCase cases[] = {
		{5, 10, kQueltSeekSet, 10},
		{5, 3, kQueltSeekCurrent, 8},
		{5, -10, kQueltSeekCurrent, -1},
		{5, -5, kQueltSeekCurrent, 0},
		{5, -1, kQueltSeekEnd, 99},
		{5, -101, kQueltSeekEnd, -1},
		{5, 0, 3, -1},
		{5, -1, kQueltSeekSet, -1},
		{5, INT64_MAX, kQueltSeekCurrent, -1},
	};
	int fd = open_node(fSink, kQueltOpenReadOnly);
	for (const SeekCase& c : cases) {
		// Every row sets its own start, so the result of one row cannot carry over into the next.
		ASSERT_EQ(quelt_lseek(fd, c.start, kQueltSeekSet), c.start);
		quelt_errno = 0;
		EXPECT_EQ(quelt_lseek(fd, c.pos, c.whence), c.result)
			<< "pos " << c.pos << " whence " << c.whence;
		if (c.result < 0) {
			EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR);
			// A refused seek leaves the offset where it was.
			EXPECT_EQ(quelt_lseek(fd, 0, kQueltSeekCurrent), c.start);
		}
	}
	quelt_close(fd);
}


TEST_F(DescriptorsTest, DupSharesTheDescriptor)
{
	int fd = open_node(fSink, kQueltOpenReadOnly);
	// No new slot is taken: the same number comes back, and the descriptor then needs one more
	// close. The first close returns 0 without reaching the node, the second calls the node's
	// Close.
	EXPECT_EQ(quelt_dup(fd), fd);
	EXPECT_EQ(quelt_close(fd), 0);
	EXPECT_EQ(fSink->closes, 0);
	char buffer[2];
	EXPECT_EQ(quelt_read(fd, buffer, 2), 2);
	EXPECT_EQ(quelt_close(fd), 0);
	EXPECT_EQ(fSink->closes, 1);
	EXPECT_EQ(quelt_read(fd, buffer, 2), -1);
	EXPECT_EQ(fSink->References(), 1);
}


TEST_F(DescriptorsTest, CloseReportsTheNodesFailureButFreesTheSlot)
{
	int fd = open_node(fSink, kQueltOpenReadOnly);
	fSink->failClose = true;
	quelt_errno = 0;
	EXPECT_EQ(quelt_close(fd), -1);
	EXPECT_EQ(quelt_errno, STATUS_IO_ERROR);
	EXPECT_EQ(get_node_from(fd), nullptr);
	// Getting the same number again proves that the slot was freed although the close reported an
	// error.
	EXPECT_EQ(open_node(fSink, kQueltOpenReadOnly), fd);
	fSink->failClose = false;
	quelt_close(fd);
}


TEST_F(DescriptorsTest, WriteVectors)
{
	// A node of its own, because the cut-off case needs a small limit per write.
	SinkNode* shortSink = new SinkNode(3);
	int fd = open_node(shortSink, kQueltOpenReadOnly);
	char first[] = "ab", second[] = "cdefg", third[] = "hi";
	quelt_iovec vectors[] = {{first, 2}, {second, 5}, {third, 2}};

	// The second vector is cut to 3: 2 + 3, and the third is not written.
	EXPECT_EQ(quelt_writev(fd, vectors, 3), 5);
	EXPECT_EQ(shortSink->written, "abcde");
	EXPECT_EQ(quelt_writev(fd, vectors, 0), 0);
	quelt_errno = 0;
	EXPECT_EQ(quelt_writev(fd, vectors, -1), -1);
	EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE);
	// Nothing to write needs no descriptor; anything else does.
	for (int bad : {-1, 63, 64}) {
		quelt_errno = 0;
		EXPECT_EQ(quelt_writev(bad, vectors, 0), 0) << bad;
		EXPECT_EQ(quelt_errno, 0) << bad;
		EXPECT_EQ(quelt_writev(bad, vectors, 1), -1) << bad;
		EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR) << bad;
	}
	quelt_errno = 0;
	// Both arguments are bad here. STATUS_BAD_VALUE shows that the count is checked before the
	// descriptor.
	EXPECT_EQ(quelt_writev(-1, vectors, -1), -1);
	EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE);

	shortSink->fail = true;
	quelt_errno = 0;
	// The very first vector fails, so there is no partial count to return and the node's error
	// comes through.
	EXPECT_EQ(quelt_writev(fd, vectors, 2), -1);
	EXPECT_EQ(quelt_errno, STATUS_IO_ERROR);
	quelt_close(fd);
	shortSink->Release();

	int sinkFd = open_node(fSink, kQueltOpenReadOnly);
	// With the large limit nothing is cut: 2 + 5 + 2 bytes, and the offset moves by the total.
	EXPECT_EQ(quelt_writev(sinkFd, vectors, 3), 9);
	EXPECT_EQ(fSink->written, "abcdefghi");
	EXPECT_EQ(quelt_lseek(sinkFd, 0, kQueltSeekCurrent), 9);
	quelt_close(sinkFd);
}


TEST_F(DescriptorsTest, FstatAndFtruncate)
{
	int fd = open_node(fSink, kQueltOpenReadOnly);
	quelt_stat info = {};
	EXPECT_EQ(quelt_fstat(fd, &info), 0);
	EXPECT_EQ(info.st_size, 100);
	quelt_errno = 0;
	EXPECT_EQ(quelt_fstat(fd, nullptr), -1);
	EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE);

	// Cleared so that the message searched for below comes from this call.
	host_platform_clear_output();
	quelt_errno = 0;
	// The descriptor is valid, yet the call fails with the file error; the log line tells the
	// reason.
	EXPECT_EQ(quelt_ftruncate(fd, 0), -1);
	EXPECT_EQ(quelt_errno, STATUS_FILE_ERROR);
	EXPECT_NE(strstr(host_platform_log_text(nullptr),
		"ftruncate() not implemented!\n"), nullptr);
	quelt_close(fd);
}

}	// namespace
