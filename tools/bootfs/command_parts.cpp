// parts: the partition tree of every image, as the loader's scan built it.
#include "bootfs.h"
#include "text.h"


// Lists the partitions the session holds, either as one JSON array or as a table with fixed
// columns. The command makes a single pass over the session's list in its stored order and changes
// nothing in it. Absent values become a dash in the table and null in the JSON, and each form has
// its own helper for that.
static std::string
text_or_dash(const char* text)
{
	return text != nullptr && text[0] != '\0' ? display_text(text) : "-";
}


// The table's own description of the entry: GUIDs for GPT, the type byte
// for MBR, null where it does not apply.
static std::string
table_entry_json(const TableEntry& table)
{
	// A negative type byte stands for no type byte and comes out as null, so -1 gives null while 0
	// is printed as 0.
	char typeByte[8];
	snprintf(typeByte, sizeof(typeByte), "%d", table.typeByte);
	return std::string("\"type_guid\": ")
		+ (table.typeGUID.empty() ? "null" : json_string(table.typeGUID))
		+ ", \"unique_guid\": "
		+ (table.uniqueGUID.empty() ? "null" : json_string(table.uniqueGUID))
		+ ", \"type_byte\": " + (table.typeByte < 0 ? "null" : typeByte);
}


int
command_parts(CommandContext& context)
{
	const std::vector<PartitionEntry>& partitions
		= context.session.Partitions();

	if (context.options.json) {
		fprintf(context.out, "[");
		for (size_t i = 0; i < partitions.size(); i++) {
			const PartitionEntry& entry = partitions[i];
			boot::Partition* partition = entry.partition;
			std::string parent = entry.parentId.empty()
				? "null" : json_string(entry.parentId);
			// No name gives null for both fields, while an empty name gives two empty strings, so
			// a reader can tell the cases apart.
			std::string name = partition->name != nullptr
				? json_string(partition->name) + ", \"name_hex\": \""
					+ hex_bytes(partition->name) + "\""
				: "null, \"name_hex\": null";
			// The comma goes before each entry but the first, so an empty list closes as "[]".
			// Strings built inside the argument list live until the call ends, which keeps their
			// c_str() pointers valid.
			fprintf(context.out, "%s\n  {\"id\": %s, \"parent\": %s, "
				"\"image\": %d, \"number\": %s, \"offset\": %lld, "
				"\"size\": %lld, \"block_size\": %u, \"content_type\": %s, "
				"\"name\": %s, \"type\": %s, %s}", i == 0 ? "" : ",",
				json_string(entry.id).c_str(), parent.c_str(),
				(int)entry.image, entry.table.number > 0
					? std::to_string(entry.table.number).c_str() : "null",
				(long long)partition->offset,
				(long long)partition->size, (unsigned)partition->block_size,
				json_string_or_null(partition->content_type).c_str(),
				name.c_str(), json_string_or_null(partition->type).c_str(),
				table_entry_json(entry.table).c_str());
		}
		fprintf(context.out, "%s]\n", partitions.empty() ? "" : "\n");
		return kExitSuccess;
	}

	// The widths here have to match those of the row format below.
	fprintf(context.out, "%-10s %-8s %14s %14s  %-24s %-20s %s\n", "ID",
		"PARENT", "OFFSET", "SIZE", "CONTENT", "NAME", "TYPE");
	for (const PartitionEntry& entry : partitions) {
		boot::Partition* partition = entry.partition;
		fprintf(context.out, "%-10s %-8s %14lld %14lld  %-24s %-20s %s\n",
			entry.id.c_str(),
			entry.parentId.empty() ? "-" : entry.parentId.c_str(),
			(long long)partition->offset, (long long)partition->size,
			text_or_dash(partition->content_type).c_str(),
			text_or_dash(partition->name).c_str(),
			text_or_dash(partition->type).c_str());
	}
	return kExitSuccess;
}
