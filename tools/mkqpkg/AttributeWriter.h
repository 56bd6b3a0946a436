// Encodes one section's attribute tree: tags, values in the smallest
// integer encoding, strings inline or as references into the section's
// string table.
#ifndef MKQPKG_ATTRIBUTE_WRITER_H
#define MKQPKG_ATTRIBUTE_WRITER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mkqpkg {

class AttributeWriter {
public:
	// Strings of the table are written as references, others inline.
	void SetStringTable(const std::vector<std::string>& strings);
	const std::vector<std::string>& StringTable() const { return fStrings; }
	// The strings subsection: each string with its NUL, then a NUL.
	std::string StringsBytes() const;

	void String(uint8_t id, const std::string& value,
		bool hasChildren = false);
	void Uint(uint8_t id, uint64_t value, bool hasChildren = false);
	void InlineData(const std::string& data);
	void HeapData(uint64_t size, uint64_t offset);
	// Ends the current child list (or the top-level list).
	void EndList();

	const std::string& Tree() const { return fTree; }

private:
	void _Tag(uint8_t id, uint8_t type, uint8_t encoding, bool hasChildren);
	void _Number(uint64_t value);

	std::vector<std::string> fStrings;
	std::map<std::string, uint64_t> fIndices;
	std::string fTree;
};

}	// namespace mkqpkg

#endif
