/*
 * Reads a package description, a text file of "key: value" lines, into a PackageInfo.
 * read_package_info splits each line that is neither blank nor a comment, and apply_line picks the
 * target by key: plain strings are stored as they are, other values go to a parser for their own
 * small syntax. The parsers return false with a reason in error; read_package_info adds file and
 * line number and stops at the first bad line. After a failure the PackageInfo may be half filled.
 */
#include "package_info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "package_operators.h"
#include "qpkg/qpkg_attributes.h"

using namespace YPackageKit::YQPKG;

namespace mkqpkg {

// '\r' counts as blank so that files with CRLF line ends read the same; getline has already
// removed the '\n'.
static std::string
trim(const std::string& text)
{
	size_t start = text.find_first_not_of(" \t\r");
	if (start == std::string::npos)
		return "";
	size_t end = text.find_last_not_of(" \t\r");
	return text.substr(start, end - start + 1);
}

// Splits at ';' into trimmed parts.
static std::vector<std::string>
split_parts(const std::string& text)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		size_t end = text.find(';', start);
		parts.push_back(trim(text.substr(start, end == std::string::npos
			? std::string::npos : end - start)));
		// Even an empty text gives one part, so callers can use parts[0] unchecked. A trailing ';'
		// gives an empty last part, which they refuse as unknown.
		if (end == std::string::npos)
			return parts;
		start = end + 1;
	}
}

// Takes the text apart from the right: "1.2.3~beta-4" loses revision 4 at the last '-', then
// pre-release "beta" at the '~', leaving "1.2.3" for the dots. Parts absent from the text keep
// their old value, so version should be fresh.
bool
parse_version(const std::string& text, Version& version, std::string& error)
{
	std::string rest = text;
	// A '-' within a pre-release needs a revision after it: "1.0~a-b-2" gives "a-b" and 2, but
	// "1.0~a-b" fails on the revision "b".
	size_t dash = rest.rfind('-');
	if (dash != std::string::npos) {
		std::string revision = rest.substr(dash + 1);
		char* end;
		errno = 0;
		unsigned long value = strtoul(revision.c_str(), &end, 10);
		if (revision.empty() || *end != '\0' || errno != 0
			|| value > 0xffffffffUL) {
			error = "bad revision \"" + revision + "\"";
			return false;
		}
		version.revision = (uint32_t)value;
		rest = rest.substr(0, dash);
	}
	size_t tilde = rest.find('~');
	if (tilde != std::string::npos) {
		version.preRelease = rest.substr(tilde + 1);
		rest = rest.substr(0, tilde);
		if (version.preRelease.empty()) {
			error = "empty pre-release after '~'";
			return false;
		}
	}
	std::string* parts[] = {&version.major, &version.minor, &version.micro};
	size_t start = 0;
	for (int i = 0; i < 3; i++) {
		size_t dot = i < 2 ? rest.find('.', start) : std::string::npos;
		*parts[i] = rest.substr(start, dot == std::string::npos
			? std::string::npos : dot - start);
		if (parts[i]->empty()) {
			error = "empty version part in \"" + text + "\"";
			return false;
		}
		if (dot == std::string::npos)
			break;
		start = dot + 1;
	}
	return true;
}

// Base 0 also takes hexadecimal and octal: "0x10" is 16 and "010" is 8. strtoull would accept a
// minus sign and wrap the value around, hence the test of the first character.
static bool
parse_number(const std::string& text, uint64_t maximum, uint64_t& value)
{
	char* end;
	errno = 0;
	value = strtoull(text.c_str(), &end, 0);
	return !text.empty() && *end == '\0' && errno == 0 && value <= maximum
		&& text[0] != '-';
}

