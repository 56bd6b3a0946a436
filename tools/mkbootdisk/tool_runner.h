// Running the external tools mkbootdisk relies on.
#ifndef MKBOOTDISK_TOOL_RUNNER_H
#define MKBOOTDISK_TOOL_RUNNER_H

#include <string>
#include <vector>

namespace mkbootdisk {

// The path of a tool on PATH or in the system directories (mkfs.fat lives
// in /usr/sbin, which a user's PATH may lack); empty when not found.
std::string find_tool(const std::string& name);

// The directory holding this program, for the tools of the same build.
std::string own_directory();

// Runs argv[0] (a path) with standard input from /dev/null and MTOOLS_*
// set for image files. True on exit status 0; otherwise `error` is the
// first line the tool printed (or how it ended).
bool run_tool(const std::vector<std::string>& argv, std::string& error);

}	// namespace mkbootdisk

#endif
