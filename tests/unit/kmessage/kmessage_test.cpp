// The flat message container, compared byte for byte with messages laid
// out by hand at fixed offsets, plus its error rules and buffer adoption.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <boot/message/KMessage.h>
#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <support/status.h>

namespace {

// A message image written field by field at explicit offsets.
class Image {
public:
	// The bytes start at zero and padding is left untouched, so comparing an image with a message
	// also proves that the alignment gaps are zero. The words at 12, 16, 20 and 24 hold sender,
	// target token, reply port and reply token, each -1 until delivery info is set. A size below
	// 28 throws from the checked writes.
	explicit Image(size_t size, uint32_t what = 0)
		:
		fBytes(size, 0)
	{
		Put32(0, 0x6b4d7347);
		Put32(4, (uint32_t)size);
		Put32(8, what);
		for (size_t offset = 12; offset < 28; offset += 4)
			Put32(offset, 0xffffffff);
	}

	// Asking at() for the last byte of the word throws std::out_of_range when the write would pass
	// the end of the image; stepping back 3 gives the first byte. memcpy works at unaligned
	// offsets too.
	void Put32(size_t offset, uint32_t value)
		{ memcpy(&fBytes.at(offset + 3) - 3, &value, 4); }
	void Put16(size_t offset, uint16_t value)
		{ memcpy(&fBytes.at(offset + 1) - 1, &value, 2); }
	void PutBytes(size_t offset, const void* data, size_t size)
	{
		// With no bytes to copy, offset + size - 1 would name the byte before the offset, and wrap
		// around at offset 0.
		if (size > 0)
			memcpy(&fBytes.at(offset + size - 1) - (size - 1), data, size);
	}

	// Writes only the field header; the elements go in separately at offset + headerSize.
	// fieldSize covers the header and the elements but not the padding behind the field, and
	// elementSize -1 marks a field whose elements each start with a count word. Nothing is checked
	// here, so damaged headers can be built as well.
	void Field(size_t offset, uint32_t type, int32_t elementSize,
		int32_t count, int32_t fieldSize, int16_t headerSize,
		const char* name)
	{
		Put32(offset, type);
		Put32(offset + 4, (uint32_t)elementSize);
		Put32(offset + 8, (uint32_t)count);
		Put32(offset + 12, (uint32_t)fieldSize);
		Put16(offset + 16, (uint16_t)headerSize);
		PutBytes(offset + 18, name, strlen(name) + 1);
	}

	const std::vector<uint8_t>& Bytes() const { return fBytes; }
	uint8_t* Data() { return fBytes.data(); }
	int32_t Size() const { return (int32_t)fBytes.size(); }

private:
	std::vector<uint8_t> fBytes;
};


// Takes ContentSize() bytes rather than the capacity, so unused room at the end of the buffer does
// not take part in comparisons.
std::vector<uint8_t>
content_of(const KMessage& message)
{
	const uint8_t* buffer = (const uint8_t*)message.Buffer();
	return std::vector<uint8_t>(buffer, buffer + message.ContentSize());
}


// A buffer address inside the object itself means that the message uses neither heap memory nor a
// caller's buffer.
bool
uses_embedded_header(const KMessage& message)
{
	const uint8_t* object = (const uint8_t*)&message;
	const uint8_t* buffer = (const uint8_t*)message.Buffer();
	return buffer >= object && buffer < object + sizeof(message);
}


class KMessageTest : public ::testing::Test {
protected:
	// Messages that outgrow their embedded header need the boot heap, so it is set up again before
	// each test. A failed assertion here keeps the test body from running.
	void SetUp() override { ASSERT_EQ(heap_init(&fArgs), 0); }

	stage2_args fArgs = {};
};


// SetData takes the address of a value, and a kTypeBool element is a single byte.
const uint8_t kTrue = 1;
const uint8_t kFalse = 0;

}	// namespace


TEST_F(KMessageTest, FreshMessageIsTheEmbeddedHeader)
{
	KMessage message;
	EXPECT_EQ(message.ContentSize(), 28);
	EXPECT_EQ(message.BufferCapacity(), 28);
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_TRUE(uses_embedded_header(message));
	EXPECT_EQ(content_of(message), Image(28).Bytes());
	EXPECT_EQ(message.Sender(), -1);
	EXPECT_EQ(message.ReplyPort(), -1);

	KMessage coded(0x12345678);
	EXPECT_EQ(content_of(coded), Image(28, 0x12345678).Bytes());

	// This global is shared by all tests in the process; a test that filled it without unsetting
	// it would make these checks fail.
	EXPECT_TRUE(gBootVolume.IsEmpty());
	EXPECT_EQ(gBootVolume.What(), 0u);
	EXPECT_EQ(content_of(gBootVolume), Image(28).Bytes());
}