// "NAME [= VERSION] [; compatible VERSION]"
static bool
parse_provides(const std::string& text, Resolvable& resolvable,
	std::string& error)
{
	// "foo = 1.2; compatible 1.0" gives name "foo", version 1.2 and compatible version 1.0.
	// Without '=' the name is the whole of head and the version is left alone.
	std::vector<std::string> parts = split_parts(text);
	std::string head = parts[0];
	size_t equals = head.find('=');
	resolvable.name = trim(head.substr(0, equals));
	if (resolvable.name.empty()) {
		error = "no name";
		return false;
	}
	if (equals != std::string::npos
		&& !parse_version(trim(head.substr(equals + 1)), resolvable.version,
			error))
		return false;
	for (size_t i = 1; i < parts.size(); i++) {
		if (parts[i].compare(0, 11, "compatible ") != 0) {
			error = "unknown part \"" + parts[i] + "\"";
			return false;
		}
		if (!parse_version(trim(parts[i].substr(11)),
				resolvable.compatibleVersion, error))
			return false;
	}
	return true;
}

// "NAME [OP VERSION]"
static bool
parse_dependency(const std::string& text, Dependency& dependency,
	std::string& error)
{
	// Operator characters end the name just as blanks do, so "foo>=1.2" reads like "foo >= 1.2".
	size_t space = text.find_first_of(" \t<>=!");
	dependency.name = trim(text.substr(0, space));
	if (dependency.name.empty()) {
		error = "no name";
		return false;
	}
	if (space == std::string::npos)
		return true;
	std::string rest = trim(text.substr(space));
	if (rest.empty())
		return true;
	// Two-character operators are tried before their one-character
	// prefixes.
	static const int kOrder[] = {1, 4, 2, 3, 0, 5};
	// The numbers index kResolvableOperatorNames and are stored as op, so kOrder has to follow any
	// change to that table. Were ">" tried before ">=", ">=1.2" would leave "=1.2" as the version.
	for (int candidate : kOrder) {
		const char* name = kResolvableOperatorNames[candidate];
		if (rest.compare(0, strlen(name), name) == 0) {
			dependency.op = candidate;
			return parse_version(trim(rest.substr(strlen(name))),
				dependency.version, error);
		}
	}
	error = "unknown operator in \"" + rest + "\"";
	return false;
}

static bool
parse_writable_file(const std::string& text, WritableFile& file,
	std::string& error)
{
	std::vector<std::string> parts = split_parts(text);
	file.path = parts[0];
	for (size_t i = 1; i < parts.size(); i++) {
		// An update-type that is malformed or above 2 makes its condition fail and is reported as
		// an unknown part.
		uint64_t value;
		if (parts[i] == "directory")
			file.directory = true;
		else if (parts[i].compare(0, 12, "update-type ") == 0
			&& parse_number(trim(parts[i].substr(12)), 2, value))
			file.updateType = (int)value;
		else {
			error = "unknown part \"" + parts[i] + "\"";
			return false;
		}
	}
	// The comma expression sets the reason and yields false; it is evaluated only when the path is
	// empty.
	return !file.path.empty() || (error = "no path", false);
}

static bool
parse_settings_file(const std::string& text, SettingsFile& file,
	std::string& error)
{
	std::vector<std::string> parts = split_parts(text);
	file.path = parts[0];
	for (size_t i = 1; i < parts.size(); i++) {
		if (parts[i] == "directory")
			file.directory = true;
		else if (parts[i].compare(0, 9, "template ") == 0)
			file.templatePath = trim(parts[i].substr(9));
		else {
			error = "unknown part \"" + parts[i] + "\"";
			return false;
		}
	}
	return !file.path.empty() || (error = "no path", false);
}

static bool
parse_user(const std::string& text, User& user, std::string& error)
{
	std::vector<std::string> parts = split_parts(text);
	user.name = parts[0];
	// Each key ends in a blank. As parts are trimmed, a match means that some text follows, so
	// "home" alone is unknown rather than an empty value.
	static const struct {
		const char* key;
		std::string User::* field;
	} kFields[] = {{"real-name ", &User::realName}, {"home ", &User::home},
		{"shell ", &User::shell}};
	for (size_t i = 1; i < parts.size(); i++) {
		bool known = false;
		for (const auto& field : kFields) {
			size_t length = strlen(field.key);
			if (parts[i].compare(0, length, field.key) == 0) {
				user.*field.field = trim(parts[i].substr(length));
				known = true;
			}
		}
		// Each group part adds one name, while repeating one of the keys above replaces its value.
		if (!known && parts[i].compare(0, 6, "group ") == 0) {
			user.groups.push_back(trim(parts[i].substr(6)));
			known = true;
		}
		if (!known) {
			error = "unknown part \"" + parts[i] + "\"";
			return false;
		}
	}
	return !user.name.empty() || (error = "no name", false);
}

