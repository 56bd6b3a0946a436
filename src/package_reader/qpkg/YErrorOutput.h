// Where the package reader reports what is wrong with a package.
#ifndef PACKAGE_READER_Y_ERROR_OUTPUT_H
#define PACKAGE_READER_Y_ERROR_OUTPUT_H

#include <stdarg.h>

namespace YPackageKit {
namespace YQPKG {

class YErrorOutput {
public:
	YErrorOutput() {}
	virtual ~YErrorOutput() {}

	virtual void PrintErrorVarArgs(const char* format, va_list args)
		__attribute__((format(printf, 2, 0))) = 0;

	void PrintError(const char* format, ...)
		__attribute__((format(printf, 2, 3)));
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