TEST_F(KMessageTest, FirstSetDataMovesToA64ByteHeapBuffer)
{
	KMessage message;
	ASSERT_EQ(message.SetData("packaged", kTypeBool, &kTrue, 1), STATUS_OK);
	EXPECT_FALSE(uses_embedded_header(message));
	// The content needs 57 bytes, which rounds up to the next multiple of 64.
	EXPECT_EQ(message.BufferCapacity(), 64);
	EXPECT_FALSE(message.IsEmpty());

	// "packaged": header align4(20 + 8) = 28, one byte of data.
	Image expected(57);
	// The field size is 28 + 1 = 29, so the message ends at 28 + 29 = 57. The last field gets no
	// padding.
	expected.Field(28, kTypeBool, 1, 1, 29, 28, "packaged");
	expected.Data()[56] = 1;
	EXPECT_EQ(content_of(message), expected.Bytes());
}


TEST_F(KMessageTest, BootVolumeFieldsAreLaidOutExactly)
{
	KMessage message;
	// The value needs more than 32 bits, so a getter or setter that cut it to an int32 would be
	// noticed.
	int64_t offset = 0x0000000100200000LL;
	int32_t method = 0;
	uint8_t disk[79];
	// The values run from 1 to 235 without repeating, so shifted or swapped bytes cannot compare
	// equal by chance.
	for (int i = 0; i < 79; i++)
		disk[i] = (uint8_t)(i * 3 + 1);

	ASSERT_EQ(message.SetData("partition offset", kTypeInt64, &offset, 8),
		STATUS_OK);
	ASSERT_EQ(message.SetData("packaged", kTypeBool, &kTrue, 1), STATUS_OK);
	ASSERT_EQ(message.AddString("packages state", "state_2024"), STATUS_OK);
	ASSERT_EQ(message.AddData("boot method", kTypeInt32, &method, 4),
		STATUS_OK);
	ASSERT_EQ(message.AddData("disk identifier", kTypeRaw, disk, 79),
		STATUS_OK);

	// Each field starts at the end of the one before, rounded up to 4: 28 + 44 = 72, 72 + 29 = 101
	// becomes 104, 104 + 51 = 155 becomes 156, 156 + 36 = 192. The last one ends at 192 + 115 =
	// 307, which is the unrounded message size.
	Image expected(307);
	// 28: "partition offset", header 36, data 64..72
	expected.Field(28, kTypeInt64, 8, 1, 44, 36, "partition offset");
	expected.PutBytes(64, &offset, 8);
	// 72: "packaged", header 28, data at 100, ends at 101
	expected.Field(72, kTypeBool, 1, 1, 29, 28, "packaged");
	expected.Data()[100] = 1;
	// 104: "packages state", variable: count word at 140, bytes 144..155
	expected.Field(104, kTypeString, -1, 1, 51, 36, "packages state");
	// The count includes the terminating zero: ten characters plus one. The field size follows as
	// 36 + 4 + 11 = 51.
	expected.Put32(140, 11);
	expected.PutBytes(144, "state_2024", 11);
	// 156: "boot method", header 32, data 188..192
	expected.Field(156, kTypeInt32, 4, 1, 36, 32, "boot method");
	expected.Put32(188, 0);
	// 192: "disk identifier", header 36, data 228..307
	expected.Field(192, kTypeRaw, 79, 1, 115, 36, "disk identifier");
	expected.PutBytes(228, disk, 79);

	EXPECT_EQ(content_of(message), expected.Bytes());
	EXPECT_EQ(message.BufferCapacity() % 64, 0);
	EXPECT_GE(message.BufferCapacity(), 307);

	const char* state;
	ASSERT_EQ(message.FindString("packages state", &state), STATUS_OK);
	EXPECT_STREQ(state, "state_2024");
	EXPECT_EQ(message.GetInt64("partition offset", -1), offset);
	EXPECT_TRUE(message.GetBool("packaged", false));
	// A name that is not in the message yields the caller's default instead of an error.
	EXPECT_FALSE(message.GetBool("booted from image", false));
}


