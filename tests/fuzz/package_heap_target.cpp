// The heap reader alone: byte 0 chooses the compression, bytes 1 to 4 the
// uncompressed size (big-endian), the rest is the stored heap. Init builds
// the chunk tables; then every chunk is read, and reads across chunk
// borders and past the end are tried.
#include <new>
#include <vector>

#include "compression/GenericCompressionAlgorithmOwner.h"
#include "compression/YZlibCompressionAlgorithm.h"
#include "compression/YZlibDecompressionParameters.h"
#include "compression/YZstdCompressionAlgorithm.h"
#include "compression/YZstdDecompressionParameters.h"
#include "heap/PackageFileHeapReader.h"
#include "io/YMemoryIO.h"
#include "loader_harness.h"
#include "package_reading.h"

using namespace YPackageKit::YQPKG::YPrivate;

extern "C" void* quelt_malloc(size_t size);

namespace {

// The loader deletes these, so they come from its heap.
template<typename T>
T*
loader_new()
{
	void* memory = quelt_malloc(sizeof(T));
	return memory != nullptr ? new(memory) T : nullptr;
}

GenericCompressionAlgorithmOwner*
owner_for(uint8_t code)
{
	switch (code % 3) {
		case 1:
			return GenericCompressionAlgorithmOwner::Create(
				loader_new<YZlibCompressionAlgorithm>(),
				loader_new<YZlibDecompressionParameters>());
		case 2:
			return GenericCompressionAlgorithmOwner::Create(
				loader_new<YZstdCompressionAlgorithm>(),
				loader_new<YZstdDecompressionParameters>());
		default:
			return nullptr;
	}
}

void
read_heap(PackageFileHeapReader& reader, uint64_t size)
{
	std::vector<uint8_t> buffer(70000);
	for (uint64_t offset = 0; offset < size; offset += 65536) {
		size_t piece = (size_t)(size - offset < 65536 ? size - offset : 65536);
		reader.ReadData((off_t)offset, buffer.data(), piece);
	}
	if (size > 100)
		reader.ReadData((off_t)(size / 2 - 50), buffer.data(), 100);
	if (reader.ReadData((off_t)size, buffer.data(), 1) == STATUS_OK)
		fuzz::fail("a read past the heap succeeded\n");
}

}	// namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 5 || size > 1024 * 1024)
		return 0;
	uint64_t uncompressed = ((uint64_t)data[1] << 24) | ((uint64_t)data[2] << 16)
		| ((uint64_t)data[3] << 8) | data[4];
	// Reading claimed chunks costs time, not memory: keep inputs quick.
	if (uncompressed > 64 * 1024 * 1024)
		return 0;

	fuzz::begin_input();
	{
		YMemoryIO stream((const void*)(data + 5), size - 5);
		fuzz::SilentErrorOutput errors;
		GenericCompressionAlgorithmOwner* owner = owner_for(data[0]);
		PackageFileHeapReader reader(&errors, &stream, 0, (off_t)(size - 5),
			uncompressed, owner);
		if (owner != nullptr)
			owner->ReleaseReference();
		if (reader.Init() == STATUS_OK)
			read_heap(reader, uncompressed);
		PackageFileHeapReader* clone = reader.Clone();
		delete clone;
	}
	fuzz::end_input();
	return 0;
}
