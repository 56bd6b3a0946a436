// What compiled C++ expects from its runtime in a freestanding image.
// Destructors of static objects never run: the loader either hands over
// to the kernel or returns to the firmware, which discards the image.
#include <boot/platform.h>

extern "C" {

void* __dso_handle __attribute__((visibility("hidden")));


int
__cxa_atexit(void (*)(void*), void*, void*)
{
	return 0;
}


void
__cxa_pure_virtual()
{
	panic("pure virtual function called\n");
}

}
