/*
 * Packs size and form into one word, whose top bit marks inline data.
 */
#include "heap/YPackageData.h"

#include <string.h>

namespace YPackageKit {
namespace YQPKG {


YPackageData::YPackageData()
	:
	fEncodedSize(kInlineFlag),
	fOffset(0)
{
}


void
YPackageData::SetData(uint64 size, uint64 offset)
{
	fEncodedSize = size & ~kInlineFlag;
	fOffset = offset;
}


void
YPackageData::SetData(uint8 size, const void* data)
{
	if (size > kMaxInlineDataSize)
		size = kMaxInlineDataSize;
	fEncodedSize = (uint64)size | kInlineFlag;
	// The union shares these 8 bytes with fInlineData, so unused inline bytes become zero.
	fOffset = 0;
	if (size > 0)
		memcpy(fInlineData, data, size);
}

}	// namespace YQPKG
}	// namespace YPackageKit
