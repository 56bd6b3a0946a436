/*
 * Passes the record's inline bytes and their size to the YBufferDataReader base and adds no
 * reading code itself.
 */
#include "heap/PackageDataInlineReader.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


PackageDataInlineReader::PackageDataInlineReader(const YPackageData& data)
	:
	YBufferDataReader(data.InlineData(), (size_t)data.Size())
{
}


PackageDataInlineReader::~PackageDataInlineReader()
{
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
