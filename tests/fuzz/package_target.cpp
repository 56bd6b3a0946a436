// Whole package files: the header checks, the heap set-up with its chunk
// tables, both sections with their string tables, the attribute trees, and
// every file's data read back.
#include "io/YMemoryIO.h"
#include "loader_harness.h"
#include "package_reading.h"


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size > 1024 * 1024)
		return 0;
	fuzz::begin_input();
	{
		// Exactly the input's bytes, so a read past them is caught.
		YMemoryIO stream((const void*)data, size);
		fuzz::SilentErrorOutput errors;
		YPackageKit::YQPKG::YPrivate::PackageReaderImpl reader(&errors);
		if (reader.Init(&stream, false, 0) == STATUS_OK)
			fuzz::parse_and_read(reader);
	}
	fuzz::end_input();
	return 0;
}
