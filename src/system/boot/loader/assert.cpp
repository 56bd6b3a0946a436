// A failed assert() is a fault of the loader itself: halt where it was seen.
#include <assert.h>
#include <boot/platform.h>


void
__assert_failed(const char* expression, const char* file, int line)
{
	panic("assertion failed: %s (%s:%d)\n", expression, file, line);
}
