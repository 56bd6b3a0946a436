// Writes a whole package file: heap with the files' data, the TOC and the
// package attributes, then the header.
#ifndef MKQPKG_PACKAGE_WRITER_H
#define MKQPKG_PACKAGE_WRITER_H

#include <string>

#include "options.h"
#include "package_info.h"
#include "source_tree.h"

namespace mkqpkg {

// Prints what went wrong; a partly written output is removed.
bool write_package(const Options& options, const PackageInfo& info,
	const SourceNode& root);

}	// namespace mkqpkg

#endif
