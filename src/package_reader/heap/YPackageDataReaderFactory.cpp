/*
 * Picks the reader for a package value by its form: inline bytes need no heap, other values become
 * an offset and size within heapReader.
 */
#include "heap/YPackageDataReaderFactory.h"

#include <new>

#include "heap/PackageDataHeapReader.h"
#include "heap/PackageDataInlineReader.h"

namespace YPackageKit {
namespace YQPKG {


status_t
YPackageDataReaderFactory::CreatePackageDataReader(
	YAbstractBufferedDataReader* heapReader, const YPackageData& data,
	YAbstractBufferedDataReader*& _reader)
{
	YAbstractBufferedDataReader* reader;
	if (data.IsEncodedInline())
		reader = new(std::nothrow) YPrivate::PackageDataInlineReader(data);
	else {
		reader = new(std::nothrow) YPrivate::PackageDataHeapReader(heapReader,
			data.Offset(), data.Size());
	}
	if (reader == nullptr)
		return STATUS_NO_MEMORY;
	// Set on success only; when memory runs out the caller's pointer is unchanged.
	_reader = reader;
	return STATUS_OK;
}

}	// namespace YQPKG
}	// namespace YPackageKit
