/*
 * Turns a source tree and a package description into one package file, a header with a heap behind
 * it. write_package() opens the output and hands it to write_all(), which streams the larger files
 * into the heap while noting where each one starts, then builds the TOC from those offsets and
 * after it the attributes. Both sections are appended to the same heap, behind the file data. The
 * header is written last, since the sizes it states are known only then. The tree must not be
 * changed or copied in between, because offsets are looked up by node address.
 */
#include "package_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "AttributeWriter.h"
#include "HeapWriter.h"
#include "qpkg/qpkg_attributes.h"
#include "qpkg/qpkg_format.h"

using namespace YPackageKit::YQPKG;

namespace mkqpkg {

// Data of at most this many bytes is kept in the TOC itself.
static const uint64_t kMaxInlineData = 8;

namespace {

// Where each file's data went, by the node.
typedef std::map<const SourceNode*, uint64_t> DataOffsets;

// Joins the heap to its error messages and remembers where each file's data starts. Offsets count
// uncompressed heap bytes, so they do not shift with the compression chosen.
class Writer {
public:
	// Starting the heap at sizeof(qpkg_header) leaves the room in front that write_all() fills at
	// the end. The options are held by reference and must outlive the writer.
	Writer(const Options& options, int fd)
		:
		fOptions(options),
		fHeap(fd, sizeof(qpkg_header), options.compression, options.level)
	{
	}

	bool AppendFiles(const SourceNode& directory);
	bool AppendSection(const std::string& bytes);
	// Comes after the last section; write_all() reads the sizes for the header only once this has
	// succeeded.
	bool Finish() { return fHeap.Finish() || _Fail("heap", fHeap.Error()); }
	uint64_t UncompressedSize() const { return fHeap.UncompressedSize(); }
	uint64_t CompressedSize() const { return fHeap.CompressedSize(); }
	const DataOffsets& Offsets() const { return fOffsets; }

private:
	bool _AppendFile(const SourceNode& file);
	// Returns false so that it can stand behind || after a failing call and become the caller's
	// result.
	bool _Fail(const std::string& path, const std::string& error)
	{
		fprintf(stderr, "mkqpkg: %s: %s\n", path.c_str(), error.c_str());
		return false;
	}

