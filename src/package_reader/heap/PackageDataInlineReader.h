// Reads the bytes a YPackageData holds inline (the record must outlive
// the reader).
#ifndef PACKAGE_READER_PACKAGE_DATA_INLINE_READER_H
#define PACKAGE_READER_PACKAGE_DATA_INLINE_READER_H

#include "heap/YBufferDataReader.h"
#include "heap/YPackageData.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class PackageDataInlineReader : public YBufferDataReader {
public:
	explicit PackageDataInlineReader(const YPackageData& data);
	virtual ~PackageDataInlineReader();
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
