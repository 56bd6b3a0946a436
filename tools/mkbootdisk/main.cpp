// mkbootdisk: makes a bootable GPT disk image from a directory tree.
#include "ImageLayout.h"
#include "TemporaryFiles.h"
#include "disk_layout.h"
#include "esp_image.h"
#include "gpt_writer.h"
#include "options.h"
#include "tool_version.h"
#include "tool_runner.h"
#include "tree_size.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mkbootdisk;

namespace {

const uint64_t kMiB = 1 << 20;

int
fail(const std::string& message)
{
	fprintf(stderr, "mkbootdisk: %s\n", message.c_str());
	return 1;
}

// Reads errno, so it has to be called before another call can change it.
std::string
errno_text(const std::string& path)
{
	return path + ": " + strerror(errno);
}

// Comparing device and inode recognizes one file under different names, such as hard links or
// differently written paths.
bool
same_file(const struct stat& a, const struct stat& b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "out/disk.img" gives "out", "disk.img" gives "." and "/disk.img" gives "/".
std::string
directory_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty when the path can't be resolved, with errno left for the caller's message.
std::string
real_path(const std::string& path)
{
	char resolved[PATH_MAX];
	if (realpath(path.c_str(), resolved) == nullptr)
		return std::string();
	return resolved;
}

// The loader must be a PE image (it starts with "MZ").
bool
check_loader(const std::string& loader, std::string& error)
{
	int fd = open(loader.c_str(), O_RDONLY);
	if (fd < 0) {
		// A missing loader at the path build_loader() guesses gets a hint to build it, since the
		// user may never have named a loader.
		error = errno == ENOENT && loader.find("/efi/BOOTX64.EFI")
				!= std::string::npos
			? "no loader at " + loader + " (build it, or give --loader FILE)"
			: "--loader: " + errno_text(loader);
		return false;
	}
	struct stat info;
	char magic[2] = {};
	// The tests run in this order so that nothing is read from something that isn't a regular
	// file. A file shorter than two bytes fails as well.
	bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
		&& read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
	close(fd);
	if (!ok)
		error = "--loader: " + loader + " is not an EFI application";
	return ok;
}

bool
check_tree(const std::string& tree, std::string& error)
{
	struct stat info;
	if (stat(tree.c_str(), &info) != 0) {
		error = errno_text(tree);
		return false;
	}
	if (!S_ISDIR(info.st_mode)) {
		error = tree + ": not a directory";
		return false;
	}
	if (stat((tree + "/system").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
		error = tree + " has no \"system\" directory: the loader boots only "
			"volumes that have one";
		return false;
	}
	// A tree without a kernel or packages still makes a valid image, so this only warns.
	if (access((tree + "/system/kernel_x86_64").c_str(), F_OK) != 0
		&& access((tree + "/system/packages").c_str(), F_OK) != 0) {
		fprintf(stderr, "mkbootdisk: warning: %s has neither "
			"system/kernel_x86_64 nor system/packages; the disk will not boot "
			"a kernel\n", tree.c_str());
	}
	return true;
}

// Sums the ESP files' sizes; every source must be a regular file.
bool
check_esp_sources(const Options& options, uint64_t& bytes, std::string& error)
{
	// The total includes the loader and goes to plan_disk_layout(), which sizes the ESP from it.
	bytes = 0;
	std::vector<std::string> sources = { options.loader };
	for (const EspFile& file : options.espFiles)
		sources.push_back(file.source);
	for (const std::string& source : sources) {
		struct stat info;
		if (stat(source.c_str(), &info) != 0) {
			error = "--esp-file: " + errno_text(source);
			return false;
		}
		if (!S_ISREG(info.st_mode)) {
			error = "--esp-file: " + source + ": not a regular file";
			return false;
		}
		bytes += uint64_t(info.st_size);
	}
	return check_esp_destinations(options.espFiles, error);
}

// An existing OUTPUT that holds a disk or a volume is somebody's data: it
// is replaced only with --force.
bool
holds_no_data(const std::string& output, std::string& error)
{
	int fd = open(output.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		error = errno_text(output);
		return false;
	}
	image_guard::ImageLayout layout;
	std::string readError;
	bool read = layout.Read(fd, readError);
	close(fd);
	// An output that can't be examined counts as holding data, so it is not replaced either.
	if (!read) {
		error = output + ": " + readError;
		return false;
	}
	if (!layout.HasPartitionTable() && layout.FileSystems().empty())
		return true;
	error = output + " holds " + layout.Description()
		+ "; refusing to replace it (use --force)";
	return false;
}

// OUTPUT is replaced only when it is a regular file that none of the
// inputs is, and it does not lie in the tree it is made from.
bool
check_output(const Options& options, std::string& error)
{
	const std::string& output = options.output;
	// The directory is resolved instead of the output itself, which may not exist yet.
	std::string directory = real_path(directory_of(output));
	if (directory.empty()) {
		error = errno_text(directory_of(output));
		return false;
	}
	std::string tree = real_path(options.tree);
	// The slash keeps siblings apart: with the tree "/a/b", the directory "/a/b/c" matches but
	// "/a/bc" doesn't.
	if (directory == tree || directory.compare(0, tree.size() + 1, tree + "/")
			== 0) {
		error = output + " lies inside the tree " + options.tree
			+ "; put the image elsewhere";
		return false;
	}

	struct stat info;
	// lstat() looks at a symbolic link itself, as rename() would replace the link and not its
	// target. If nothing exists at the path there is nothing to protect, and it can't be one of
	// the inputs, so the remaining checks are skipped.
	if (lstat(output.c_str(), &info) != 0)
		return errno == ENOENT ? true : (error = errno_text(output), false);
	if (S_ISDIR(info.st_mode)) {
		error = output + ": is a directory";
		return false;
	}
	// The finished image is moved into place by rename(), which would replace a device node
	// instead of writing to the device.
	if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)) {
		error = output + ": not a regular file; refusing to replace it (write "
			"an image file and copy it to a device with dd)";
		return false;
	}
	// --force lifts only this check; the ones before and after it hold regardless.
	if (!options.force && !holds_no_data(output, error))
		return false;
	std::vector<std::string> inputs = { options.loader };
	for (const EspFile& file : options.espFiles)
		inputs.push_back(file.source);
	for (const std::string& input : inputs) {
		struct stat inputInfo;
		// stat() follows links here, so an input that is a link to the output is recognized too.
		if (stat(input.c_str(), &inputInfo) == 0 && same_file(info, inputInfo)) {
			error = output + " is the input file " + input
				+ "; refusing to overwrite it";
			return false;
		}
	}
	return true;
}

bool
find_tools(EspTools& espTools, std::string& mkyfs, std::string& error)
{
	struct Wanted {
		const char* name;
		std::string* path;
		const char* package;
	};
	// Each row points at the EspTools field that receives the path, so a further tool needs just a
	// row. The package name is for the error message.
	Wanted wanted[] = {
		{ "mkfs.fat", &espTools.mkfsFat, "dosfstools" },
		{ "mmd", &espTools.mmd, "mtools" },
		{ "mcopy", &espTools.mcopy, "mtools" },
	};
	for (const Wanted& tool : wanted) {
		*tool.path = find_tool(tool.name);
		if (tool.path->empty()) {
			error = std::string(tool.name) + " not found (install "
				+ tool.package + ")";
			return false;
		}
	}
	// The mkyfs beside this program is preferred over one on PATH, which keeps tools from one
	// build together.
	mkyfs = own_directory() + "/mkyfs";
	if (access(mkyfs.c_str(), X_OK) != 0)
		mkyfs = find_tool("mkyfs");
	if (mkyfs.empty()) {
		error = "mkyfs not found next to mkbootdisk or on PATH (build it)";
		return false;
	}
	return true;
}

// Copies the ESP image into the disk at its partition; the disk is a
// fresh sparse file, so blocks of zeros are skipped.
bool
copy_into(int diskFd, uint64_t offset, const std::string& imagePath,
	std::string& error)
{
	int fd = open(imagePath.c_str(), O_RDONLY);
	if (fd < 0) {
		error = errno_text(imagePath);
		return false;
	}
	static const size_t kChunk = 1 << 16;
	std::vector<char> buffer(kChunk);
	std::vector<char> zeros(kChunk, 0);
	uint64_t position = 0;
	bool ok = true;
	while (ok) {
		// pread() may return less than a chunk; the position advances by what was read, so the
		// next round continues there. Zero means the end of the image.
		ssize_t bytes = pread(fd, buffer.data(), kChunk, off_t(position));
		if (bytes == 0)
			break;
		if (bytes < 0) {
			error = errno_text(imagePath);
			ok = false;
			break;
		}
		// Skipped blocks read back as zeros because ftruncate() extended the disk without writing
		// to it. With the ESP at 1 MiB, the chunk at 65536 goes to disk offset 1114112. A short
		// write counts as a failure.
		if (memcmp(buffer.data(), zeros.data(), bytes) != 0
			&& pwrite(diskFd, buffer.data(), bytes, off_t(offset + position))
				!= bytes) {
			error = std::string("writing the ESP into the disk: ")
				+ strerror(errno);
			ok = false;
		}
		position += bytes;
	}
	close(fd);
	return ok;
}

std::string
summary(const Options& options, const DiskLayout& layout)
{
	uint32_t sector = layout.sectorSize;
	// Truncation loses nothing here, since the planned partition sizes are whole MiB.
	auto mib = [](uint64_t bytes) { return std::to_string(bytes / kMiB); };
	std::string text = options.output + ": GPT disk of "
		+ std::to_string(layout.totalSectors * sector) + " bytes, "
		+ std::to_string(sector) + "-byte sectors; ESP " + mib(
			layout.esp.Bytes(sector)) + " MiB at offset "
		+ std::to_string(layout.esp.Offset(sector)) + "; system (YFS) "
		+ mib(layout.system.Bytes(sector)) + " MiB at offset "
		+ std::to_string(layout.system.Offset(sector));
	if (layout.data.sectorCount != 0) {
		text += "; data " + mib(layout.data.Bytes(sector)) + " MiB at offset "
			+ std::to_string(layout.data.Offset(sector));
	}
	return text;
}

// Inputs, output, tools and sizes are all checked before the first file is created. The image is
// then built under a temporary name and renamed at the very end, so a failure leaves an existing
// output as it was. Each early return after `temporaries` is declared removes the files made so
// far through its destructor.
int
make_disk(const Options& options)
{
	std::string error;
	uint64_t espBytes;
	if (!check_loader(options.loader, error) || !check_tree(options.tree, error)
		|| !check_esp_sources(options, espBytes, error)
		|| !check_output(options, error))
		return fail(error);

	EspTools espTools;
	std::string mkyfs;
	uint64_t treeBytes;
	DiskLayout layout;
	if (!find_tools(espTools, mkyfs, error)
		|| !estimate_tree_bytes(options.tree, treeBytes, error)
		|| !plan_disk_layout(options, treeBytes, espBytes, layout, error))
		return fail(error);

	TemporaryFiles temporaries;
	temporaries.InstallSignalHandlers();
	// Without a slash rfind() gives npos, and npos + 1 wraps to 0, which takes the whole name.
	std::string outputName = options.output.substr(
		options.output.rfind('/') + 1);
	int diskFd;
	// The temporary disk is made beside the output, as rename() can't move a file to another file
	// system. "out/disk.img" becomes something like "out/.disk.img.Ab12Cd".
	std::string disk = temporaries.CreateFile(directory_of(options.output)
		+ "/." + outputName + ".XXXXXX", diskFd);
	if (disk.empty())
		return fail(errno_text(directory_of(options.output)));
	const char* tmp = getenv("TMPDIR");
	int espFd;
	std::string esp = temporaries.CreateFile(std::string(tmp != nullptr
		&& *tmp != '\0' ? tmp : "/tmp") + "/mkbootdisk-esp.XXXXXX", espFd);
	if (esp.empty()) {
		close(diskFd);
		return fail(std::string("temporary ESP image: ") + strerror(errno));
	}

	uint32_t sector = layout.sectorSize;
	// The umask can be read only by setting it, so it is put back at once. mkstemp() creates files
	// with mode 0600; with a umask of 022 the image gets the usual 0644.
	mode_t mask = umask(0);
	umask(mask);
	bool ok = fchmod(diskFd, 0666 & ~mask) == 0
		&& ftruncate(diskFd, off_t(layout.totalSectors * sector)) == 0
		&& ftruncate(espFd, off_t(layout.esp.Bytes(sector))) == 0;
	close(espFd);
	if (!ok)
		error = errno_text(disk);
	ok = ok && write_partition_tables(diskFd, layout, error)
		&& build_esp_image(espTools, esp, sector, layout.esp.firstSector,
			options.loader, options.espFiles, error)
		&& copy_into(diskFd, layout.esp.Offset(sector), esp, error);
	// close() can report a write error that was delayed until now. An earlier error is kept, as it
	// is the real cause.
	if (close(diskFd) != 0 && ok) {
		error = errno_text(disk);
		ok = false;
	}
	// mkyfs opens the disk by name, after this process has closed it. Offset and size come from
	// the same layout as the partition entry, so the volume fills exactly that partition.
	ok = ok && run_tool({ mkyfs, "--name", "Quelt", "--offset",
			std::to_string(layout.system.Offset(sector)), "--size",
			std::to_string(layout.system.Bytes(sector)), disk, options.tree },
		error);
	if (ok && rename(disk.c_str(), options.output.c_str()) != 0) {
		error = errno_text(options.output);
		ok = false;
	}
	if (!ok)
		return fail(error);
	// After the rename the temporary name is gone, so its entry is dropped. The ESP image stays
	// registered and is deleted when `temporaries` goes out of scope.
	temporaries.Keep(disk);
	printf("%s\n", summary(options, layout).c_str());
	return 0;
}

// The loader of the build this tool belongs to: build/efi seen from
// build/bin, or from build/tests/bin for the tests' copy.
std::string
build_loader()
{
	std::string directory = own_directory();
	std::string candidates[] = { directory + "/../efi/BOOTX64.EFI",
		directory + "/../../efi/BOOTX64.EFI" };
	for (const std::string& candidate : candidates) {
		if (access(candidate.c_str(), F_OK) == 0)
			return candidate;
	}
	// If neither file exists, the first path is returned anyway, so that check_loader() can name
	// it in its error.
	return candidates[0];
}

}	// namespace

int
main(int argc, char** argv)
{
	Options options;
	CommandLineResult result = parse_options(argc, argv, options);
	// Anything but OK ends the program here, before the options are used, with the exit status
	// end_command_line() returns.
	if (result != kCommandLineOK) {
		return end_command_line(result, "mkbootdisk", print_usage,
			print_tool_version);
	}
	// An empty loader means none was given; the build's own is filled in before make_disk(), which
	// relies on a path being set.
	if (options.loader.empty())
		options.loader = build_loader();
	return make_disk(options);
}
