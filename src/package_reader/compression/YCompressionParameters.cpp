/*
 * Defines the virtual destructor that lets derived records be deleted through this base.
 */
#include "compression/YCompressionParameters.h"


YCompressionParameters::~YCompressionParameters()
{
}