TEST_F(KMessageTest, TwoCharacterNameField)
{
	KMessage message;
	int8_t value = -5;
	ASSERT_EQ(message.AddData("ab", kTypeInt8, &value, 1), STATUS_OK);
	ASSERT_EQ(message.AddInt8("cd", 7), STATUS_OK);

	// Header 24 bytes (20 + 2), the element ends the field at 25, and the
	// next field starts 28 bytes after the first.
	Image expected(81);
	expected.Field(28, kTypeInt8, 1, 1, 25, 24, "ab");
	// 0xfb is -5 as a two's complement byte.
	expected.Data()[52] = 0xfb;
	expected.Field(56, kTypeInt8, 1, 1, 25, 24, "cd");
	expected.Data()[80] = 7;
	EXPECT_EQ(content_of(message), expected.Bytes());
}


TEST_F(KMessageTest, SetDataOverwritesInPlace)
{
	KMessage message;
	ASSERT_EQ(message.SetData("packaged", kTypeBool, &kTrue, 1), STATUS_OK);
	ASSERT_EQ(message.SetInt32("boot method", 3), STATUS_OK);
	// The fields end at 28 + 29 = 57, padded to 60, and at 60 + 36 = 96. Overwriting must keep
	// this size, while appending an element would raise it.
	int32_t size = message.ContentSize();

	// Not the last field, but it holds a value: overwritten in place.
	ASSERT_EQ(message.SetData("packaged", kTypeBool, &kFalse, 1), STATUS_OK);
	ASSERT_EQ(message.SetData("packaged", kTypeBool, &kTrue, 1), STATUS_OK);
	ASSERT_EQ(message.SetInt32("boot method", 9), STATUS_OK);
	EXPECT_EQ(message.ContentSize(), size);

	KMessageField field;
	ASSERT_EQ(message.FindField("packaged", &field), STATUS_OK);
	EXPECT_EQ(field.CountElements(), 1);

	Image expected(size);
	expected.Field(28, kTypeBool, 1, 1, 29, 28, "packaged");
	expected.Data()[56] = 1;
	expected.Field(60, kTypeInt32, 4, 1, 36, 32, "boot method");
	expected.Put32(92, 9);
	EXPECT_EQ(content_of(message), expected.Bytes());
}


TEST_F(KMessageTest, SetDataRefusesAMismatchingField)
{
	KMessage message;
	int64_t offset = 1;
	int32_t small = 2;
	ASSERT_EQ(message.SetData("partition offset", kTypeInt64, &offset, 8),
		STATUS_OK);
	ASSERT_EQ(message.AddString("name", "x"), STATUS_OK);

	// The type matches, but four bytes do not fill the eight-byte element, and an in-place
	// overwrite cannot change the element size.
	EXPECT_EQ(message.SetData("partition offset", kTypeInt64, &small, 4),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.SetData("partition offset", kTypeInt32, &small, 4),
		STATUS_BAD_VALUE);
	// Variable-size elements are not overwritten, even when the new value has the same two bytes
	// of length as the old one.
	EXPECT_EQ(message.SetData("name", kTypeString, "y", 2),
		STATUS_BAD_VALUE);
	// kTypeAny is a wildcard for lookups and cannot be the type of a stored field.
	EXPECT_EQ(message.SetData("other", kTypeAny, &small, 4),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.SetData(nullptr, kTypeInt32, &small, 4),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.SetData("other", kTypeInt32, nullptr, 4),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.SetData("other", kTypeInt32, &small, -1),
		STATUS_BAD_VALUE);
}


