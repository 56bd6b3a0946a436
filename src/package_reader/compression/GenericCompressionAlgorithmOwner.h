// A compression algorithm with its decompression parameters, shared by the
// heap readers of one package through a reference count; both are deleted
// with the owner.
#ifndef PACKAGE_READER_GENERIC_COMPRESSION_ALGORITHM_OWNER_H
#define PACKAGE_READER_GENERIC_COMPRESSION_ALGORITHM_OWNER_H

#include "common/YReferenceable.h"
#include "compression/YCompressionAlgorithm.h"
#include "compression/YDecompressionParameters.h"

class GenericCompressionAlgorithmOwner : public YReferenceable {
public:
	// Takes ownership of both; returns null (deleting both) when the owner
	// cannot be allocated or either of them is null.
	static GenericCompressionAlgorithmOwner* Create(
		YCompressionAlgorithm* algorithm,
		YDecompressionParameters* parameters);

	virtual ~GenericCompressionAlgorithmOwner();

	YCompressionAlgorithm* Algorithm() const { return fAlgorithm; }
	const YDecompressionParameters* Parameters() const
		{ return fParameters; }

private:
	GenericCompressionAlgorithmOwner(YCompressionAlgorithm* algorithm,
		YDecompressionParameters* parameters);

	YCompressionAlgorithm* fAlgorithm;
	YDecompressionParameters* fParameters;
};

#endif
