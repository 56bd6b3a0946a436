// cat PATH: a file's bytes, read through the loader's descriptors.
#include <errno.h>
#include <string.h>


#include "bootfs.h"
#include "entries.h"
#include "Sha256.h"
#include "text.h"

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
		if (!read_file_to_descriptor(gRoot, path, outFD, &status,
				&writeFailed)) {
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
