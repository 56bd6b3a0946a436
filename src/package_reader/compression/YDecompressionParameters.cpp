/*
 * Defines the virtual destructor that lets derived records be deleted through this base.
 */
#include "compression/YDecompressionParameters.h"


YDecompressionParameters::~YDecompressionParameters()
{
}
