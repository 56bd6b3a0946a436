// The loader as a fuzz target runs it: started once per process, then one
// input after another, each bracketed so that it starts from the state the
// first one saw. The loader is written to run once (volumes are never
// unmounted), so the end of an input takes down what it left: descriptors
// are closed, page regions freed, the partition and device lists, the root
// file system, the boot volume message and the image list of kernel_args
// are emptied, and every block allocated during the input is freed.
#ifndef FUZZ_LOADER_HARNESS_H
#define FUZZ_LOADER_HARNESS_H

#include <stddef.h>
#include <stdint.h>

struct stage2_args;

// The libFuzzer entry point that every target defines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

stage2_args* loader_args();

// begin_input() starts the loader on first use.
void begin_input();
void end_input();

// Ends the process with a message when a property the loader promises
// does not hold (the driver and libFuzzer both report it as a crash).
[[noreturn]] void fail(const char* format, ...)
	__attribute__((format(printf, 1, 2)));

}	// namespace fuzz

#endif
