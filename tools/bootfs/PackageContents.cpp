/*
 * Turns a package file on a loader volume into a tree of entries and a list of key and text pairs,
 * and later streams the bytes of single entries. Open() runs the reader with a builder whose
 * callbacks fill the PackageContents; the reader's entries carry their tree node as user token,
 * which is how children find their parent. What the reader reports lands in one shared message
 * list that ErrorText() appends to a status. Open() has to succeed before Find() has a full tree
 * to walk and ReadData() a heap to read from.
 */
#include "PackageContents.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "heap/YAbstractBufferedDataReader.h"
#include "heap/YPackageDataReaderFactory.h"
#include "host_vfs.h"
#include "qpkg/YPackageContentHandler.h"
#include "qpkg/YPackageEntry.h"
#include "qpkg/YPackageInfoAttributeValue.h"
#include "package_operators.h"
#include "Session.h"

using namespace YPackageKit;
using namespace YPackageKit::YQPKG;

// The heap is read in whole chunks: the reader decompresses every chunk a
// read touches.
static const size_t kReadPiece = 1 << 20;
// Deeper packages are refused: the tree is freed recursively, and a
// hostile TOC can nest millions of directories.
static const int kMaxEntryDepth = 1024;


void
PackageMessages::PrintErrorVarArgs(const char* format, va_list args)
{
	// vsnprintf() cuts a longer message at 1023 characters and still terminates it.
	char buffer[1024];
	vsnprintf(buffer, sizeof(buffer), format, args);
	std::string line = buffer;
	// ErrorText() joins the stored lines with " | ", so line ends are stripped here: "bad chunk\n"
	// is kept as "bad chunk".
	while (!line.empty() && line.back() == '\n')
		line.pop_back();
	lines.push_back(line);
}


// Joins the parts that are present: major "1", minor "2", preRelease "beta1" and revision 3 give
// "1.2~beta1-3". Without a major the result is empty whatever else is set, and revision 0 counts
// as no revision.
static std::string
version_text(const YPackageVersionData& version)
{
	if (version.major == nullptr)
		return "";
	std::string text = version.major;
	if (version.minor != nullptr)
		text += std::string(".") + version.minor;
	if (version.micro != nullptr)
		text += std::string(".") + version.micro;
	if (version.preRelease != nullptr)
		text += std::string("~") + version.preRelease;
	if (version.revision != 0)
		text += "-" + std::to_string(version.revision);
	return text;
}


// A std::string must not be built from a null pointer, so optional strings of the reader pass
// through here and become empty.
static std::string
text_of(const char* text)
{
	return text == nullptr ? "" : text;
}


// Builds the entry tree and the information list while the reader parses.
class PackageTreeBuilder : public YPackageContentHandler {
public:
	explicit PackageTreeBuilder(PackageContents& contents)
		: fContents(contents) {}

	status_t HandleEntry(YPackageEntry* entry) override
	{
		// A top-level entry hangs below the root. Any other finds its parent through the token
		// that HandleEntry() set on it, so a parent has to be reported before its children; a null
		// token ends the parse.
		PackageEntryNode* parent = entry->Parent() == nullptr
			? &fContents.fRoot
			: (PackageEntryNode*)entry->Parent()->UserToken();
		if (parent == nullptr)
			return STATUS_BAD_DATA;
		// The root has depth 0, so a node at depth 1024 is still accepted and a child of it is
		// refused. The message is stored because the status alone would not tell the cause.
		if (parent->depth >= kMaxEntryDepth) {
			fContents.fMessages.lines.push_back("entries nested deeper than "
				+ std::to_string(kMaxEntryDepth) + " levels");
			return STATUS_BAD_DATA;
		}
		std::unique_ptr<PackageEntryNode> node(new PackageEntryNode);
		node->depth = parent->depth + 1;
		node->name = entry->Name();
		node->mode = entry->Mode();
		node->parent = parent;
		// Ids follow the order in which the reader reports entries. The root holds 1, so the first
		// entry gets 2.
		node->id = fContents.fNextID++;
		// The raw pointer stays valid after the move below: moving a unique_ptr, or growing the
		// vector that holds it, does not move the node itself.
		entry->SetUserToken(node.get());
		parent->children.push_back(std::move(node));
		return STATUS_OK;
	}

	status_t HandleEntryAttribute(YPackageEntry*, YPackageEntryAttribute*)
		override
	{
		return STATUS_OK;
	}

