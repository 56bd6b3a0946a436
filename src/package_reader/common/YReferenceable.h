// An object with a reference count; it deletes itself when the last
// reference goes (unless LastReferenceReleased says otherwise).
#ifndef PACKAGE_READER_Y_REFERENCEABLE_H
#define PACKAGE_READER_Y_REFERENCEABLE_H

#include <SupportDefs.h>

class YReferenceable {
public:
	YReferenceable();
	virtual ~YReferenceable();

	// Both return the count as it was before the change.
	int32 AcquireReference();
	int32 ReleaseReference();

	int32 CountReferences() const { return fReferenceCount; }

protected:
	virtual void FirstReferenceAcquired();
	virtual void LastReferenceReleased();

private:
	int32 fReferenceCount;
};

#endif
