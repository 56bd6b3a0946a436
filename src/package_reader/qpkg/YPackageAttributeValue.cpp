/*
 * Stores short raw data inside the value itself and turns either raw form into a YPackageData.
 */
#include "qpkg/YPackageAttributeValue.h"

#include <string.h>

namespace YPackageKit {
namespace YQPKG {


void
YPackageAttributeValue::SetToData(uint8 size, const void* bytes)
{
	// A larger size is cut to the capacity of data.raw, so the copy cannot overrun it.
	if (size > kMaxInlineDataSize)
		size = kMaxInlineDataSize;
	data.size = size;
	if (size > 0)
		memcpy(data.raw, bytes, size);
	type = kQPKGTypeRaw;
	encoding = kQPKGEncodingRawInline;
}


YPackageData
YPackageAttributeValue::PackageData() const
{
	YPackageData result;
	if (encoding == kQPKGEncodingRawHeap)
		result.SetData(data.size, data.offset);
	else
		result.SetData((uint8)data.size, data.raw);
	return result;
}

}	// namespace YQPKG
}	// namespace YPackageKit
