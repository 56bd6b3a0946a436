// The allocation operators of the loader: thin forwards to the heap. They
// never throw and never clear memory; a failed allocation yields null.
#include <new>
#include <stdlib.h>

#ifdef QUELT_EFI
// On the host the C++ runtime provides it.
const std::nothrow_t std::nothrow{};
#endif


void*
operator new(size_t size)
{
	return malloc(size);
}


void*
operator new[](size_t size)
{
	return malloc(size);
}


void*
operator new(size_t size, const std::nothrow_t&) noexcept
{
	return malloc(size);
}


void*
operator new[](size_t size, const std::nothrow_t&) noexcept
{
	return malloc(size);
}


void
operator delete(void* pointer) noexcept
{
	free(pointer);
}


void
operator delete[](void* pointer) noexcept
{
	free(pointer);
}


void
operator delete(void* pointer, size_t) noexcept
{
	free(pointer);
}


void
operator delete[](void* pointer, size_t) noexcept
{
	free(pointer);
}