TEST_F(KMessageTest, AddRules)
{
	KMessage message;
	int32_t value = 1;
	ASSERT_EQ(message.AddInt32("first", 1), STATUS_OK);
	ASSERT_EQ(message.AddInt32("first", 2), STATUS_OK);
	ASSERT_EQ(message.AddInt32("second", 3), STATUS_OK);
	// Compared again after the refused calls below, to show that none of them left a partial field
	// or element behind.
	int32_t size = message.ContentSize();

	// Only the last field can take elements: a third value in "first" would have to go where
	// "second" already starts.
	EXPECT_EQ(message.AddData("first", kTypeInt32, &value, 4),
		STATUS_BAD_VALUE);
	// A wrong type gives STATUS_BAD_TYPE here, whereas SetData answers the same mistake with
	// STATUS_BAD_VALUE.
	EXPECT_EQ(message.AddData("second", kTypeInt64, &value, 4),
		STATUS_BAD_TYPE);
	EXPECT_EQ(message.AddData("second", kTypeInt32, &value, 2),
		STATUS_BAD_VALUE);
	// AddField does not reopen an existing field. The name alone decides, whether the type matches
	// or not and whether or not the field is the last one.
	EXPECT_EQ(message.AddField("first", kTypeRaw), STATUS_NAME_IN_USE);
	EXPECT_EQ(message.AddField("second", kTypeInt32, 4), STATUS_NAME_IN_USE);
	EXPECT_EQ(message.AddData("x", kTypeAny, &value, 4), STATUS_BAD_VALUE);
	EXPECT_EQ(message.AddData(nullptr, kTypeInt32, &value, 4),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.AddArray("x", kTypeInt32, &value, 4, -1),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.AddField("", kTypeInt32, 4), STATUS_BAD_VALUE);
	EXPECT_EQ(message.ContentSize(), size);

	int32_t first;
	const void* data;
	int32_t numBytes;
	ASSERT_EQ(message.FindData("first", kTypeInt32, 1, &data, &numBytes),
		STATUS_OK);
	memcpy(&first, data, 4);
	EXPECT_EQ(first, 2);
	EXPECT_EQ(numBytes, 4);
}


TEST_F(KMessageTest, FindRules)
{
	KMessage message;
	ASSERT_EQ(message.AddInt32("Value", 5), STATUS_OK);
	ASSERT_EQ(message.AddInt32("Value", 6), STATUS_OK);

	const void* data;
	int32_t numBytes;
	// Name and type match, so the index is what is wrong; with two elements the valid indices are
	// 0 and 1.
	EXPECT_EQ(message.FindData("Value", kTypeInt32, 2, &data, &numBytes),
		STATUS_BAD_INDEX);
	EXPECT_EQ(message.FindData("Value", kTypeInt32, -1, &data, &numBytes),
		STATUS_BAD_INDEX);
	// Names are compared case-sensitively.
	EXPECT_EQ(message.FindData("value", kTypeInt32, &data, &numBytes),
		STATUS_NAME_NOT_FOUND);
	// A field of another type counts as not found, so callers cannot tell it from a missing name
	// by the status.
	EXPECT_EQ(message.FindData("Value", kTypeInt64, &data, &numBytes),
		STATUS_NAME_NOT_FOUND);
	EXPECT_EQ(message.FindData("Value", kTypeAny, &data, &numBytes),
		STATUS_OK);
	EXPECT_EQ(message.FindData("Value", kTypeInt32, nullptr, &numBytes),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.FindData("Value", kTypeInt32, &data, nullptr),
		STATUS_BAD_VALUE);
	EXPECT_EQ(message.FindField(nullptr, nullptr), STATUS_BAD_VALUE);

	KMessage empty;
	EXPECT_EQ(empty.FindData("Value", kTypeAny, &data, &numBytes),
		STATUS_NAME_NOT_FOUND);
}


TEST_F(KMessageTest, ArraysAndVariableElements)
{
	KMessage message;
	int16_t shorts[3] = {1, 2, 3};
	ASSERT_EQ(message.AddArray("s", kTypeInt16, shorts, 2, 3), STATUS_OK);
	// Adding zero elements to an existing field succeeds and changes nothing; the count below
	// stays 3.
	ASSERT_EQ(message.AddArray("s", kTypeInt16, shorts, 2, 0), STATUS_OK);
	// The last argument says that the elements do not share one size, which stores -1 as the
	// element size and puts a count word before each element.
	ASSERT_EQ(message.AddData("v", kTypeRaw, "a", 1, false), STATUS_OK);
	ASSERT_EQ(message.AddData("v", kTypeRaw, "bcdef", 5, false), STATUS_OK);
	ASSERT_EQ(message.AddData("v", kTypeRaw, "", 0, false), STATUS_OK);

	// 28: "s", header 24, six bytes 52..58 (no padding between elements)
	// 60: "v", header 24; counts at 84, 92, 104; bytes at 88, 96..101
	Image expected(108);
	expected.Field(28, kTypeInt16, 2, 3, 30, 24, "s");
	expected.PutBytes(52, shorts, 6);
	// Each variable-size element starts on a multiple of 4: the first ends at 89 and the next
	// begins at 92, the second ends at 101 and the third begins at 104. The field runs to 108, so
	// its size is 108 - 60 = 48.
	expected.Field(60, kTypeRaw, -1, 3, 48, 24, "v");
	expected.Put32(84, 1);
	expected.PutBytes(88, "a", 1);
	expected.Put32(92, 5);
	expected.PutBytes(96, "bcdef", 5);
	// An empty element still takes its count word, so it is counted and can be found by index.
	expected.Put32(104, 0);
	EXPECT_EQ(content_of(message), expected.Bytes());

	KMessageField field;
	ASSERT_EQ(message.FindField("v", kTypeRaw, &field), STATUS_OK);
	EXPECT_FALSE(field.HasFixedElementSize());
	EXPECT_EQ(field.ElementSize(), -1);
	EXPECT_EQ(field.CountElements(), 3);
	int32_t size;
	const char* element = (const char*)field.ElementAt(1, &size);
	ASSERT_NE(element, nullptr);
	// The stored bytes have no terminating zero, so the length must come from the returned size.
	EXPECT_EQ(std::string(element, size), "bcdef");
	EXPECT_EQ(field.ElementAt(3, &size), nullptr);
	// A variable-size field needs a size.
	EXPECT_EQ(field.AddElement("x"), STATUS_BAD_VALUE);

	ASSERT_EQ(message.FindField("s", &field), STATUS_OK);
	EXPECT_EQ(field.ElementSize(), 2);
	EXPECT_EQ(*(const int16_t*)field.ElementAt(2), 3);
	// Not the last field any more.
	EXPECT_EQ(field.AddElement(shorts), STATUS_BAD_VALUE);
}


