// Reads one entry's data out of the heap: offsets relative to the data.
#ifndef PACKAGE_READER_PACKAGE_DATA_HEAP_READER_H
#define PACKAGE_READER_PACKAGE_DATA_HEAP_READER_H

#include "heap/YAbstractBufferedDataReader.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class PackageDataHeapReader : public YAbstractBufferedDataReader {
public:
	// The heap reader is not owned.
	PackageDataHeapReader(YAbstractBufferedDataReader* heapReader,
		uint64 offset, uint64 size);
	virtual ~PackageDataHeapReader();

	virtual status_t ReadDataToOutput(off_t offset, size_t size,
		YDataIO* output);

private:
	YAbstractBufferedDataReader* fHeapReader;
	uint64 fOffset;
	uint64 fSize;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
