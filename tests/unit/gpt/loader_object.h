// Loader objects that the loader itself deletes (virtual destructors,
// self-releasing reference counts) must come from the loader heap, since
// the loader's operator delete only knows that heap.
#ifndef TEST_LOADER_OBJECT_H
#define TEST_LOADER_OBJECT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <quelt_names.h>


namespace test {

template<typename T, typename... Args>
T*
new_loader_object(Args... args)
{
	void* memory = quelt_malloc(sizeof(T));
	EXPECT_NE(memory, nullptr);
	return new(memory) T(args...);
}

}	// namespace test

#endif