TEST_F(KMessageTest, FieldHandleAddsToTheLastField)
{
	KMessage message;
	KMessageField field;
	// This creates a field without elements, which the handle then fills. The handle reports the
	// new count after each addition, so it need not be looked up again.
	ASSERT_EQ(message.AddField("n", kTypeInt32, 4, &field), STATUS_OK);
	EXPECT_STREQ(field.Name(), "n");
	EXPECT_EQ(field.TypeCode(), kTypeInt32);
	int32_t values[2] = {10, 20};
	EXPECT_EQ(field.AddElement(&values[0]), STATUS_OK);
	EXPECT_EQ(field.AddElements(&values[1], 1), STATUS_OK);
	// The field was created for 4-byte elements; a size of 8 is refused and the count stays at 2.
	EXPECT_EQ(field.AddElements(values, 1, 8), STATUS_BAD_VALUE);
	EXPECT_EQ(field.CountElements(), 2);
	EXPECT_EQ(*(const int32_t*)field.ElementAt(1), 20);

	// A handle that was never attached to a field answers with neutral values and refuses
	// additions.
	KMessageField unset;
	EXPECT_EQ(unset.Name(), nullptr);
	EXPECT_EQ(unset.TypeCode(), 0u);
	EXPECT_EQ(unset.ElementSize(), -1);
	EXPECT_EQ(unset.CountElements(), 0);
	EXPECT_EQ(unset.AddElement(values, 4), STATUS_BAD_VALUE);
}


TEST_F(KMessageTest, GetNextFieldWalksInBufferOrder)
{
	KMessage message;
	KMessageField field;
	// The handle is also the cursor. An unset one asks for the first field, and this failed call
	// leaves it unset, so the loop below still starts at "one".
	EXPECT_EQ(message.GetNextField(&field), STATUS_NAME_NOT_FOUND);

	ASSERT_EQ(message.AddInt32("one", 1), STATUS_OK);
	ASSERT_EQ(message.AddString("two", "2"), STATUS_OK);
	ASSERT_EQ(message.AddBool("three", true), STATUS_OK);

	std::vector<std::string> names;
	while (message.GetNextField(&field) == STATUS_OK)
		names.push_back(field.Name());
	EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
	// At the end the cursor stays on the last field; asking again does not start over from the
	// first.
	EXPECT_EQ(message.GetNextField(&field), STATUS_NAME_NOT_FOUND);

	KMessage other;
	ASSERT_EQ(other.AddInt32("x", 1), STATUS_OK);
	// The handle still refers to a field of the first message, so it cannot serve as a cursor in
	// another one.
	EXPECT_EQ(other.GetNextField(&field), STATUS_BAD_VALUE);
}


