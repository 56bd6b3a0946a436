/*
 * Keeps an atomic count that starts at 1 for the creator and calls a hook whenever it leaves or
 * reaches 0.
 */
#include "common/YReferenceable.h"

#include <new>


YReferenceable::YReferenceable()
	:
	fReferenceCount(1)
{
}


YReferenceable::~YReferenceable()
{
}


int32
YReferenceable::AcquireReference()
{
	int32 previous = __atomic_fetch_add(&fReferenceCount, 1, __ATOMIC_SEQ_CST);
	if (previous == 0)
		FirstReferenceAcquired();
	return previous;
}


int32
YReferenceable::ReleaseReference()
{
	int32 previous = __atomic_fetch_sub(&fReferenceCount, 1, __ATOMIC_SEQ_CST);
	// An old value of 1 means this call brought the count to 0. The hook may delete the object, so
	// from here on only the local is used.
	if (previous == 1)
		LastReferenceReleased();
	return previous;
}


void
YReferenceable::FirstReferenceAcquired()
{
}


void
YReferenceable::LastReferenceReleased()
{
	delete this;
}
