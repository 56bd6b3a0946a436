// Deterministic mutations for the smoke driver: the same PRNG seed gives
// the same sequence of inputs on every machine.
#ifndef FUZZ_MUTATOR_H
#define FUZZ_MUTATOR_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz {

typedef std::vector<uint8_t> Bytes;

// splitmix64: small, fast, and fully defined by its seed.
class Random {
public:
	explicit Random(uint64_t seed) : fState(seed) {}

	uint64_t Next();
	// Uniform in [0, bound); 0 for a bound of 0.
	uint64_t Below(uint64_t bound);
	bool OneIn(uint64_t n) { return Below(n) == 0; }

private:
	uint64_t fState;
};

class Mutator {
public:
	Mutator(const std::vector<Bytes>& seeds,
		const std::vector<Bytes>& dictionary, size_t maxSize);

	// One to four stacked mutations of `data`.
	void Mutate(Bytes& data, Random& random) const;

private:
	void MutateOnce(Bytes& data, Random& random) const;
	size_t PickOffset(const Bytes& data, Random& random) const;
	void PutValue(Bytes& data, Random& random, size_t width) const;
	void AddToValue(Bytes& data, Random& random, size_t width) const;
	void Splice(Bytes& data, Random& random) const;
	void CopyRange(Bytes& data, Random& random) const;
	void InsertBytes(Bytes& data, Random& random) const;
	void EraseBytes(Bytes& data, Random& random) const;
	void PutToken(Bytes& data, Random& random) const;

	const std::vector<Bytes>& fSeeds;
	const std::vector<Bytes>& fDictionary;
	size_t fMaxSize;
};

// Reads a dictionary in libFuzzer's format: one "token" per line, with
// \\, \" and \xNN escapes; comments and blank lines are skipped. False
// with a message in `error` for a line it cannot read.
bool read_dictionary(const std::string& path, std::vector<Bytes>& tokens,
	std::string& error);

}	// namespace fuzz

#endif
