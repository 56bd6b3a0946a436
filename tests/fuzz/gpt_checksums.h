// GPT tables are guarded by CRCs, so nearly every mutation of a table is
// refused before it is parsed. The disk target therefore also runs each
// image with a GPT with every CRC recomputed, which lets mutations reach
// the code behind the checks.
#ifndef FUZZ_GPT_CHECKSUMS_H
#define FUZZ_GPT_CHECKSUMS_H

#include <stdint.h>

#include <vector>

namespace fuzz {

// Recomputes the entry-array CRC and the header CRC of every GPT header
// it finds (512-byte sectors): the primary and the backup header of the
// disk, and the same in every partition the tables point at, nested maps
// included (to the loader's nesting depth, and at most a few hundred
// tables). False when there is no header whose array lies inside the
// image, or nothing changed.
bool repair_gpt_checksums(std::vector<uint8_t>& image);

}	// namespace fuzz

#endif
