// stat PATH: type, size, inode, link target, and mode and time where the
// volume keeps them, of one entry.
#include "bootfs.h"
#include "entries.h"
#include "file_system_details.h"
#include "listing.h"
#include "text.h"


// Looks up one entry, gathers what the loader and the volume's own file system know about it, and
// prints that as JSON or as text lines. Everything is copied into one info record first, so the
// nodes are released before printing starts. Mode and time appear if the record was marked as
// detailed, and a target if the entry is a link.
int
command_stat(CommandContext& context)
{
	const std::string& path = context.arguments[0];
	std::string relative;
	relative_loader_path(path, relative);

	Node* node;
	status_t status = lookup_entry(relative, &node);
	if (status != STATUS_OK)
		return context.Fail(path + ": " + loader_error_text(status), status);
	EntryInfo info = describe_entry(node, last_component(relative));
	// The first path component names the volume: "boot/home/x" gives "boot", and so does "boot"
	// alone. The loader's root belongs to no volume.
	Node* volume = relative.empty() ? nullptr
		: volume_root(relative.substr(0, relative.find('/')));
	// Needs both nodes, so it must run before they are released.
	add_file_system_details(volume, node, info);
	if (volume != nullptr)
		volume->Release();
	node->Release();

	if (context.options.json) {
		std::string json = "{" + json_path_fields("path", path)
			+ ", \"type\": \"" + entry_type_name(info.mode)
			+ "\", \"size\": " + std::to_string(info.size)
			+ ", \"inode\": " + std::to_string(info.inode);
		if (info.detailed) {
			// A time of 0 or less counts as unknown and becomes null.
			json += ", \"mode\": \"" + mode_text(info.mode) + "\", \"time\": "
				+ (info.modifiedTime > 0 ? std::to_string(info.modifiedTime)
					: std::string("null"));
		}
		if (is_link(info.mode)) {
			json += ", " + (info.targetReadable
				? json_path_fields("target", info.target)
				: std::string("\"target\": null, \"target_hex\": null"));
		}
		fprintf(context.out, "%s}\n", json.c_str());
		return kExitSuccess;
	}

	fprintf(context.out, "path:   %s\ntype:   %s\nsize:   %lld\ninode:  %llu\n",
		display_text(path).c_str(), entry_type_name(info.mode),
		(long long)info.size, (unsigned long long)info.inode);
	if (info.detailed) {
		fprintf(context.out, "mode:   %s\ntime:   %s\n",
			mode_text(info.mode).c_str(),
			time_text(info.modifiedTime).c_str());
	}
	if (is_link(info.mode)) {
		fprintf(context.out, "target: %s\n", info.targetReadable
			? display_text(info.target).c_str() : "(unreadable)");
	}
	return kExitSuccess;
}
