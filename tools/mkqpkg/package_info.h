// The package description mkqpkg stores in the package attributes section,
// read from "key: value" lines.
#ifndef MKQPKG_PACKAGE_INFO_H
#define MKQPKG_PACKAGE_INFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace mkqpkg {

struct Version {
	std::string major;		// empty: no version
	std::string minor;
	std::string micro;
	std::string preRelease;
	uint32_t revision = 0;
};

struct Resolvable {
	std::string name;
	Version version;
	Version compatibleVersion;
};

struct Dependency {
	uint8_t kind;			// attribute id: requires, supplements, ...
	std::string name;
	int op = -1;			// -1: no version
	Version version;
};

struct WritableFile {
	std::string path;
	bool directory = false;
	int updateType = -1;	// -1: not given
};

struct SettingsFile {
	std::string path;
	std::string templatePath;
	bool directory = false;
};

struct User {
	std::string name;
	std::string realName;
	std::string home;
	std::string shell;
	std::vector<std::string> groups;
};

struct PackageInfo {
	std::string name;
	Version version;
	bool hasArchitecture = false;
	uint64_t architecture = 0;
	bool hasFlags = false;
	uint64_t flags = 0;
	// Plain string attributes in the order given: (attribute id, text).
	std::vector<std::pair<uint8_t, std::string>> strings;
	std::vector<Resolvable> provides;
	std::vector<Dependency> dependencies;
	std::vector<WritableFile> writableFiles;
	std::vector<SettingsFile> settingsFiles;
	std::vector<User> users;
};

// Parses "MAJOR[.MINOR[.MICRO]][~PRE][-REV]"; false with a message.
bool parse_version(const std::string& text, Version& version,
	std::string& error);

// Reads the description file; prints what is wrong (with the line).
bool read_package_info(const std::string& path, PackageInfo& info);

}	// namespace mkqpkg

#endif
