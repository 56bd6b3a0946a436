// SHA-256 (FIPS 180-4), for the digests that `tree --hash` prints.
#ifndef BOOTFS_SHA256_H
#define BOOTFS_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

class Sha256 {
public:
	Sha256();

	void Update(const void* data, size_t length);
	// The digest as 64 lower-case hex digits; the object is spent after.
	std::string FinishHex();

private:
	void _Transform(const uint8_t* block);

	uint32_t fState[8];
	uint8_t fBlock[64];
	size_t fBlockLength;
	uint64_t fTotalLength;
};

#endif
