/*
 * Defines the destructor, keeping it out of the header.
 */
#include "compression/YZlibCompressionParameters.h"


YZlibCompressionParameters::~YZlibCompressionParameters()
{
}