TEST_F(KMessageTest, DeliveryInfoAndWhat)
{
	KMessage message(7);
	// The arguments are target token, reply port, reply token and sender, but the sender is stored
	// first, at offset 12.
	message.SetDeliveryInfo(1, 2, 3, 4);
	message.SetWhat(0x61626364);

	Image expected(28, 0x61626364);
	expected.Put32(12, 4);
	expected.Put32(16, 1);
	expected.Put32(20, 2);
	expected.Put32(24, 3);
	EXPECT_EQ(content_of(message), expected.Bytes());
	EXPECT_EQ(message.Sender(), 4);
	EXPECT_EQ(message.TargetToken(), 1);
	EXPECT_EQ(message.ReplyPort(), 2);
	EXPECT_EQ(message.ReplyToken(), 3);
}


TEST_F(KMessageTest, UnsetAndSetToStartOver)
{
	KMessage message(5);
	ASSERT_EQ(message.AddInt32("x", 1), STATUS_OK);
	// Drops the field and also resets the what code from 5 to 0.
	message.Unset();
	EXPECT_TRUE(uses_embedded_header(message));
	EXPECT_EQ(content_of(message), Image(28).Bytes());

	ASSERT_EQ(message.AddInt32("x", 1), STATUS_OK);
	EXPECT_EQ(message.SetTo(9), STATUS_OK);
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(content_of(message), Image(28, 9).Bytes());
}


TEST_F(KMessageTest, CallerBufferGetsAFreshHeaderAndDoesNotGrow)
{
	alignas(4) uint8_t buffer[64];
	// A non-zero fill shows that SetTo writes all 28 header bytes itself and does not rely on a
	// cleared buffer.
	memset(buffer, 0xee, sizeof(buffer));
	KMessage message;
	ASSERT_EQ(message.SetTo(buffer, sizeof(buffer), 3), STATUS_OK);
	EXPECT_EQ(message.Buffer(), buffer);
	EXPECT_EQ(message.BufferCapacity(), 64);
	EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 28),
		Image(28, 3).Bytes());

	ASSERT_EQ(message.AddInt32("a", 1), STATUS_OK);
	int32_t size = message.ContentSize();
	uint8_t big[40] = {};
	// "a" ends at 28 + 24 + 4 = 56. "b" would need 24 + 40 more bytes and end at 120, past the 64
	// available, and a caller's buffer is never replaced by a larger one.
	EXPECT_EQ(message.AddData("b", kTypeRaw, big, sizeof(big)),
		STATUS_BUFFER_OVERFLOW);
	EXPECT_EQ(message.ContentSize(), size);
	EXPECT_EQ(message.GetInt32("a", 0), 1);

	// 27 is one byte short of a header. A size of -1 means taking the size from an existing
	// header, which needs the flag to initialize from the buffer; the read-only and clone flags
	// are refused without that flag too.
	struct { void* buffer; int32_t size; uint32_t flags; } bad[] = {
		{nullptr, 64, 0},
		{buffer, -1, 0},
		{buffer, 0, 0},
		{buffer, 27, 0},
		{buffer, 64, KMessage::kMessageFlagReadOnly},
		{buffer, 64, KMessage::kMessageFlagCloneBuffer},
	};
	for (const auto& c : bad) {
		EXPECT_EQ(message.SetTo(c.buffer, c.size, 0, c.flags),
			STATUS_BAD_VALUE) << c.size << " " << c.flags;
		// A failed SetTo leaves an empty message on its embedded header and not the previous
		// contents.
		EXPECT_TRUE(uses_embedded_header(message));
	}
}


TEST_F(KMessageTest, AdoptsAHandBuiltMessageReadOnly)
{
	Image image(92);
	image.Field(28, kTypeInt32, 4, 1, 28, 24, "id");
	image.Put32(52, 77);
	image.Field(56, kTypeString, -1, 1, 36, 24, "name");
	image.Put32(80, 8);
	image.PutBytes(84, "volume1", 8);

	std::vector<uint8_t> original = image.Bytes();
	KMessage message;
	// The const pointer selects the read-only overload, which uses the buffer in place instead of
	// copying it.
	ASSERT_EQ(message.SetTo((const void*)image.Data(), image.Size()),
		STATUS_OK);
	EXPECT_EQ(message.Buffer(), image.Data());
	EXPECT_FALSE(message.IsEmpty());
	EXPECT_EQ(message.GetInt32("id", 0), 77);
	const char* name;
	ASSERT_EQ(message.FindString("name", &name), STATUS_OK);
	EXPECT_STREQ(name, "volume1");

	// Even an overwrite that would fit in place is refused.
	EXPECT_EQ(message.SetInt32("id", 5), STATUS_NOT_ALLOWED);
	EXPECT_EQ(message.AddString("name", "x"), STATUS_NOT_ALLOWED);
	EXPECT_EQ(message.AddInt32("new", 1), STATUS_NOT_ALLOWED);
	// These two return no status; on a read-only message they do nothing, as the unchanged bytes
	// below show.
	message.SetWhat(1);
	message.SetDeliveryInfo(1, 2, 3, 4);
	EXPECT_EQ(message.What(), 0u);
	EXPECT_EQ(image.Bytes(), original);

	// The size may come from the header.
	KMessage sized;
	ASSERT_EQ(sized.SetTo((const void*)image.Data()), STATUS_OK);
	EXPECT_EQ(sized.BufferCapacity(), 92);
}


