// The new position of a seek over a stream of `length` bytes; an unknown
// mode leaves the position where it is.
#ifndef PACKAGE_READER_SEEK_POSITION_H
#define PACKAGE_READER_SEEK_POSITION_H

#include "io/YPositionIO.h"

static inline off_t
seek_position(off_t current, size_t length, off_t position, uint32 seekMode)
{
	switch (seekMode) {
		case kSeekFromStart:
			return position;
		case kSeekFromCurrent:
			return current + position;
		case kSeekFromEnd:
			return (off_t)length + position;
		default:
			return current;
	}
}

#endif
