/*
 * Derives new inputs from seeds by small random edits, and reads the dictionary whose tokens some
 * of these edits use. Mutate() applies a few edits in a row, each chosen by MutateOnce() and
 * working on the result of the one before. All choices are drawn from the caller's Random, so a
 * seed number repeats a whole sequence; adding, removing or reordering draws changes every input
 * after that point.
 */
#include "mutator.h"

#include <string.h>

#include <algorithm>
#include <fstream>

namespace fuzz {
namespace {

// Values that sit on the edges of sizes, counts, offsets and signs; the
// narrower ones are also used sign-extended or cut to the field width.
static const uint64_t kInteresting[] = {
	0, 1, 2, 3, 4, 7, 8, 16, 20, 24, 28, 31, 32, 56, 64, 100, 127, 128, 255,
	256, 511, 512, 1023, 1024, 2048, 4095, 4096, 8192, 32767, 32768, 65535,
	65536, 0x7fffffffull, 0x80000000ull, 0xfffffffeull, 0xffffffffull,
	0x100000000ull, 0x7fffffffffffffffull, 0x8000000000000000ull,
	0xc000000000000000ull, ~(uint64_t)1, ~(uint64_t)0,
};
static const size_t kInterestingCount
	= sizeof(kInteresting) / sizeof(kInteresting[0]);

// How often a random offset is tried before zero bytes are accepted:
// images are mostly empty, their structures are not.
static const int kOffsetTries = 8;


uint64_t
read_value(const Bytes& data, size_t offset, size_t width, bool bigEndian)
{
	uint64_t value = 0;
	for (size_t i = 0; i < width; i++) {
		// Bytes are taken from the most significant down: 34 12 in a little-endian field of two
		// gives 0x12, then 0x1234. The caller must make sure that the field lies inside the data.
		size_t index = bigEndian ? offset + i : offset + width - 1 - i;
		value = value << 8 | data[index];
	}
	return value;
}


void
write_value(Bytes& data, size_t offset, size_t width, uint64_t value,
	bool bigEndian)
{
	for (size_t i = 0; i < width; i++) {
		size_t index = bigEndian ? offset + width - 1 - i : offset + i;
		// Bits above the field's width are dropped, so 0x100000000 written to four bytes becomes
		// 0.
		data[index] = (uint8_t)(value >> (8 * i));
	}
}

}	// namespace


uint64_t
Random::Next()
{
	// A splitmix64 step: the state only advances by an odd constant, so it takes all 2^64 values
	// before repeating, and the lines below mix it into the output.
	uint64_t z = (fState += 0x9e3779b97f4a7c15ull);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}


uint64_t
Random::Below(uint64_t bound)
{
	// A bound of 0 gives 0 without advancing the state. The slight bias of the modulo does not
	// matter here.
	return bound == 0 ? 0 : Next() % bound;
}


Mutator::Mutator(const std::vector<Bytes>& seeds,
	const std::vector<Bytes>& dictionary, size_t maxSize)
	:
	fSeeds(seeds),
	fDictionary(dictionary),
	fMaxSize(maxSize)
{
}


void
Mutator::Mutate(Bytes& data, Random& random) const
{
	int count = 1 + random.Below(4);
	for (int i = 0; i < count; i++)
		MutateOnce(data, random);
	// The limit is applied once at the end, so the data may exceed it between edits.
	if (data.size() > fMaxSize)
		data.resize(fMaxSize);
}


void
Mutator::MutateOnce(Bytes& data, Random& random) const
{
	static const size_t kWidths[] = { 1, 2, 4, 8 };
	// The edits below need at least one byte to pick an offset from, so an empty input can only
	// grow.
	if (data.empty()) {
		InsertBytes(data, random);
		return;
	}

	// The number of cases sets the weights: three in twelve write an interesting value and two
	// flip a bit, while the others get one each.
	switch (random.Below(12)) {
		case 0:
		case 1:
		{
			size_t offset = PickOffset(data, random);
			data[offset] ^= (uint8_t)(1 << random.Below(8));
			break;
		}
		case 2:
			data[PickOffset(data, random)] = (uint8_t)random.Next();
			break;
		case 3:
		case 4:
		case 5:
			PutValue(data, random, kWidths[random.Below(4)]);
			break;
		case 6:
			AddToValue(data, random, kWidths[random.Below(4)]);
			break;
		case 7:
			// The new size is below the old one and may be 0, in which case the next edit inserts.
			data.resize(random.Below(data.size()));
			break;
		case 8:
			Splice(data, random);
			break;
		case 9:
			CopyRange(data, random);
			break;
		case 10:
			if (random.OneIn(2))
				InsertBytes(data, random);
			else
				EraseBytes(data, random);
			break;
		case 11:
			PutToken(data, random);
			break;
	}
}


size_t
Mutator::PickOffset(const Bytes& data, Random& random) const
{
	size_t offset = 0;
	for (int i = 0; i < kOffsetTries; i++) {
		offset = random.Below(data.size());
		if (data[offset] != 0)
			break;
	}
	// When every try hit a zero byte, the last offset is used.
	return offset;
}


// An interesting value in a field of `width` bytes, usually at an offset
// aligned to the width, usually little-endian.
void
Mutator::PutValue(Bytes& data, Random& random, size_t width) const
{
	// Without this check, the subtraction of the width below would wrap around.
	if (data.size() < width)
		return;
	size_t offset = PickOffset(data, random);
	if (!random.OneIn(4))
		offset &= ~(width - 1);
	// Keeps the field inside the data, even at the cost of alignment: with 10 bytes and a width of
	// 8, offset 9 is rounded to 8 and then moved to 2.
	offset = std::min(offset, data.size() - width);

	uint64_t value = kInteresting[random.Below(kInterestingCount)];
	// Two's complement negation: 4096 becomes 0xfffff000 in a four-byte field.
	if (random.OneIn(4))
		value = ~value + 1;
	write_value(data, offset, width, value, random.OneIn(8));
}


void
Mutator::AddToValue(Bytes& data, Random& random, size_t width) const
{
	if (data.size() < width)
		return;
	size_t offset = PickOffset(data, random) & ~(width - 1);
	offset = std::min(offset, data.size() - width);
	bool bigEndian = random.OneIn(8);
	uint64_t delta = 1 + random.Below(35);
	uint64_t value = read_value(data, offset, width, bigEndian);
	// Overflow wraps within the field: 250 plus 10 in one byte is stored as 4.
	value = random.OneIn(2) ? value + delta : value - delta;
	write_value(data, offset, width, value, bigEndian);
}


// Another seed's bytes: either its tail after a cut of this input, or a
// range of it laid over the same offsets here (structures of the same
// format sit at the same places).
void
Mutator::Splice(Bytes& data, Random& random) const
{
	const Bytes& other = fSeeds[random.Below(fSeeds.size())];
	if (other.empty())
		return;
	if (random.OneIn(2)) {
		// The cut may be at the very end, which keeps all of this input and appends the tail.
		size_t cut = random.Below(data.size() + 1);
		size_t from = random.Below(other.size());
		data.resize(cut);
		data.insert(data.end(), other.begin() + from, other.end());
		return;
	}
	size_t offset = random.Below(std::min(data.size(), other.size()));
	// The range ends within the shorter of the two: with 100 and 60 bytes and offset 50, it is 1
	// to 10 bytes long. The size stays as it is.
	size_t length = 1 + random.Below(std::min(data.size(), other.size())
		- offset);
	memcpy(data.data() + offset, other.data() + offset, length);
}


void
Mutator::CopyRange(Bytes& data, Random& random) const
{
	size_t from = random.Below(data.size());
	size_t to = random.Below(data.size());
	size_t length = 1 + random.Below(std::min<size_t>(
		data.size() - std::max(from, to), 1024));
	// The ranges may overlap, which memcpy() does not allow. The length was bounded by the larger
	// offset, so both ranges end inside the data.
	memmove(data.data() + to, data.data() + from, length);
}


void
Mutator::InsertBytes(Bytes& data, Random& random) const
{
	size_t offset = random.Below(data.size() + 1);
	size_t length = 1 + random.Below(16);
	// Starts as a run of one repeated byte; half of the time each byte is then drawn anew.
	Bytes bytes(length, (uint8_t)random.Next());
	if (random.OneIn(2)) {
		for (uint8_t& byte : bytes)
			byte = (uint8_t)random.Next();
	}
	data.insert(data.begin() + offset, bytes.begin(), bytes.end());
}


void
Mutator::EraseBytes(Bytes& data, Random& random) const
{
	size_t offset = random.Below(data.size());
	size_t length = 1 + random.Below(std::min<size_t>(data.size() - offset,
		64));
	data.erase(data.begin() + offset, data.begin() + offset + length);
}


void
Mutator::PutToken(Bytes& data, Random& random) const
{
	if (fDictionary.empty()) {
		PutValue(data, random, 4);
		return;
	}
	const Bytes& token = fDictionary[random.Below(fDictionary.size())];
	size_t offset = random.Below(data.size() + 1);
	// A token that would run past the end is inserted instead of overwriting, so it is never cut.
	if (random.OneIn(2) || offset + token.size() > data.size())
		data.insert(data.begin() + offset, token.begin(), token.end());
	else
		std::copy(token.begin(), token.end(), data.begin() + offset);
}


static int
hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


// The token of one line: the part between its first and last quote.
static bool
parse_token(const std::string& line, Bytes& token)
{
	size_t first = line.find('"');
	size_t last = line.rfind('"');
	// A single quote character is found by both searches and is refused here. Text outside the
	// quotes, such as a name before them, is ignored.
	if (first == std::string::npos || last == first)
		return false;
	token.clear();
	for (size_t i = first + 1; i < last; i++) {
		if (line[i] != '\\') {
			token.push_back((uint8_t)line[i]);
			continue;
		}
		// A backslash right before the closing quote has nothing to escape.
		if (++i >= last)
			return false;
		if (line[i] == '\\' || line[i] == '"') {
			token.push_back((uint8_t)line[i]);
			continue;
		}
		// Both digits must come before the closing quote, so "\x4" is refused while "\x41" gives
		// the byte 0x41.
		if (line[i] != 'x' || i + 2 >= last)
			return false;
		int high = hex_digit(line[i + 1]);
		int low = hex_digit(line[i + 2]);
		if (high < 0 || low < 0)
			return false;
		token.push_back((uint8_t)(high << 4 | low));
		i += 2;
	}
	// An empty pair of quotes counts as an error, not as an empty token.
	return !token.empty();
}


bool
read_dictionary(const std::string& path, std::vector<Bytes>& tokens,
	std::string& error)
{
	std::ifstream file(path);
	if (!file) {
		error = path + ": cannot be read";
		return false;
	}
	std::string line;
	for (int number = 1; std::getline(file, line); number++) {
		size_t start = line.find_first_not_of(" \t");
		if (start == std::string::npos || line[start] == '#')
			continue;
		Bytes token;
		if (!parse_token(line, token)) {
			error = path + ":" + std::to_string(number) + ": not a token";
			return false;
		}
		// Tokens read before a bad line stay in the caller's vector even though the call then
		// fails.
		tokens.push_back(token);
	}
	return true;
}

}	// namespace fuzz
