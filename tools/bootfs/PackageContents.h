// A package file on a loader volume, read by the loader's package reader:
// its entries as a tree, its package information, and the entries' data
// read through the heap reader.
#ifndef BOOTFS_PACKAGE_CONTENTS_H
#define BOOTFS_PACKAGE_CONTENTS_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <support/status.h>

#include "heap/YPackageData.h"
#include "qpkg/PackageReaderImpl.h"
#include "qpkg/YErrorOutput.h"
#include "qpkg/qpkg_format.h"

struct PackageEntryNode {
	std::string name;
	uint32_t mode = 0;
	YPackageKit::YQPKG::YPackageData data;
	std::string target;
	int64_t mtime = 0;
	uint64_t id = 0;
	int depth = 0;			// the root's children have depth 1
	PackageEntryNode* parent = nullptr;
	std::vector<std::unique_ptr<PackageEntryNode>> children;
};

// One piece of package information, as "key" and shown value; lists
// (copyrights, requires, ...) repeat the key.
struct PackageInfoItem {
	std::string key;
	std::string text;
};

// Collects what the reader reports.
class PackageMessages : public YPackageKit::YQPKG::YErrorOutput {
public:
	void PrintErrorVarArgs(const char* format, va_list args) override;
	std::vector<std::string> lines;
};

class PackageContents {
public:
	PackageContents();
	~PackageContents();

	// Opens and parses the package at the loader path; on failure `error`
	// holds the status text and the reader's messages.
	bool Open(const std::string& loaderPath, std::string& error);

	PackageEntryNode& Root() { return fRoot; }
	// The entry at a path inside the package ("" or "/" is the root);
	// null when there is none.
	PackageEntryNode* Find(const std::string& path);

	const std::vector<PackageInfoItem>& Info() const { return fInfo; }
	const YPackageKit::YQPKG::qpkg_header& Header() const { return fHeader; }

	// Feeds the entry's bytes to `consume` piece by piece.
	status_t ReadData(const PackageEntryNode& entry,
		const std::function<void(const void*, size_t)>& consume);
	// The status text followed by what the reader reported since the last
	// open or read, such as why a chunk did not decompress.
	std::string ErrorText(status_t status);

private:
	friend class PackageTreeBuilder;

	PackageMessages fMessages;
	YPackageKit::YQPKG::YPrivate::PackageReaderImpl fReader;
	YPackageKit::YQPKG::qpkg_header fHeader;
	PackageEntryNode fRoot;
	std::vector<PackageInfoItem> fInfo;
	uint64_t fNextID = 2;
};

// The package's path as its entries name it, from the entry up.
std::string package_entry_path(const PackageEntryNode& entry);

#endif
