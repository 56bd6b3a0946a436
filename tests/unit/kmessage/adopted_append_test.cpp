// Appending to the last field of an adopted message. The validation lets a
// field end in filler (its field size covers more than its elements, or the
// message size runs past the field); data appended behind the filler would
// not be where readers look for the next element, so such appends are
// refused, while a field without filler takes new elements normally.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <vector>

#include <boot/message/KMessage.h>
#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <support/status.h>

namespace {

// A 4-byte aligned buffer with room to grow, holding one field at offset
// 28 whose one-character name gives a 24-byte field header.
class AdoptedMessage {
public:
	AdoptedMessage(type_code type, int32_t elementSize, int32_t fieldSize,
		int32_t messageSize)
		:
		fWords(kCapacity / 4, 0)
	{
		Put32(0, 0x6b4d7347);
		Put32(4, messageSize);
		for (int offset = 12; offset < 28; offset += 4)
			Put32(offset, 0xffffffff);
		Put32(28, type);
		Put32(32, elementSize);
		Put32(36, 1);
		Put32(40, fieldSize);
		uint16_t headerSize = 24;
		memcpy(Bytes() + 44, &headerSize, 2);
		Bytes()[46] = 'f';
	}

	uint8_t* Bytes() { return (uint8_t*)fWords.data(); }
	void Put32(int offset, uint32_t value)
		{ memcpy(Bytes() + offset, &value, 4); }

	static const int32_t kCapacity = 128;

private:
	std::vector<uint32_t> fWords;
};


struct AppendCase {
	const char* name;
	type_code type;
	int32_t elementSize;
	// The first element's bytes at offset 52 (a count word first for a
	// variable-size field).
	std::vector<uint8_t> element;
	int32_t fieldSize;
	int32_t messageSize;
	status_t expected;
};


void
PrintTo(const AppendCase& test, std::ostream* out)
{
	*out << test.name;
}


std::vector<uint8_t>
counted(const char* text)
{
	int32_t count = strlen(text) + 1;
	std::vector<uint8_t> bytes((uint8_t*)&count, (uint8_t*)&count + 4);
	bytes.insert(bytes.end(), text, text + count);
	return bytes;
}


class AdoptedAppendTest : public ::testing::TestWithParam<AppendCase> {
protected:
	void SetUp() override { ASSERT_EQ(heap_init(&fArgs), STATUS_OK); }

	stage2_args fArgs = {};
};


TEST_P(AdoptedAppendTest, AppendLandsWhereReadersLookOrIsRefused)
{
	const AppendCase& test = GetParam();
	AdoptedMessage image(test.type, test.elementSize, test.fieldSize,
		test.messageSize);
	memcpy(image.Bytes() + 52, test.element.data(), test.element.size());

	KMessage message;
	ASSERT_EQ(message.SetTo(image.Bytes(), AdoptedMessage::kCapacity, 0,
		KMessage::kMessageFlagInitFromBuffer), STATUS_OK);
	std::vector<uint8_t> before(image.Bytes(),
		image.Bytes() + AdoptedMessage::kCapacity);

	const uint8_t added[4] = { 0x11, 0x22, 0x33, 0x44 };
	int32_t addedSize = test.elementSize >= 0 ? test.elementSize : 3;
	EXPECT_EQ(message.AddData("f", test.type, added, addedSize,
		test.elementSize >= 0), test.expected);

	if (test.expected != STATUS_OK) {
		EXPECT_EQ(std::vector<uint8_t>(image.Bytes(),
			image.Bytes() + AdoptedMessage::kCapacity), before);
		return;
	}

	// The new element is element 1, also for a reader of a copy.
	KMessage copy;
	ASSERT_EQ(copy.SetTo((const void*)message.Buffer(),
		message.ContentSize()), STATUS_OK);
	const void* data;
	int32_t size;
	ASSERT_EQ(copy.FindData("f", test.type, 1, &data, &size), STATUS_OK);
	ASSERT_EQ(size, addedSize);
	EXPECT_EQ(memcmp(data, added, addedSize), 0);
}


INSTANTIATE_TEST_SUITE_P(Fields, AdoptedAppendTest, ::testing::Values(
	AppendCase{ "VariableTight", kTypeString, -1, counted("ab"), 31, 59,
		STATUS_OK },
	AppendCase{ "VariableWithFiller", kTypeString, -1, counted("ab"), 35, 63,
		STATUS_BAD_DATA },
	AppendCase{ "FixedTight", kTypeInt32, 4, { 1, 0, 0, 0 }, 28, 56,
		STATUS_OK },
	AppendCase{ "FixedWithFiller", kTypeInt32, 4, { 1, 0, 0, 0 }, 32, 60,
		STATUS_BAD_DATA },
	AppendCase{ "ByteFieldTight", kTypeInt8, 1, { 7 }, 25, 53, STATUS_OK },
	AppendCase{ "MessageRunsPastTheField", kTypeInt8, 1, { 7 }, 25, 56,
		STATUS_BAD_DATA }),
	[](const ::testing::TestParamInfo<AppendCase>& caseInfo)
		{ return std::string(caseInfo.param.name); });

}	// namespace
