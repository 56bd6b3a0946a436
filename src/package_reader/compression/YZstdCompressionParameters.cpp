/*
 * Defines the destructor, keeping it out of the header.
 */
#include "compression/YZstdCompressionParameters.h"


YZstdCompressionParameters::~YZstdCompressionParameters()
{
}
