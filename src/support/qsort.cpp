// Sorting and binary search. qsort is a heapsort: O(n log n) in every case,
// no recursion and no extra memory, which suits the loader's small stack.
#include <stdlib.h>

#include <SupportDefs.h>


namespace {

typedef int (*CompareFunction)(const void*, const void*);


void
swap_elements(uint8* a, uint8* b, size_t size)
{
	if ((((addr_t)a | (addr_t)b | size) & (sizeof(uint64) - 1)) == 0) {
		uint64* left = (uint64*)a;
		uint64* right = (uint64*)b;
		for (size_t i = 0; i < size / sizeof(uint64); i++) {
			uint64 word = left[i];
			left[i] = right[i];
			right[i] = word;
		}
		return;
	}
	for (size_t i = 0; i < size; i++) {
		uint8 byte = a[i];
		a[i] = b[i];
		b[i] = byte;
	}
}


// Lets the element at `root` sink until the heap of the first `count`
// elements is ordered again.
void
sift_down(uint8* base, size_t root, size_t count, size_t size,
	CompareFunction compare)
{
	while (root < count / 2) {
		size_t child = 2 * root + 1;
		if (child + 1 < count
			&& compare(base + child * size, base + (child + 1) * size) < 0)
			child++;
		if (compare(base + root * size, base + child * size) >= 0)
			return;
		swap_elements(base + root * size, base + child * size, size);
		root = child;
	}
}

}	// namespace


void
qsort(void* base, size_t count, size_t size, CompareFunction compare)
{
	if (count < 2 || size == 0)
		return;

	uint8* elements = (uint8*)base;
	for (size_t root = count / 2; root-- > 0;)
		sift_down(elements, root, count, size, compare);
	for (size_t end = count - 1; end > 0; end--) {
		swap_elements(elements, elements + end * size, size);
		sift_down(elements, 0, end, size, compare);
	}
}


void*
bsearch(const void* key, const void* base, size_t count, size_t size,
	CompareFunction compare)
{
	const uint8* elements = (const uint8*)base;
	size_t low = 0;
	size_t high = count;
	while (low < high) {
		size_t middle = low + (high - low) / 2;
		const uint8* element = elements + middle * size;
		int result = compare(key, element);
		if (result == 0)
			return (void*)element;
		if (result < 0)
			high = middle;
		else
			low = middle + 1;
	}
	return nullptr;
}
