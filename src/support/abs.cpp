// Absolute values. The most negative value has no positive counterpart and
// is returned unchanged instead of overflowing.
#include <stdlib.h>


int
abs(int value)
{
	return value < 0 ? (int)(0u - (unsigned int)value) : value;
}


long
labs(long value)
{
	return value < 0 ? (long)(0ul - (unsigned long)value) : value;
}
