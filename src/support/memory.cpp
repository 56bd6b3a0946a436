// Memory block functions. The compiler itself emits calls to these for
// structure copies and clears. File reads end in memcpy, so the copies move
// whole words where they can.
#include <stdint.h>
#include <string.h>

#include <SupportDefs.h>

#include "loop_idioms.h"


namespace {

typedef unsigned long Word;
// A word that may sit at any address and alias any object.
typedef Word __attribute__((aligned(1), may_alias)) UnalignedWord;
typedef Word __attribute__((may_alias)) AliasedWord;

const size_t kWordSize = sizeof(Word);


inline bool
is_word_aligned(const void* address)
{
	return ((addr_t)address & (kWordSize - 1)) == 0;
}

}	// namespace


NO_LOOP_IDIOMS void*
memcpy(void* dest, const void* source, size_t length)
{
	uint8* to = (uint8*)dest;
	const uint8* from = (const uint8*)source;

	if (length >= 4 * kWordSize) {
		while (!is_word_aligned(to)) {
			*to++ = *from++;
			length--;
		}
		// Aligned stores; the loads may be unaligned, which the processor
		// handles at full speed.
		AliasedWord* toWords = (AliasedWord*)to;
		const UnalignedWord* fromWords = (const UnalignedWord*)from;
		while (length >= 4 * kWordSize) {
			Word a = fromWords[0];
			Word b = fromWords[1];
			Word c = fromWords[2];
			Word d = fromWords[3];
			toWords[0] = a;
			toWords[1] = b;
			toWords[2] = c;
			toWords[3] = d;
			toWords += 4;
			fromWords += 4;
			length -= 4 * kWordSize;
		}
		while (length >= kWordSize) {
			*toWords++ = *fromWords++;
			length -= kWordSize;
		}
		to = (uint8*)toWords;
		from = (const uint8*)fromWords;
	}

	while (length-- > 0)
		*to++ = *from++;
	return dest;
}


NO_LOOP_IDIOMS void*
memmove(void* dest, const void* source, size_t length)
{
	uint8* to = (uint8*)dest;
	const uint8* from = (const uint8*)source;
	if (to == from)
		return dest;
	// Our memcpy copies strictly forwards and loads each group of words
	// before storing it, so it is safe unless the destination starts inside
	// the source.
	if ((addr_t)to - (addr_t)from >= length)
		return memcpy(dest, source, length);

	to += length;
	from += length;
	if (length >= 2 * kWordSize) {
		while (!is_word_aligned(to)) {
			*--to = *--from;
			length--;
		}
		AliasedWord* toWords = (AliasedWord*)to;
		const UnalignedWord* fromWords = (const UnalignedWord*)from;
		while (length >= kWordSize) {
			// Load before store: the two words may overlap.
			Word word = *--fromWords;
			*--toWords = word;
			length -= kWordSize;
		}
		to = (uint8*)toWords;
		from = (const uint8*)fromWords;
	}

	while (length-- > 0)
		*--to = *--from;
	return dest;
}


NO_LOOP_IDIOMS void*
memset(void* dest, int value, size_t length)
{
	uint8* to = (uint8*)dest;
	uint8 byte = (uint8)value;

	if (length >= 2 * kWordSize) {
		while (!is_word_aligned(to)) {
			*to++ = byte;
			length--;
		}
		Word pattern = (Word)byte * (~(Word)0 / 0xff);
		AliasedWord* toWords = (AliasedWord*)to;
		while (length >= kWordSize) {
			*toWords++ = pattern;
			length -= kWordSize;
		}
		to = (uint8*)toWords;
	}

	while (length-- > 0)
		*to++ = byte;
	return dest;
}


NO_LOOP_IDIOMS int
memcmp(const void* a, const void* b, size_t length)
{
	const uint8* left = (const uint8*)a;
	const uint8* right = (const uint8*)b;

	// Skip equal words; the differing one is compared byte by byte below.
	while (length >= kWordSize
		&& *(const UnalignedWord*)left == *(const UnalignedWord*)right) {
		left += kWordSize;
		right += kWordSize;
		length -= kWordSize;
	}

	for (; length > 0; length--, left++, right++) {
		if (*left != *right)
			return *left < *right ? -1 : 1;
	}
	return 0;
}


NO_LOOP_IDIOMS void*
memchr(const void* data, int value, size_t length)
{
	const uint8* bytes = (const uint8*)data;
	uint8 wanted = (uint8)value;
	for (size_t i = 0; i < length; i++) {
		if (bytes[i] == wanted)
			return (void*)(bytes + i);
	}
	return nullptr;
}
