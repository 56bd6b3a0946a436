/*
 * Defines the destructor, keeping it out of the header.
 */
#include "compression/YZlibDecompressionParameters.h"


YZlibDecompressionParameters::~YZlibDecompressionParameters()
{
}
