// One attribute value as read from a section: a number, a string (pointing
// into the loaded section) or raw data (inline bytes or a heap range).
#ifndef PACKAGE_READER_Y_PACKAGE_ATTRIBUTE_VALUE_H
#define PACKAGE_READER_Y_PACKAGE_ATTRIBUTE_VALUE_H

#include <SupportDefs.h>

#include "heap/YPackageData.h"
#include "qpkg/qpkg_attributes.h"

namespace YPackageKit {
namespace YQPKG {

struct YPackageAttributeValue {
	union {
		int64 signedInt;
		uint64 unsignedInt;
		const char* string;
		struct {
			uint64 size;
			union {
				uint64 offset;
				uint8 raw[kMaxInlineDataSize];
			};
		} data;
	};
	uint8 type;
	uint8 encoding;

	YPackageAttributeValue() : unsignedInt(0), type(kQPKGTypeInvalid),
		encoding(0) { data.offset = 0; }

	void SetTo(uint64 value)
	{
		unsignedInt = value;
		type = kQPKGTypeUint;
	}

	void SetTo(const char* value)
	{
		string = value;
		type = kQPKGTypeString;
	}

	void SetToData(uint64 size, uint64 offset)
	{
		data.size = size;
		data.offset = offset;
		type = kQPKGTypeRaw;
		encoding = kQPKGEncodingRawHeap;
	}

	void SetToData(uint8 size, const void* bytes);

	// The YPackageData the raw value describes.
	YPackageData PackageData() const;
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
