// What the package fuzz targets do with a reader: parse both sections and
// read every entry's data through the heap reader, with a content handler
// that checks what it is handed.
#ifndef FUZZ_PACKAGE_READING_H
#define FUZZ_PACKAGE_READING_H

#include <stdarg.h>
#include <stdint.h>

#include "qpkg/PackageReaderImpl.h"
#include "qpkg/YErrorOutput.h"

namespace fuzz {

class SilentErrorOutput : public YPackageKit::YQPKG::YErrorOutput {
public:
	void PrintErrorVarArgs(const char* format, va_list args) override;
};

// Parses the content and reads the data of every file it lists.
void parse_and_read(YPackageKit::YQPKG::YPrivate::PackageReaderImpl& reader);

}	// namespace fuzz

#endif
