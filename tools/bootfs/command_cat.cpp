// cat PATH: a file's bytes, read through the loader's descriptors.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>


#include "bootfs.h"
#include "entries.h"
#include "host_vfs.h"
#include "Sha256.h"
#include "text.h"

// Reads this large let the loader read whole runs at once, and each goes
// to the output descriptor in one write, like dd bs=1M.
static const size_t kCatChunkSize = 1 << 20;


// Writes all of it to the descriptor; false with errno set on failure.
static bool
write_all(int fd, const char* data, size_t size)
{
	while (size > 0) {
		ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data += written;
		size -= written;
	}
	return true;
}


// The file straight to the output descriptor. False with the loader's
// status in *_status, or with *_writeFailed and errno set.
static bool
cat_to_descriptor(const std::string& path, int outFD, status_t* _status,
	bool* _writeFailed)
{
	Directory* base = gRoot;
	std::string relative = path;
	resolve_volume_name(base, relative);
	int fd = open_from(base, relative.c_str(), kQueltOpenReadOnly);
	if (fd < 0) {
		*_status = fd;
		return false;
	}
	// Page-aligned, as the kernel copies fastest into such buffers.
	char* buffer = (char*)aligned_alloc(4096, kCatChunkSize);
	if (buffer == nullptr) {
		quelt_close(fd);
		*_status = STATUS_NO_MEMORY;
		return false;
	}
	bool ok = true;
	while (true) {
		ssize_t bytesRead = quelt_read(fd, buffer, kCatChunkSize);
		if (bytesRead < 0) {
			*_status = quelt_errno;
			ok = false;
			break;
		}
		if (bytesRead == 0)
			break;
		if (!write_all(outFD, buffer, bytesRead)) {
			*_writeFailed = true;
			ok = false;
			break;
		}
	}
	free(buffer);
	quelt_close(fd);
	return ok;
}


int
command_cat(CommandContext& context)
{
	const std::string& path = context.arguments[0];
	std::string relative;
	relative_loader_path(path, relative);

	if (relative.empty())
		return context.Fail(path + ": is a directory");

	// Opened as the loader opens it: every link on the way is followed.
	Node* node;
	status_t status = lookup_entry(relative + "/", &node);
	if (status != STATUS_OK)
		return context.Fail(path + ": " + loader_error_text(status), status);
	int32_t mode = node->Type();
	node->Release();
	if (is_directory(mode))
		return context.Fail(path + ": is a directory");

	bool json = context.options.json;
	// Output without a descriptor of its own (a memory stream) goes
	// through stdio below.
	int outFD = json ? -1 : fileno(context.out);
	if (outFD >= 0) {
		fflush(context.out);
		bool writeFailed = false;
		if (!cat_to_descriptor(path, outFD, &status, &writeFailed)) {
			if (writeFailed)
				return context.Fail(path + ": " + strerror(errno));
			return context.Fail(path + ": " + loader_error_text(status),
				status);
		}
		return kExitSuccess;
	}

	std::string content;
	Sha256 hash;
	if (!read_file(gRoot, path, [&](const void* data, size_t size) {
			if (json) {
				content.append((const char*)data, size);
				hash.Update(data, size);
			} else
				fwrite(data, 1, size, context.out);
		}, &status)) {
		return context.Fail(path + ": " + loader_error_text(status), status);
	}

	if (json) {
		fprintf(context.out, "{%s, \"size\": %zu, \"sha256\": \"%s\", "
			"\"content_hex\": \"%s\"}\n",
			json_path_fields("path", path).c_str(), content.size(),
			hash.FinishHex().c_str(), hex_bytes(content).c_str());
	}
	return kExitSuccess;
}