// Values for these keys are stored as written, together with the attribute id, and a repeated key
// adds another entry.
static const struct {
	const char* key;
	uint8_t id;
} kStringKeys[] = {
	{"summary", kAttributePackageSummary},
	{"description", kAttributePackageDescription},
	{"vendor", kAttributePackageVendor},
	{"packager", kAttributePackagePackager},
	{"copyright", kAttributePackageCopyright},
	{"license", kAttributePackageLicense},
	{"replaces", kAttributePackageReplaces},
	{"checksum", kAttributePackageChecksum},
	{"url", kAttributePackageUrl},
	{"source-url", kAttributePackageSourceUrl},
	{"install-path", kAttributePackageInstallPath},
	{"base-package", kAttributePackageBasePackage},
	{"group", kAttributePackageGroup},
	{"post-install-script", kAttributePackagePostInstallScript},
	{"pre-uninstall-script", kAttributePackagePreUninstallScript},
};

static const struct {
	const char* key;
	uint8_t id;
} kDependencyKeys[] = {
	{"requires", kAttributePackageRequires},
	{"supplements", kAttributePackageSupplements},
	{"conflicts", kAttributePackageConflicts},
	{"freshens", kAttributePackageFreshens},
};

static bool
apply_line(const std::string& key, const std::string& value,
	PackageInfo& info, std::string& error)
{
	// The tables are searched before the single keys, so a name added to a table would hide a
	// branch of the same name below.
	for (const auto& known : kStringKeys) {
		if (key == known.key) {
			info.strings.push_back({known.id, value});
			return true;
		}
	}
	for (const auto& known : kDependencyKeys) {
		if (key == known.key) {
			Dependency dependency;
			dependency.kind = known.id;
			if (!parse_dependency(value, dependency, error))
				return false;
			info.dependencies.push_back(dependency);
			return true;
		}
	}
	if (key == "name") {
		info.name = value;
		return true;
	}
	if (key == "version")
		return parse_version(value, info.version, error);
	if (key == "architecture") {
		info.hasArchitecture = parse_number(value, 10, info.architecture);
		return info.hasArchitecture
			|| (error = "not a number from 0 to 10", false);
	}
	if (key == "flags") {
		info.hasFlags = parse_number(value, 0xff, info.flags);
		return info.hasFlags || (error = "not a number from 0 to 255", false);
	}
	if (key == "provides") {
		// The entry is added first and filled in place. If parsing fails it stays behind
		// incomplete, and read_package_info then gives up the whole description.
		info.provides.push_back({});
		return parse_provides(value, info.provides.back(), error);
	}
	if (key == "global-writable-file") {
		info.writableFiles.push_back({});
		return parse_writable_file(value, info.writableFiles.back(), error);
	}
	if (key == "user-settings-file") {
		info.settingsFiles.push_back({});
		return parse_settings_file(value, info.settingsFiles.back(), error);
	}
	if (key == "user") {
		info.users.push_back({});
		return parse_user(value, info.users.back(), error);
	}
	error = "unknown key \"" + key + "\"";
	return false;
}

bool
read_package_info(const std::string& path, PackageInfo& info)
{
	std::ifstream file(path);
	if (!file) {
		fprintf(stderr, "mkqpkg: %s: %s\n", path.c_str(), strerror(errno));
		return false;
	}
	std::string line;
	for (int number = 1; std::getline(file, line); number++) {
		std::string text = trim(line);
		// Comments are whole lines: a '#' further on belongs to the value.
		if (text.empty() || text[0] == '#')
			continue;
		// The first colon separates, so a value such as a URL may hold more of them.
		size_t colon = text.find(':');
		std::string error;
		if (colon == std::string::npos)
			error = "expected \"key: value\"";
		else if (apply_line(trim(text.substr(0, colon)),
				trim(text.substr(colon + 1)), info, error))
			continue;
		fprintf(stderr, "mkqpkg: %s:%d: %s\n", path.c_str(), number,
			error.c_str());
		return false;
	}
	return true;
}

}	// namespace mkqpkg
