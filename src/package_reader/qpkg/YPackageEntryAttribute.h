// One extended attribute of a package entry.
#ifndef PACKAGE_READER_Y_PACKAGE_ENTRY_ATTRIBUTE_H
#define PACKAGE_READER_Y_PACKAGE_ENTRY_ATTRIBUTE_H

#include <SupportDefs.h>

#include "heap/YPackageData.h"

namespace YPackageKit {
namespace YQPKG {

// Keeps the name pointer without copying it, so the string must stay valid while the attribute is
// in use. The type reads 0 until SetType() is called.
class YPackageEntryAttribute {
public:
	explicit YPackageEntryAttribute(const char* name)
		:
		fName(name),
		fType(0)
	{
	}

	const char* Name() const { return fName; }
	uint32 Type() const { return fType; }
	void SetType(uint32 type) { fType = type; }
	const YPackageData& Data() const { return fData; }
	// Callers fill the data through this reference, as there is no separate setter.
	YPackageData& Data() { return fData; }

private:
	const char* fName;
	uint32 fType;
	YPackageData fData;
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
