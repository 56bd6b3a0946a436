// GPT tables are guarded by CRCs, so nearly every mutation of a table is
// refused before it is parsed. The disk target therefore also runs each
// image whose primary GPT header it can find with both CRCs recomputed,
// which lets mutations reach the code behind the checks.
#ifndef FUZZ_GPT_CHECKSUMS_H
#define FUZZ_GPT_CHECKSUMS_H

#include <stdint.h>

#include <vector>

namespace fuzz {

// Recomputes the entry-array CRC and the header CRC of the primary header
// (512-byte sectors). False when there is no such header, its array lies
// outside the image, or nothing changed.
bool repair_gpt_checksums(std::vector<uint8_t>& image);

}	// namespace fuzz

#endif