	status_t HandleEntryDone(YPackageEntry* entry) override
	{
		// Attributes that follow a directory's children arrive late.
		PackageEntryNode* node = (PackageEntryNode*)entry->UserToken();
		if (node == nullptr)
			return STATUS_OK;
		// The mode from HandleEntry() is overwritten with the final one. Data, time and link
		// target are taken only here, so a node is incomplete until this call.
		node->mode = entry->Mode();
		node->data = entry->Data();
		node->mtime = entry->ModifiedTime().seconds;
		if (entry->SymlinkPath() != nullptr)
			node->target = entry->SymlinkPath();
		return STATUS_OK;
	}

	status_t HandlePackageAttribute(const YPackageInfoAttributeValue& value)
		override;

	void HandleErrorOccurred() override {}

private:
	void _Add(const char* key, const std::string& text)
		{ fContents.fInfo.push_back({key, text}); }

	PackageContents& fContents;
};


status_t
PackageTreeBuilder::HandlePackageAttribute(
	const YPackageInfoAttributeValue& value)
{
	// Indexed by attributeID, so the order must match the reader's attribute ids. The bound of 27
	// below is the number of keys and has to change with the list; ids outside it are skipped
	// without failing the parse.
	static const char* const kKeys[] = {"name", "summary", "description",
		"vendor", "packager", "architecture", "version", "copyright",
		"license", "provides", "requires", "supplements", "conflicts",
		"freshens", "replaces", "flags", "url", "source-url", "checksum",
		"install-path", "base-package", "global-writable-file",
		"user-settings-file", "user", "group", "post-install-script",
		"pre-uninstall-script"};
	if (value.attributeID < 0 || value.attributeID >= 27)
		return STATUS_OK;
	const char* key = kKeys[value.attributeID];
	switch (value.attributeID) {
		case kPackageInfoAttributeArchitecture:
		case kPackageInfoAttributeFlags:
			_Add(key, std::to_string(value.unsignedInt));
			break;
		case kPackageInfoAttributeVersion:
			_Add(key, version_text(value.version));
			break;
		// Name "foo" with version 1.2 and compatible version 1.0 is shown as "foo = 1.2;
		// compatible 1.0".
		case kPackageInfoAttributeProvides:
		{
			const YPackageResolvableData& provides = value.resolvable;
			std::string text = text_of(provides.name);
			if (provides.haveVersion)
				text += " = " + version_text(provides.version);
			if (provides.haveCompatibleVersion) {
				text += "; compatible "
					+ version_text(provides.compatibleVersion);
			}
			_Add(key, text);
			break;
		}
		case kPackageInfoAttributeRequires:
		case kPackageInfoAttributeSupplements:
		case kPackageInfoAttributeConflicts:
		case kPackageInfoAttributeFreshens:
		{
			const YPackageResolvableExpressionData& expression
				= value.resolvableExpression;
			std::string text = text_of(expression.name);
			if (expression.haveOpAndVersion) {
				// The operator is checked before it indexes the name table; one outside the six
				// known names is shown as "?".
				text += std::string(" ") + (expression.op < 6
					? kResolvableOperatorNames[expression.op] : "?") + " "
					+ version_text(expression.version);
			}
			_Add(key, text);
			break;
		}
		case kPackageInfoAttributeGlobalWritableFiles:
		{
			const YGlobalWritableFileInfoData& file
				= value.globalWritableFileInfo;
			std::string text = text_of(file.path);
			if (file.isDirectory)
				text += "; directory";
			// A larger update type adds nothing to the text.
			if (file.updateType <= 2)
				text += "; update-type " + std::to_string(file.updateType);
			_Add(key, text);
			break;
		}
		case kPackageInfoAttributeUserSettingsFiles:
		{
			const YUserSettingsFileInfoData& file = value.userSettingsFileInfo;
			std::string text = text_of(file.path);
			if (file.isDirectory)
				text += "; directory";
			if (file.templatePath != nullptr)
				text += std::string("; template ") + file.templatePath;
			_Add(key, text);
			break;
		}
		case kPackageInfoAttributeUsers:
		{
			const YUserData& user = value.user;
			std::string text = text_of(user.name);
			if (user.realName != nullptr)
				text += std::string("; real-name ") + user.realName;
			if (user.home != nullptr)
				text += std::string("; home ") + user.home;
			if (user.shell != nullptr)
				text += std::string("; shell ") + user.shell;
			for (size_t i = 0; i < user.groupCount; i++)
				text += std::string("; group ") + user.groups[i];
			_Add(key, text);
			break;
		}
		// The remaining ids all carry plain text in value.string; a null string still adds an
		// item, with empty text.
		default:
			_Add(key, text_of(value.string));
			break;
	}
	return STATUS_OK;
}


