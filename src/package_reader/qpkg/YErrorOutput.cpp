/*
 * Packs a variadic error call into a va_list for the virtual PrintErrorVarArgs.
 */
#include "qpkg/YErrorOutput.h"

namespace YPackageKit {
namespace YQPKG {


void
YErrorOutput::PrintError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	PrintErrorVarArgs(format, args);
	va_end(args);
}

}	// namespace YQPKG
}	// namespace YPackageKit
