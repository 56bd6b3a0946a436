#include "heap/PackageDataHeapReader.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


PackageDataHeapReader::PackageDataHeapReader(
	YAbstractBufferedDataReader* heapReader, uint64 offset, uint64 size)
	:
	fHeapReader(heapReader),
	fOffset(offset),
	fSize(size)
{
}


PackageDataHeapReader::~PackageDataHeapReader()
{
}


status_t
PackageDataHeapReader::ReadDataToOutput(off_t offset, size_t size,
	YDataIO* output)
{
	if (size == 0)
		return STATUS_OK;
	if (offset < 0 || (uint64)offset > fSize || size > fSize - (uint64)offset)
		return STATUS_BAD_VALUE;
	// The data lies inside the heap (checked when it was parsed), so the
	// sum stays below the heap size.
	return fHeapReader->ReadDataToOutput((off_t)(fOffset + (uint64)offset),
		size, output);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