TEST_F(KMessageTest, CloneAndUnalignedBuffersAreCopied)
{
	Image image(56);
	image.Field(28, kTypeInt32, 4, 1, 28, 24, "id");
	image.Put32(52, 77);
	std::vector<uint8_t> original = image.Bytes();

	KMessage clone;
	// Size -1 reads the size from the message header. The clone flag gives the message its own
	// buffer, which can be changed and can grow.
	ASSERT_EQ(clone.SetTo(image.Data(), -1, 0,
		KMessage::kMessageFlagInitFromBuffer
			| KMessage::kMessageFlagCloneBuffer), STATUS_OK);
	EXPECT_NE(clone.Buffer(), image.Data());
	ASSERT_EQ(clone.SetInt32("id", 5), STATUS_OK);
	ASSERT_EQ(clone.AddInt32("more", 6), STATUS_OK);
	EXPECT_EQ(image.Bytes(), original);
	EXPECT_EQ(clone.GetInt32("id", 0), 5);

	// Read-only but unaligned: copied into an owned, writable buffer.
	std::vector<uint8_t> shifted(original.size() + 1);
	memcpy(shifted.data() + 1, original.data(), original.size());
	KMessage unaligned;
	ASSERT_EQ(unaligned.SetTo((const void*)(shifted.data() + 1),
		(int32_t)original.size()), STATUS_OK);
	EXPECT_NE(unaligned.Buffer(), shifted.data() + 1);
	EXPECT_EQ((addr_t)unaligned.Buffer() % 4, 0u);
	EXPECT_EQ(content_of(unaligned), original);
	EXPECT_EQ(unaligned.GetInt32("id", 0), 77);
}


TEST_F(KMessageTest, OwnOutputAdoptsCleanly)
{
	KMessage message;
	ASSERT_EQ(message.SetInt64("partition offset", 1 << 20), STATUS_OK);
	ASSERT_EQ(message.SetBool("packaged", true), STATUS_OK);
	ASSERT_EQ(message.AddString("packages state", "state_1"), STATUS_OK);
	ASSERT_EQ(message.AddString("packages state", "second"), STATUS_OK);
	// The content ends at 163, behind "second" and its zero, without padding. Adoption has to
	// accept such an unaligned end, since the class produces it.
	std::vector<uint8_t> bytes = content_of(message);

	KMessage copy;
	ASSERT_EQ(copy.SetTo((const void*)bytes.data(), (int32_t)bytes.size()),
		STATUS_OK);
	const void* data;
	int32_t size;
	ASSERT_EQ(copy.FindData("packages state", kTypeString, 1, &data, &size),
		STATUS_OK);
	EXPECT_STREQ((const char*)data, "second");
	EXPECT_EQ(size, 7);
}


