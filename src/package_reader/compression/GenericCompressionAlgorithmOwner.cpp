/*
 * Ties an algorithm to its parameters under one reference count; Create takes over both objects
 * even when it fails.
 */
#include "compression/GenericCompressionAlgorithmOwner.h"

#include <new>


GenericCompressionAlgorithmOwner*
GenericCompressionAlgorithmOwner::Create(YCompressionAlgorithm* algorithm,
	YDecompressionParameters* parameters)
{
	GenericCompressionAlgorithmOwner* owner = nullptr;
	if (algorithm != nullptr && parameters != nullptr) {
		owner = new(std::nothrow) GenericCompressionAlgorithmOwner(algorithm,
			parameters);
	}
	// Reached with a null argument or after a failed allocation. Deleting null does nothing, so
	// whichever object exists is freed.
	if (owner == nullptr) {
		delete algorithm;
		delete parameters;
	}
	return owner;
}


GenericCompressionAlgorithmOwner::GenericCompressionAlgorithmOwner(
	YCompressionAlgorithm* algorithm, YDecompressionParameters* parameters)
	:
	fAlgorithm(algorithm),
	fParameters(parameters)
{
}


GenericCompressionAlgorithmOwner::~GenericCompressionAlgorithmOwner()
{
	delete fAlgorithm;
	delete fParameters;
}
