// The loop behind ReadExactly and its kin: repeat a partial transfer until
// `size` bytes are done. A negative step result is the error; a step that
// moves nothing ends the loop with `shortStatus`.
#ifndef PACKAGE_READER_EXACT_TRANSFER_H
#define PACKAGE_READER_EXACT_TRANSFER_H

#include <SupportDefs.h>
#include <support/status.h>

template<typename Step>
static inline status_t
transfer_exactly(size_t size, size_t* _done, status_t shortStatus, Step step)
{
	size_t done = 0;
	status_t status = STATUS_OK;
	while (done < size) {
		ssize_t result = step(done);
		if (result < 0) {
			status = (status_t)result;
			break;
		}
		if (result == 0) {
			status = shortStatus;
			break;
		}
		done += (size_t)result;
	}
	if (_done != nullptr)
		*_done = done;
	return status;
}

#endif