	const Options& fOptions;
	HeapWriter fHeap;
	DataOffsets fOffsets;
};

}	// namespace


// Reads pieces of at most 1 MiB, so memory use does not grow with the file. On success exactly
// file.size bytes have been appended, the size from the scan, because the TOC states that same
// number.
bool
Writer::_AppendFile(const SourceNode& file)
{
	int fd = open(file.hostPath.c_str(), O_RDONLY);
	if (fd < 0)
		return _Fail(file.hostPath, strerror(errno));
	// Taken before the first append, so it is the position the file's first byte gets.
	fOffsets[&file] = fHeap.UncompressedSize();

	// Holes of sparse files are appended as zeros without reading them.
	std::string buffer(1 << 20, '\0');
	uint64_t position = 0;
	bool ok = true;
	while (ok && position < file.size) {
		// SEEK_DATA gives the next offset that holds data and fails when only a hole is left; the
		// rest then counts as zeros. With size 100, position 10 and data at 40, 30 zeros are
		// appended and the loop seeks again from 40.
		off_t data = lseek(fd, (off_t)position, SEEK_DATA);
		uint64_t dataStart = data < 0 ? file.size : (uint64_t)data;
		if (dataStart > position) {
			// If the file has grown, its next data may lie beyond file.size; the minimum keeps the
			// zeros within the size being packed.
			uint64_t zeros = std::min(dataStart, file.size) - position;
			ok = fHeap.AppendZeros(zeros) || _Fail(file.hostPath,
				fHeap.Error());
			position += zeros;
			continue;
		}
		size_t piece = (size_t)std::min<uint64_t>(buffer.size(),
			file.size - position);
		ssize_t bytesRead = pread(fd, &buffer[0], piece, (off_t)position);
		// Zero means the file now ends before file.size. The position would no longer move, so the
		// loop has to stop here.
		if (bytesRead <= 0) {
			ok = _Fail(file.hostPath, bytesRead < 0 ? strerror(errno)
				: "the file got shorter while it was read");
			break;
		}
		// pread() may deliver less than asked for, so only what arrived is appended and counted;
		// the next round fetches the rest.
		ok = fHeap.Append(buffer.data(), bytesRead)
			|| _Fail(file.hostPath, fHeap.Error());
		position += bytesRead;
	}
	close(fd);
	return ok;
}


// Walks depth first and stops at the first failure. Files of up to kMaxInlineData bytes are passed
// over, as write_entries() reads those itself. Both must use the same limit, or offsets.at() there
// would meet a file without an offset.
bool
Writer::AppendFiles(const SourceNode& directory)
{
	for (const SourceNode& child : directory.children) {
		bool ok = true;
		if (child.type == kSourceDirectory)
			ok = AppendFiles(child);
		else if (child.type == kSourceFile && child.size > kMaxInlineData)
			ok = _AppendFile(child);
		if (!ok)
			return false;
	}
	return true;
}


bool
Writer::AppendSection(const std::string& bytes)
{
	return fHeap.Append(bytes.data(), bytes.size())
		|| _Fail(fOptions.output, fHeap.Error());
}


// Asks for the whole file at once and takes a short count as failure, since the data must have the
// size found by the scan.
static bool
read_small_file(const SourceNode& file, std::string& data)
{
	data.assign(file.size, '\0');
	int fd = open(file.hostPath.c_str(), O_RDONLY);
	ssize_t bytesRead = fd < 0 ? -1 : pread(fd, &data[0], data.size(), 0);
	// Saved here because close() may change errno before the message is printed.
	int error = errno;
	if (fd >= 0)
		close(fd);
	if (bytesRead != (ssize_t)data.size()) {
		fprintf(stderr, "mkqpkg: %s: %s\n", file.hostPath.c_str(),
			bytesRead < 0 ? strerror(error) : "changed while it was read");
		return false;
	}
	return true;
}


// Lists each name once, in the order first met and with a directory ahead of its content. The
// separate list is needed because the map alone would return the names sorted.
static void
count_names(const SourceNode& directory, std::map<std::string, int>& counts,
	std::vector<std::string>& order)
{
	for (const SourceNode& child : directory.children) {
		// A new name starts at 0 in the map, so only its first occurrence adds it to the order.
		if (counts[child.name]++ == 0)
			order.push_back(child.name);
		count_names(child, counts, order);
	}
}


// Names used more than once go into the TOC's string table.
static std::vector<std::string>
toc_string_table(const SourceNode& root)
{
	std::map<std::string, int> counts;
	std::vector<std::string> order;
	count_names(root, counts, order);
	std::vector<std::string> table;
	// For the entries a, a/lib, b, b/doc and b/lib only "lib" reaches a count of 2, so the table
	// holds just that name.
	for (const std::string& name : order) {
		if (counts[name] > 1)
			table.push_back(name);
	}
	return table;
}


// An entry is opened with children, receives its properties and, for a directory, its own entries,
// and is then closed by EndList(). The list of the root's entries is closed by write_all(), so no
// EndList() follows the loop.
static bool
write_entries(AttributeWriter& toc, const SourceNode& directory,
	const DataOffsets& offsets)
{
	for (const SourceNode& child : directory.children) {
		toc.String(kAttributeDirEntry, child.name, true);
		toc.Uint(kAttributeFileType, child.type);
		toc.Uint(kAttributeFilePermissions, child.permissions);
		toc.Uint(kAttributeFileMtime, (uint64_t)child.mtime);
		if (child.mtimeNanos != 0)
			toc.Uint(kAttributeFileMtimeNanos, child.mtimeNanos);
		if (child.type == kSourceFile) {
			// A file of 9 bytes is referenced by size and heap offset, one of 8 bytes is stored
			// right here, and an empty one gets no data attribute.
			if (child.size > kMaxInlineData)
				toc.HeapData(child.size, offsets.at(&child));
			else if (child.size > 0) {
				std::string data;
				if (!read_small_file(child, data))
					return false;
				toc.InlineData(data);
			}
		} else if (child.type == kSourceSymlink)
			toc.String(kAttributeSymlinkPath, child.linkTarget);
		else if (!write_entries(toc, child, offsets))
			return false;
		toc.EndList();
	}
	return true;
}


// The major part carries the other parts as children. In the syntax of parse_version() a micro
// part comes only after a minor one, so testing the minor covers both. 1.2-3 becomes the major "1"
// with the children "2" and revision 3, while a plain 1 has no children and therefore no
// EndList().
static void
write_version(AttributeWriter& writer, uint8_t id, const Version& version)
{
	bool children = !version.minor.empty() || !version.preRelease.empty()
		|| version.revision != 0;
	writer.String(id, version.major, children);
	if (!children)
		return;
	if (!version.minor.empty())
		writer.String(kAttributePackageVersionMinor, version.minor);
	if (!version.micro.empty())
		writer.String(kAttributePackageVersionMicro, version.micro);
	if (!version.preRelease.empty())
		writer.String(kAttributePackageVersionPrerelease, version.preRelease);
	if (version.revision != 0)
		writer.Uint(kAttributePackageVersionRevision, version.revision);
	writer.EndList();
}


// Returns the string table followed by the attribute tree. The writer belongs to the caller, who
// still needs its strings for the header's length and count. For every item below, the children
// flag passed to String() has to agree with what follows: EndList() is called exactly when the
// flag is true.
static std::string
attributes_section(const PackageInfo& info, AttributeWriter& writer)
{
	// The name goes through the string table, everything else inline.
	writer.SetStringTable({info.name});
	writer.String(kAttributePackageName, info.name);
	if (!info.version.major.empty())
		write_version(writer, kAttributePackageVersionMajor, info.version);
	// The separate flag tells an explicit 0 from a value that was not given.
	if (info.hasArchitecture)
		writer.Uint(kAttributePackageArchitecture, info.architecture);
	if (info.hasFlags)
		writer.Uint(kAttributePackageFlags, info.flags);
	for (const auto& string : info.strings)
		writer.String(string.first, string.second);

	for (const Resolvable& resolvable : info.provides) {
		bool children = !resolvable.version.major.empty()
			|| !resolvable.compatibleVersion.major.empty();
		writer.String(kAttributePackageProvides, resolvable.name, children);
		if (!children)
			continue;
		// The two versions differ only in the id of their major attribute; the parts below it use
		// the same ids.
		if (!resolvable.version.major.empty()) {
			write_version(writer, kAttributePackageVersionMajor,
				resolvable.version);
		}
		if (!resolvable.compatibleVersion.major.empty()) {
			write_version(writer, kAttributePackageProvidesCompatible,
				resolvable.compatibleVersion);
		}
		writer.EndList();
	}

	for (const Dependency& dependency : info.dependencies) {
		// Without an operator the version is not written either, so a bare name stays a single
		// attribute.
		bool children = dependency.op >= 0;
		writer.String(dependency.kind, dependency.name, children);
		if (!children)
			continue;
		writer.Uint(kAttributePackageResolvableOperator, dependency.op);
		write_version(writer, kAttributePackageVersionMajor,
			dependency.version);
		writer.EndList();
	}

	for (const WritableFile& file : info.writableFiles) {
		// An update type of 0 is a given value and is written; only a negative one is left out.
		bool children = file.directory || file.updateType >= 0;
		writer.String(kAttributePackageGlobalWritableFile, file.path,
			children);
		if (!children)
			continue;
		if (file.updateType >= 0) {
			writer.Uint(kAttributePackageWritableFileUpdateType,
				file.updateType);
		}
		if (file.directory)
			writer.Uint(kAttributePackageIsWritableDirectory, 1);
		writer.EndList();
	}

	for (const SettingsFile& file : info.settingsFiles) {
		bool children = file.directory || !file.templatePath.empty();
		writer.String(kAttributePackageUserSettingsFile, file.path, children);
		if (!children)
			continue;
		if (!file.templatePath.empty())
			writer.String(kAttributePackageSettingsFileTemplate,
				file.templatePath);
		if (file.directory)
			writer.Uint(kAttributePackageIsWritableDirectory, 1);
		writer.EndList();
	}

	for (const User& user : info.users) {
		bool children = !user.realName.empty() || !user.home.empty()
			|| !user.shell.empty() || !user.groups.empty();
		writer.String(kAttributePackageUser, user.name, children);
		if (!children)
			continue;
		if (!user.realName.empty())
			writer.String(kAttributePackageUserRealName, user.realName);
		if (!user.home.empty())
			writer.String(kAttributePackageUserHome, user.home);
		if (!user.shell.empty())
			writer.String(kAttributePackageUserShell, user.shell);
		for (const std::string& group : user.groups)
			writer.String(kAttributePackageUserGroup, group);
		writer.EndList();
	}
	writer.EndList();
	return writer.StringsBytes() + writer.Tree();
}


// Stores the low `size` bytes, most significant first, whatever the host's byte order. For 0x0102
// in two bytes, i = 0 puts 0x02 into field[1] and i = 1 puts 0x01 into field[0].
static void
put_big_endian(uint8_t* field, uint64_t value, size_t size)
{
	for (size_t i = 0; i < size; i++)
		field[size - 1 - i] = (uint8_t)(value >> (8 * i));
}


// Takes the width from the header field, so the field's type decides how many bytes are written.
// It needs a local variable named header.
#define PUT(field, value) \
	put_big_endian((uint8_t*)&header.field, value, sizeof(header.field))


static bool
write_all(const Options& options, int fd, const PackageInfo& info,
	const SourceNode& root)
{
	Writer writer(options, fd);
	if (!writer.AppendFiles(root))
		return false;

	AttributeWriter toc;
	toc.SetStringTable(toc_string_table(root));
	if (!write_entries(toc, root, writer.Offsets()))
		return false;
	toc.EndList();
	// The strings must lie in front of the tree: toc_length covers both, and toc_strings_length
	// tells where the tree begins.
	std::string tocSection = toc.StringsBytes() + toc.Tree();
	if (tocSection.size() > kMaxTOCSectionLength) {
		fprintf(stderr, "mkqpkg: the tree's TOC needs %zu bytes, more than "
			"the %llu a package may have\n", tocSection.size(),
			(unsigned long long)kMaxTOCSectionLength);
		return false;
	}

	AttributeWriter attributes;
	std::string attributesSection = attributes_section(info, attributes);
	if (attributesSection.size() > kMaxAttributesSectionLength) {
		fprintf(stderr, "mkqpkg: the package description needs %zu bytes, "
			"more than the %llu a package may have\n",
			attributesSection.size(),
			(unsigned long long)kMaxAttributesSectionLength);
		return false;
	}

	// The header receives lengths but no offsets for the two sections, so their order at the end
	// of the heap must stay as it is.
	if (!writer.AppendSection(tocSection)
		|| !writer.AppendSection(attributesSection) || !writer.Finish())
		return false;

	qpkg_header header;
	// Header bytes that are not set below go out as zeros.
	memset(&header, 0, sizeof(header));
	uint64_t totalSize = sizeof(header) + writer.CompressedSize();
	PUT(magic, kQPKGMagic);
	PUT(header_size, sizeof(header));
	PUT(version, kQPKGVersion);
	PUT(total_size, totalSize);
	PUT(minor_version, options.minorVersion);
	PUT(heap_compression, (uint64_t)options.compression);
	PUT(heap_chunk_size, kQPKGHeapChunkSize);
	PUT(heap_size_compressed, writer.CompressedSize());
	PUT(heap_size_uncompressed, writer.UncompressedSize());
	PUT(attributes_length, attributesSection.size());
	PUT(attributes_strings_length, attributes.StringsBytes().size());
	PUT(attributes_strings_count, attributes.StringTable().size());
	PUT(toc_length, tocSection.size());
	PUT(toc_strings_length, toc.StringsBytes().size());
	PUT(toc_strings_count, toc.StringTable().size());

	// Holes at the end of an uncompressed heap still count.
	if (pwrite(fd, &header, sizeof(header), 0) != (ssize_t)sizeof(header)
		|| ftruncate(fd, (off_t)totalSize) != 0) {
		fprintf(stderr, "mkqpkg: %s: %s\n", options.output.c_str(),
			strerror(errno));
		return false;
	}
	return true;
}


// An existing output is truncated on opening, so its old content is lost even if packing fails
// later.
bool
write_package(const Options& options, const PackageInfo& info,
	const SourceNode& root)
{
	int fd = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0) {
		fprintf(stderr, "mkqpkg: %s: %s\n", options.output.c_str(),
			strerror(errno));
		return false;
	}
	bool ok = write_all(options, fd, info, root);
	// close() can be the first to report a failed write, so it has a say in the result. Its
	// message is left out when write_all() has already failed and printed its own.
	if (close(fd) != 0 && ok) {
		fprintf(stderr, "mkqpkg: %s: %s\n", options.output.c_str(),
			strerror(errno));
		ok = false;
	}
	if (!ok)
		unlink(options.output.c_str());
	return ok;
}

}	// namespace mkqpkg