TEST_F(KMessageTest, AdoptionRejectsMalformedMessages)
{
	struct Case {
		const char* what;
		int32_t capacity;
		void (*damage)(Image& image);
	};
	// A valid message of two fields, each case damages one thing.
	auto build = []() {
		Image image(80);
		image.Field(28, kTypeInt32, 4, 1, 28, 24, "id");
		image.Put32(52, 77);
		// A 20-byte header is just enough for the 18 fixed bytes, one character and its zero;
		// AddData would write 24. The element is an empty one, so the field ends with its count
		// word at 80.
		image.Field(56, kTypeRaw, -1, 1, 24, 20, "r");
		image.Put32(76, 0);
		return image;
	};
	// The intact fields end at 56 and 80. Size 75 cuts the second one short, and field size 28
	// would carry it to 84. An element count word of 4 claims bytes 80 to 84, and a second element
	// would need a count word at 80. Two fixed elements need 24 + 8 = 32 bytes in a field of 28.
	// Element size 0xfffffffe is -2, while only -1 marks variable size.
	const Case cases[] = {
		{"size beyond capacity", 60, [](Image&) {}},
		{"bad magic", 80, [](Image& i) { i.Put32(0, 0x6b4d7348); }},
		{"size below a header", 80, [](Image& i) { i.Put32(4, 27); }},
		{"last field truncated", 80, [](Image& i) { i.Put32(4, 75); }},
		{"field size beyond the message", 80,
			[](Image& i) { i.Put32(56 + 12, 28); }},
		{"field size below a header", 80,
			[](Image& i) { i.Put32(28 + 12, 19); }},
		{"header size beyond the field", 80,
			[](Image& i) { i.Put16(28 + 16, 32); }},
		{"type any", 80, [](Image& i) { i.Put32(28, kTypeAny); }},
		{"negative count", 80, [](Image& i) { i.Put32(28 + 8, 0xffffffff); }},
		{"empty name", 80, [](Image& i) { i.Data()[28 + 18] = 0; }},
		{"unterminated name", 80, [](Image& i) {
			// The six bytes from 18 to 24 reach the end of the header, so no zero is left inside
			// it.
			memset(i.Data() + 28 + 18, 'x', 6); }},
		{"element bytes beyond the end", 80,
			[](Image& i) { i.Put32(76, 4); }},
		{"second element beyond the end", 80,
			[](Image& i) { i.Put32(56 + 8, 2); }},
		{"fixed elements beyond the field", 80,
			[](Image& i) { i.Put32(28 + 8, 2); }},
		{"bad element size", 80, [](Image& i) { i.Put32(28 + 4, 0xfffffffe); }},
	};
	for (const Case& c : cases) {
		Image image = build();
		c.damage(image);
		KMessage message;
		// Earlier content shows that a rejected adoption empties the message and does not merely
		// leave it as it was.
		ASSERT_EQ(message.AddInt32("previous", 1), STATUS_OK);
		EXPECT_EQ(message.SetTo((const void*)image.Data(), c.capacity),
			STATUS_BAD_DATA) << c.what;
		EXPECT_TRUE(message.IsEmpty()) << c.what;
		EXPECT_EQ(content_of(message), Image(28).Bytes()) << c.what;
	}

	// The undamaged message is accepted.
	Image image = build();
	// Without this check, code that rejected every message would pass all the cases above.
	KMessage message;
	EXPECT_EQ(message.SetTo((const void*)image.Data(), 80), STATUS_OK);
	EXPECT_EQ(message.GetInt32("id", 0), 77);
}


TEST_F(KMessageTest, ReadOnlyAdoptionArguments)
{
	Image image(28);
	KMessage message;
	EXPECT_EQ(message.SetTo((const void*)nullptr, 28), STATUS_BAD_VALUE);
	// A capacity below one header is a bad argument, while a message that states such a size in
	// its own header is bad data.
	EXPECT_EQ(message.SetTo((const void*)image.Data(), 27), STATUS_BAD_VALUE);
	EXPECT_EQ(message.SetTo((const void*)image.Data(), 0), STATUS_BAD_VALUE);
	EXPECT_EQ(message.SetTo((const void*)image.Data(), 28), STATUS_OK);
	EXPECT_TRUE(message.IsEmpty());
	KMessageField field;
	EXPECT_EQ(message.GetNextField(&field), STATUS_NAME_NOT_FOUND);
}


TEST_F(KMessageTest, ManyFieldsGrowTheBufferIn64ByteSteps)
{
	KMessage message;
	for (int i = 0; i < 50; i++) {
		std::string name = "field" + std::to_string(i);
		ASSERT_EQ(message.SetInt32(name.c_str(), i), STATUS_OK);
		// Together these three checks pin the capacity to the content size rounded up to 64, with
		// no doubling: the first field ends at 28 + 32 = 60 and gives 64, the second ends at 92
		// and gives 128.
		ASSERT_EQ(message.BufferCapacity() % 64, 0);
		ASSERT_GE(message.BufferCapacity(), message.ContentSize());
		ASSERT_LT(message.BufferCapacity() - message.ContentSize(), 64);
	}
	// Reading back after the last growth shows that earlier fields survived each move to a larger
	// buffer.
	for (int i = 0; i < 50; i++) {
		std::string name = "field" + std::to_string(i);
		EXPECT_EQ(message.GetInt32(name.c_str(), -1), i);
	}
}
