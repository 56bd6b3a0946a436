// volumes: what the loader mounted, by name, file system and partition.
#include "bootfs.h"
#include "entries.h"
#include "text.h"


namespace {

struct Volume {
	std::string name;
	std::string path;
	const char* fileSystem;
	std::string partition;
};

}	// namespace


int
command_volumes(CommandContext& context)
{
	std::vector<Volume> volumes;
	for (const VolumeName& named : volume_names()) {
		// The path uses the shown name, so volumes that share a name can be told apart there while
		// "name" repeats: two called Data print as "/Data@ID", each with its own ID.
		Volume volume{named.name, "/" + named.shownName, nullptr, ""};
		boot::Partition* partition;
		// A volume without a partition keeps the null file system and the empty partition set
		// above, which print as null in JSON and as "-" in the table.
		if (gRoot->GetPartitionFor(named.root, &partition) == STATUS_OK) {
			volume.fileSystem = partition->content_type;
			const PartitionEntry* entry = context.session.Find(partition);
			if (entry != nullptr)
				volume.partition = entry->id;
		}
		volumes.push_back(volume);
	}

	if (context.options.json) {
		fprintf(context.out, "[");
		for (size_t i = 0; i < volumes.size(); i++) {
			const Volume& volume = volumes[i];
			fprintf(context.out, "%s\n  {%s, %s, \"file_system\": %s, "
				"\"partition\": %s}", i == 0 ? "" : ",",
				json_path_fields("name", volume.name).c_str(),
				json_path_fields("path", volume.path).c_str(),
				json_string_or_null(volume.fileSystem).c_str(),
				volume.partition.empty()
					? "null" : json_string(volume.partition).c_str());
		}
		// An empty list adds no newline here, so it prints as "[]" on one line.
		fprintf(context.out, "%s]\n", volumes.empty() ? "" : "\n");
		return kExitSuccess;
	}

	fprintf(context.out, "%-32s %-24s %s\n", "PATH", "FILE SYSTEM",
		"PARTITION");
	for (const Volume& volume : volumes) {
		fprintf(context.out, "%-32s %-24s %s\n",
			display_text(volume.path).c_str(),
			volume.fileSystem != nullptr
				? display_text(volume.fileSystem).c_str() : "-",
			volume.partition.empty() ? "-" : volume.partition.c_str());
	}
	return kExitSuccess;
}
