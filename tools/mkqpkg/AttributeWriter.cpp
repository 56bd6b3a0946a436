/*
 * Builds an attribute tree as a byte string in fTree by appending, so the order of calls is the
 * order in the output. A value is a tag followed by its bytes; after one written with hasChildren
 * the caller writes the children and closes them with EndList. SetStringTable has to come before
 * the String calls that should use the table, since references are indices into it.
 */
#include "AttributeWriter.h"

#include "qpkg/qpkg_attributes.h"

using namespace YPackageKit::YQPKG;

namespace mkqpkg {


void
AttributeWriter::SetStringTable(const std::vector<std::string>& strings)
{
	fStrings = strings;
	fIndices.clear();
	for (size_t i = 0; i < fStrings.size(); i++)
		fIndices[fStrings[i]] = i;
}


// The table {"a", "bc"} becomes a, NUL, b, c, NUL, NUL. An empty table gives no bytes at all, not
// even the closing NUL.
std::string
AttributeWriter::StringsBytes() const
{
	if (fStrings.empty())
		return "";
	std::string bytes;
	for (const std::string& string : fStrings) {
		bytes += string;
		bytes += '\0';
	}
	return bytes + '\0';
}


// Writes 7 bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xac
// 0x02. The loop runs at least once, so 0 still yields one byte.
void
AttributeWriter::_Number(uint64_t value)
{
	do {
		uint8_t byte = value & 0x7f;
		value >>= 7;
		if (value != 0)
			byte |= 0x80;
		fTree += (char)byte;
	} while (value != 0);
}


void
AttributeWriter::_Tag(uint8_t id, uint8_t type, uint8_t encoding,
	bool hasChildren)
{
	_Number(qpkg_attribute_tag(id, type, encoding, hasChildren));
}


void
AttributeWriter::String(uint8_t id, const std::string& value,
	bool hasChildren)
{
	auto found = fIndices.find(value);
	if (found != fIndices.end()) {
		_Tag(id, kQPKGTypeString, kQPKGEncodingStringTable, hasChildren);
		_Number(found->second);
		return;
	}
	_Tag(id, kQPKGTypeString, kQPKGEncodingStringInline, hasChildren);
	fTree += value;
	fTree += '\0';
}


void
AttributeWriter::Uint(uint8_t id, uint64_t value, bool hasChildren)
{
	uint8_t encoding;
	size_t size;
	if (value <= 0xff) {
		encoding = kQPKGEncodingInt8;
		size = 1;
	} else if (value <= 0xffff) {
		encoding = kQPKGEncodingInt16;
		size = 2;
	} else if (value <= 0xffffffff) {
		encoding = kQPKGEncodingInt32;
		size = 4;
	} else {
		encoding = kQPKGEncodingInt64;
		size = 8;
	}
	_Tag(id, kQPKGTypeUint, encoding, hasChildren);
	// Most significant byte first: 0x1234 takes the 16-bit encoding and is written as 0x12 0x34.
	for (size_t i = size; i-- > 0;)
		fTree += (char)(value >> (8 * i));
}


void
AttributeWriter::InlineData(const std::string& data)
{
	_Tag(kAttributeData, kQPKGTypeRaw, kQPKGEncodingRawInline, false);
	_Number(data.size());
	fTree += data;
}


void
AttributeWriter::HeapData(uint64_t size, uint64_t offset)
{
	_Tag(kAttributeData, kQPKGTypeRaw, kQPKGEncodingRawHeap, false);
	_Number(size);
	_Number(offset);
}


void
AttributeWriter::EndList()
{
	fTree += '\0';
}

}	// namespace mkqpkg
