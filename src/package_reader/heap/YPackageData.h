// Where the bytes of a package entry or attribute are: a size and either
// an offset into the uncompressed heap or up to 8 bytes held inline.
#ifndef PACKAGE_READER_Y_PACKAGE_DATA_H
#define PACKAGE_READER_Y_PACKAGE_DATA_H

#include <SupportDefs.h>

namespace YPackageKit {
namespace YQPKG {

static const size_t kMaxInlineDataSize = 8;

class YPackageData {
public:
	// Inline, with no bytes.
	YPackageData();

	uint64 Size() const { return fEncodedSize & ~kInlineFlag; }
	bool IsEncodedInline() const { return (fEncodedSize & kInlineFlag) != 0; }
	uint64 Offset() const { return IsEncodedInline() ? 0 : fOffset; }
	const uint8* InlineData() const { return fInlineData; }

	// The heap form.
	void SetData(uint64 size, uint64 offset);
	// The inline form; at most kMaxInlineDataSize bytes are kept.
	void SetData(uint8 size, const void* data);

private:
	static const uint64 kInlineFlag = (uint64)1 << 63;

	uint64 fEncodedSize;
	union {
		uint64 fOffset;
		uint8 fInlineData[kMaxInlineDataSize];
	};
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