// The reader keeps reporting to fMessages, which is declared before fReader and is therefore
// constructed earlier and destroyed later.
PackageContents::PackageContents()
	:
	fReader(&fMessages),
	fHeader()
{
	// A directory with permissions rwxr-xr-x, since no package entry describes the root itself.
	fRoot.mode = 0x4000 | 0755;
	fRoot.id = 1;
}


PackageContents::~PackageContents()
{
}


// Works once per object: the tree and the information list are appended to and not cleared. After
// a failure they may hold what was parsed up to that point.
bool
PackageContents::Open(const std::string& loaderPath, std::string& error)
{
	int fd = quelt_open(loaderPath.c_str(), kQueltOpenReadOnly);
	if (fd < 0) {
		error = loaderPath + ": " + loader_error_text(quelt_errno);
		return false;
	}
	// The header as stored, for what the reader does not keep.
	if (read_pos(fd, 0, &fHeader, sizeof(fHeader)) != sizeof(fHeader))
		memset(&fHeader, 0, sizeof(fHeader));
	// The reader owns the descriptor from here on.
	status_t status = fReader.Init(fd, true, 0);
	if (status == STATUS_OK) {
		PackageTreeBuilder builder(*this);
		status = fReader.ParseContent(&builder);
	}
	if (status == STATUS_OK)
		return true;

	error = loaderPath + ": " + ErrorText(status);
	return false;
}


std::string
PackageContents::ErrorText(status_t status)
{
	std::string text = loader_error_text(status);
	for (const std::string& line : fMessages.lines)
		text += " | " + line;
	return text;
}


// Walks down from the root one component at a time, so "/a//./b" and "a/b" find the same node.
// ".." at the root stays there, the first of several children with one name wins, and symlinks are
// not followed.
PackageEntryNode*
PackageContents::Find(const std::string& path)
{
	PackageEntryNode* node = &fRoot;
	size_t start = 0;
	while (start < path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		std::string component = path.substr(start, end - start);
		// Skips the slash. After the last component this is one past the path's size, which ends
		// the loop.
		start = end + 1;
		if (component.empty() || component == ".")
			continue;
		if (component == "..") {
			if (node->parent != nullptr)
				node = node->parent;
			continue;
		}
		PackageEntryNode* next = nullptr;
		for (const auto& child : node->children) {
			if (child->name == component) {
				next = child.get();
				break;
			}
		}
		if (next == nullptr)
			return nullptr;
		node = next;
	}
	return node;
}


// Stops at the first failing piece and returns its status. Pieces already consumed are not taken
// back, so a caller has to check the status before using the result.
status_t
PackageContents::ReadData(const PackageEntryNode& entry,
	const std::function<void(const void*, size_t)>& consume)
{
	// Only this read's messages explain its failure.
	fMessages.lines.clear();
	YPackageDataReaderFactory factory;
	YAbstractBufferedDataReader* reader;
	status_t status = factory.CreatePackageDataReader(fReader.HeapReader(),
		entry.data, reader);
	if (status != STATUS_OK)
		return status;

	std::string buffer(kReadPiece, '\0');
	uint64_t size = entry.data.Size();
	for (uint64_t offset = 0; status == STATUS_OK && offset < size;) {
		// An entry of 2.5 MiB arrives as pieces of 1, 1 and 0.5 MiB. An empty entry never enters
		// the loop and returns STATUS_OK without calling consume.
		size_t piece = (size_t)std::min<uint64_t>(buffer.size(), size - offset);
		status = reader->ReadData((off_t)offset, &buffer[0], piece);
		if (status == STATUS_OK)
			consume(buffer.data(), piece);
		offset += piece;
	}
	// Made by the loader: its destructor returns it to the loader heap.
	delete reader;
	return status;
}


// Puts the names of the ancestors in front but leaves out the root, so "sh" inside "bin" gives
// "bin/sh" without a leading slash. The root itself gives its own, empty name.
std::string
package_entry_path(const PackageEntryNode& entry)
{
	std::string path = entry.name;
	for (const PackageEntryNode* parent = entry.parent;
			parent != nullptr && parent->parent != nullptr;
			parent = parent->parent)
		path = parent->name + "/" + path;
	return path;
}
