// What the loader wrote to its log (dprintf) since the last clear.
#ifndef TEST_LOADER_LOG_H
#define TEST_LOADER_LOG_H

#include <string>

#include <output.h>

namespace test {

inline std::string
loader_log()
{
	size_t length;
	const char* text = gHostLogOutput.Text(&length);
	return text != nullptr ? std::string(text, length) : std::string();
}

inline void
clear_loader_log()
{
	gHostLogOutput.Clear();
}

}	// namespace test

#endif
