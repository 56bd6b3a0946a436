// The reader for one YPackageData: inline bytes or a range of the heap.
#ifndef PACKAGE_READER_Y_PACKAGE_DATA_READER_FACTORY_H
#define PACKAGE_READER_Y_PACKAGE_DATA_READER_FACTORY_H

#include <support/status.h>

class YAbstractBufferedDataReader;

namespace YPackageKit {
namespace YQPKG {

class YPackageData;

class YPackageDataReaderFactory {
public:
	// The caller owns the new reader; an inline reader reads from `data`,
	// which must outlive it.
	status_t CreatePackageDataReader(YAbstractBufferedDataReader* heapReader,
		const YPackageData& data, YAbstractBufferedDataReader*& _reader);
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
