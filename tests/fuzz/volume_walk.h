// A bounded walk of everything the root file system holds, through the
// operations a boot would use: directory listing and lookup, node
// iteration, stat, link reading and following, and file reads at awkward
// positions. A hostile volume may claim anything (huge sizes, directory
// cycles, endless listings), so every dimension of the walk has a limit.
#ifndef FUZZ_VOLUME_WALK_H
#define FUZZ_VOLUME_WALK_H

#include <stddef.h>

namespace fuzz {

struct WalkLimits {
	int depth = 8;
	size_t nodes = 512;
	size_t entriesPerDirectory = 128;
	size_t bytesPerFile = 64 * 1024;
	size_t bytes = 1024 * 1024;
};

// Walks gRoot: every volume and the links to them.
void walk_root(const WalkLimits& limits = WalkLimits());

}	// namespace fuzz

#endif
