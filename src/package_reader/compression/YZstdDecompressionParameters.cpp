/*
 * Defines the destructor, keeping it out of the header.
 */
#include "compression/YZstdDecompressionParameters.h"


YZstdDecompressionParameters::~YZstdDecompressionParameters()
{
}
