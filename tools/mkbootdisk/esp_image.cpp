/*
 * Checks where extra files may go on the ESP, then formats an image file and fills it by running
 * external tools. check_esp_destinations() has to pass before build_esp_image(), which normalizes
 * the same destinations again but doesn't test the result. Paths are compared in lower case
 * throughout, while the tools get the spelling the user gave.
 */
#include "esp_image.h"

#include "options.h"
#include "tool_runner.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace mkbootdisk {

const char* const kLoaderDestination = "EFI/BOOT/BOOTX64.EFI";

static std::vector<std::string>
path_components(const std::string& path)
{
	// Empty components are kept on purpose: "a//b" gives "a", "", "b" and "a/" gives "a", "",
	// which lets normalized_destination() reject both.
	std::vector<std::string> components;
	size_t start = 0;
	while (start <= path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		components.push_back(path.substr(start, end - start));
		start = end + 1;
	}
	return components;
}

static std::string
folded(const std::string& text)
{
	std::string result = text;
	std::transform(result.begin(), result.end(), result.begin(),
		[](unsigned char c) { return char(tolower(c)); });
	return result;
}

// The destination without a leading '/'; empty when it is not usable.
static std::string
normalized_destination(const std::string& destination)
{
	std::string path = destination;
	while (!path.empty() && path[0] == '/')
		path.erase(0, 1);
	if (path.empty())
		return std::string();
	for (const std::string& component : path_components(path)) {
		if (component.empty() || component == "." || component == "..")
			return std::string();
	}
	return path;
}

// The directories leading to a destination: "a", "a/b" for "a/b/c".
static std::vector<std::string>
parent_directories(const std::string& path)
{
	std::vector<std::string> parents;
	for (size_t slash = path.find('/'); slash != std::string::npos;
			slash = path.find('/', slash + 1))
		parents.push_back(path.substr(0, slash));
	return parents;
}

bool
check_esp_destinations(const std::vector<EspFile>& files, std::string& error)
{
	// The loader's path and its directories are entered first, so a file named "efi/boot" collides
	// with a directory just as it would with an earlier file.
	std::set<std::string> fileNames = { folded(kLoaderDestination) };
	std::set<std::string> directories;
	for (const std::string& parent : parent_directories(kLoaderDestination))
		directories.insert(folded(parent));

	for (const EspFile& file : files) {
		std::string path = normalized_destination(file.destination);
		if (path.empty()) {
			error = "--esp-file: \"" + file.destination + "\" is not a file "
				"path on the ESP";
			return false;
		}
		std::string key = folded(path);
		if (key == folded(kLoaderDestination)) {
			error = "--esp-file: " + path + " is where the loader goes (use "
				"--loader)";
			return false;
		}
		if (fileNames.count(key) != 0 || directories.count(key) != 0) {
			error = "--esp-file: " + path + " is named twice";
			return false;
		}
		// The two tests cover both orders: "a" after "a/b" is found among the directories above,
		// and "a/b" after "a" is found here because its parent is already a file.
		for (const std::string& parent : parent_directories(path)) {
			if (fileNames.count(folded(parent)) != 0) {
				error = "--esp-file: " + parent + " is a file, not a directory";
				return false;
			}
			directories.insert(folded(parent));
		}
		fileNames.insert(key);
	}
	return true;
}

static bool
make_directories(const EspTools& tools, const std::string& image,
	const std::string& path, std::set<std::string>& made, std::string& error)
{
	// Parents come outermost first, as mmd needs the enclosing directory to exist. The folded
	// names in `made` keep "EFI" and "efi" from being created twice; the set is shared by all
	// copies onto one image.
	for (const std::string& parent : parent_directories(path)) {
		if (!made.insert(folded(parent)).second)
			continue;
		if (!run_tool({ tools.mmd, "-i", image, "::/" + parent }, error))
			return false;
	}
	return true;
}

static bool
copy_file(const EspTools& tools, const std::string& image,
	const std::string& source, const std::string& path,
	std::set<std::string>& made, std::string& error)
{
	// "::" is how mtools names the image given with -i, so the target is a path from the root of
	// that image.
	return make_directories(tools, image, path, made, error)
		&& run_tool({ tools.mcopy, "-i", image, source, "::/" + path },
			error);
}

bool
build_esp_image(const EspTools& tools, const std::string& path,
	uint32_t sectorSize, uint64_t firstSector, const std::string& loader,
	const std::vector<EspFile>& files, std::string& error)
{
	// One sector per cluster keeps the cluster count of a small ESP above
	// what FAT32 needs; the hidden sectors tell where the partition starts.
	if (!run_tool({ tools.mkfsFat, "-F", "32", "-S",
			std::to_string(sectorSize), "-s", "1", "-h",
			std::to_string(firstSector), "-n", "QUELT-ESP", path }, error))
		return false;

	std::set<std::string> made;
	if (!copy_file(tools, path, loader, kLoaderDestination, made, error))
		return false;
	for (const EspFile& file : files) {
		if (!copy_file(tools, path, file.source,
				normalized_destination(file.destination), made, error))
			return false;
	}
	return true;
}

}	// namespace mkbootdisk
