// probe: the boot volume search exactly as the loader runs it, with the
// candidates the platform offered for each device and what became of them.
#include <boot/volume/BootVolume.h>

#include "bootfs.h"
#include "candidate_reasons.h"
#include "host_devices.h"
#include "text.h"

namespace {

// Runs the loader's boot volume search and reports what it did with each device's partitions. An
// observer, registered just for the search, copies the partitions into a record with one report
// for each image. Afterwards the record is compared with the partitions and volumes the loader
// still has, which gives each candidate its result. The finished record is then printed as JSON or
// text, and the command fails if no boot volume was found. The order matters: classification needs
// a completed search, and the reason for a failure needs the classification.
struct Candidate {
	int32_t id;			// the loader's partition id
	int64_t offset;
	int64_t size;
	std::string name;
	bool hasName;
	std::string type;
	bool hasType;
	// Stays null until classify finds the partition again. It points at the partition's own
	// string, so it must not be used after that partition is gone.
	const char* contentType = nullptr;
	// Empty if the candidate was not mounted or its volume gave no name; the JSON shows null for
	// both.
	std::string volumeName;
	// Points to string literals set by classify, so nothing has to be freed.
	const char* result = "";
	std::string why;	// why it was, or was not, a candidate
};

// Belongs to the image with the same index. It stays unsearched if the observer is never called
// for that device, which the output tells apart from a search that found no candidates.
struct DeviceReport {
	bool searched = false;
	std::vector<Candidate> candidates;
	// The device's other partitions, passed over by the boot partition rule.
	std::vector<Candidate> others;
};


// Copies name and type instead of keeping pointers, because the search deletes partitions whose
// mount failed before the record is printed. The two flags keep a missing string distinct from an
// empty one.
Candidate
candidate_of(boot::Partition* partition)
{
	Candidate candidate;
	candidate.id = partition->id;
	candidate.offset = partition->offset;
	candidate.size = partition->size;
	candidate.hasName = partition->name != nullptr;
	candidate.name = candidate.hasName ? partition->name : "";
	candidate.hasType = partition->type != nullptr;
	candidate.type = candidate.hasType ? partition->type : "";
	return candidate;
}

struct ProbeRecord {
	std::vector<DeviceReport> devices;
};


// Called from within the search, while the candidates are in their own list and the remaining
// partitions are still in gPartitions. That split is gone once the search ends, so both sides are
// recorded here. Neither list is changed.
void
observe_candidates(Node* device, NodeList* bootPartitions, void* cookie)
{
	ProbeRecord* record = (ProbeRecord*)cookie;
	int32_t index = host_devices_index_of(device);
	// Devices that are not among the session's images have no report to fill.
	if (index < 0 || (size_t)index >= record->devices.size())
		return;

	DeviceReport& report = record->devices[index];
	report.searched = true;
	for (Node* node = bootPartitions->Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		Candidate candidate = candidate_of(partition);
		candidate.why = candidate_reason(partition);
		report.candidates.push_back(candidate);
	}
	// What the rule left behind of this device, the EFI system partition
	// among it.
	for (Node* node = gPartitions.Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		// gPartitions is shared by all devices, so partitions of the others are skipped.
		if (get_node_from(partition->FD()) != device)
			continue;
		Candidate other = candidate_of(partition);
		other.why = non_candidate_reason(device, partition);
		report.others.push_back(other);
	}
}


// Searches by id, not by pointer, since a recorded candidate's partition may have been deleted.
// After the search, null therefore means that it is gone.
boot::Partition*
find_partition(int32_t id)
{
	for (Node* node = gPartitions.Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->id == id)
			return partition;
	}
	return nullptr;
}


// Gives an empty string for a null root or a failed call. The last byte is forced to zero, so a
// name is cut at 255 bytes at most.
std::string
volume_name(Directory* root)
{
	char name[256];
	if (root == nullptr || root->GetName(name, sizeof(name)) != STATUS_OK)
		return "";
	name[sizeof(name) - 1] = '\0';
	return name;
}


// What became of each candidate, told by what the search left behind:
// failed mounts were deleted, mounted ones are volumes, untried ones went
// back to gPartitions unmounted.
void
classify(ProbeRecord& record, boot::Partition* bootPartition)
{
	for (DeviceReport& device : record.devices) {
		for (Candidate& candidate : device.candidates) {
			boot::Partition* partition = find_partition(candidate.id);
			// The order of these tests matters: a deleted partition has nothing to ask, and one
			// without a file system has no volume to look for.
			if (partition == nullptr) {
				candidate.result = "no file system the loader can mount";
				continue;
			}
			candidate.contentType = partition->content_type;
			if (!partition->IsFileSystem()) {
				candidate.result = "not tried";
				continue;
			}
			void* cookie;
			// Goes through the mounted volumes for the one that lies on this partition, just to
			// get its name. If none is found the name stays empty, but the result below is still
			// set.
			if (gRoot->Open(&cookie, 0) == STATUS_OK) {
				Node* root;
				while (gRoot->GetNextNode(cookie, &root) == STATUS_OK) {
					boot::Partition* owner;
					if (gRoot->GetPartitionFor(static_cast<Directory*>(root),
							&owner) == STATUS_OK && owner == partition) {
						candidate.volumeName
							= volume_name(static_cast<Directory*>(root));
						break;
					}
				}
				gRoot->Close(cookie);
			}
			candidate.result = partition == bootPartition ? "boot volume"
				: "mounted, but not a boot volume (no \"system\" directory)";
		}
	}
}


// Names the first stage at which the search ran dry, from devices to candidates to mounts, so the
// tests must keep this order. With one searched device and one candidate without a content type,
// the answer is that no candidate holds a mountable file system.
std::string
reason_for_none(const ProbeRecord& record, status_t status)
{
	bool anySearched = false;
	bool anyCandidate = false;
	bool anyMounted = false;
	for (const DeviceReport& device : record.devices) {
		anySearched |= device.searched;
		for (const Candidate& candidate : device.candidates) {
			anyCandidate = true;
			// A content type set by classify is taken as the sign of a mount.
			anyMounted |= candidate.contentType != nullptr;
		}
	}
	if (!anySearched)
		return "no device could be searched (" + loader_error_text(status)
			+ ")";
	if (!anyCandidate)
		return "no partition qualifies as a boot partition";
	if (!anyMounted)
		return "no candidate holds a file system the loader can mount";
	return "no mounted candidate has a \"system\" directory";
}


std::string
candidate_json(const Candidate& candidate)
{
	return std::string("{\"offset\": ") + std::to_string(candidate.offset)
		+ ", \"size\": " + std::to_string(candidate.size) + ", \"name\": "
		+ (candidate.hasName ? json_string(candidate.name) : "null")
		+ ", \"type\": "
		+ (candidate.hasType ? json_string(candidate.type) : "null")
		+ ", \"content_type\": " + json_string_or_null(candidate.contentType)
		+ ", \"volume\": " + (candidate.volumeName.empty() ? "null"
			: json_string(candidate.volumeName))
		+ ", \"result\": " + json_string(candidate.result)
		+ ", \"why\": " + json_string(candidate.why) + "}";
}


// Writes the document piece by piece, with commas before all elements but the first. Either
// "boot_volume" or "reason" is null, never both, so a reader can test one of them.
void
print_json(CommandContext& context, const ProbeRecord& record,
	const std::string& bootName, boot::Partition* bootPartition,
	bool packaged, int32_t bootImage, const std::string& reason)
{
	FILE* out = context.out;
	fprintf(out, "{\n  \"devices\": [");
	const std::vector<std::string>& images = context.session.Images();
	for (size_t i = 0; i < record.devices.size(); i++) {
		const DeviceReport& device = record.devices[i];
		fprintf(out, "%s\n    {\"image\": %zu, %s, \"block_size\": %u, "
			"\"size\": %lld, \"searched\": %s, \"candidates\": [",
			i == 0 ? "" : ",", i, json_path_fields("path", images[i]).c_str(),
			(unsigned)host_devices_block_size(i),
			(long long)host_devices_size(i), device.searched ? "true" : "false");
		for (size_t j = 0; j < device.candidates.size(); j++) {
			fprintf(out, "%s\n      %s", j == 0 ? "" : ",",
				candidate_json(device.candidates[j]).c_str());
		}
		fprintf(out, "%s], \"not_candidates\": [",
			device.candidates.empty() ? "" : "\n    ");
		for (size_t j = 0; j < device.others.size(); j++) {
			const Candidate& other = device.others[j];
			fprintf(out, "%s\n      {\"offset\": %lld, \"size\": %lld, "
				"\"name\": %s, \"type\": %s, \"why\": %s}",
				j == 0 ? "" : ",", (long long)other.offset,
				(long long)other.size,
				other.hasName ? json_string(other.name).c_str() : "null",
				other.hasType ? json_string(other.type).c_str() : "null",
				json_string(other.why).c_str());
		}
		fprintf(out, "%s]}", device.others.empty() ? "" : "\n    ");
	}
	fprintf(out, "%s],\n", record.devices.empty() ? "" : "\n  ");

	if (bootPartition != nullptr) {
		fprintf(out, "  \"boot_volume\": {%s, \"file_system\": %s, "
			"\"image\": %d, \"offset\": %lld, \"size\": %lld, "
			"\"packaged\": %s},\n  \"reason\": null\n}\n",
			json_path_fields("name", bootName).c_str(),
			json_string_or_null(bootPartition->content_type).c_str(),
			(int)bootImage, (long long)bootPartition->offset,
			(long long)bootPartition->size, packaged ? "true" : "false");
	} else {
		fprintf(out, "  \"boot_volume\": null,\n  \"reason\": %s\n}\n",
			json_string(reason).c_str());
	}
}


void
print_text(CommandContext& context, const ProbeRecord& record,
	const std::string& bootName, boot::Partition* bootPartition,
	bool packaged, int32_t bootImage, const std::string& reason)
{
	FILE* out = context.out;
	const std::vector<std::string>& images = context.session.Images();
	for (size_t i = 0; i < record.devices.size(); i++) {
		const DeviceReport& device = record.devices[i];
		fprintf(out, "device %zu: %s (%lld bytes, %u-byte blocks)%s\n", i,
			display_text(images[i]).c_str(), (long long)host_devices_size(i),
			(unsigned)host_devices_block_size(i),
			device.searched ? "" : ": not searched");
		if (device.searched && device.candidates.empty())
			fprintf(out, "  no candidate partitions\n");
		// Candidates are numbered from 1, while devices keep their image index from 0.
		for (size_t j = 0; j < device.candidates.size(); j++) {
			const Candidate& candidate = device.candidates[j];
			fprintf(out, "  candidate %zu: offset %lld, size %lld, name %s, "
				"type %s: %s\n", j + 1, (long long)candidate.offset,
				(long long)candidate.size,
				candidate.hasName ? display_text(candidate.name).c_str() : "-",
				candidate.hasType ? display_text(candidate.type).c_str() : "-",
				candidate.result);
			fprintf(out, "    a candidate because %s\n", candidate.why.c_str());
		}
		for (const Candidate& other : device.others) {
			fprintf(out, "  not a candidate: offset %lld, size %lld, name %s, "
				"type %s: %s\n", (long long)other.offset, (long long)other.size,
				other.hasName ? display_text(other.name).c_str() : "-",
				other.hasType ? display_text(other.type).c_str() : "-",
				other.why.c_str());
		}
	}
	if (bootPartition != nullptr) {
		fprintf(out, "boot volume: %s (%s) on device %d at offset %lld%s\n",
			display_text(bootName).c_str(),
			bootPartition->content_type != nullptr
				? bootPartition->content_type : "-",
			(int)bootImage, (long long)bootPartition->offset,
			packaged ? ", packaged" : "");
	} else
		fprintf(out, "no boot volume: %s\n", reason.c_str());
}

}	// namespace


int
command_probe(CommandContext& context)
{
	ProbeRecord record;
	// The reports must exist before the search, as the observer ignores an index beyond the end.
	record.devices.resize(context.session.Images().size());
	host_devices_set_boot_partitions_observer(observe_candidates, &record);

	BootVolume bootVolume;
	status_t status = get_boot_file_system(context.session.Args(),
		bootVolume);
	// The record is a local variable, so the observer must not stay registered with a pointer to
	// it.
	host_devices_set_boot_partitions_observer(nullptr, nullptr);

	boot::Partition* bootPartition = nullptr;
	std::string bootName;
	int32_t bootImage = -1;
	// A successful search is not enough: the root directory must also lead back to a partition, or
	// the result counts as no boot volume.
	if (status == STATUS_OK && bootVolume.RootDirectory() != nullptr
		&& gRoot->GetPartitionFor(bootVolume.RootDirectory(), &bootPartition)
			== STATUS_OK) {
		bootName = volume_name(bootVolume.RootDirectory());
		bootImage = host_devices_index_of(get_node_from(bootPartition->FD()));
	} else
		bootPartition = nullptr;

	// Fills in the content types that reason_for_none reads, so it has to come first.
	classify(record, bootPartition);
	std::string reason = bootPartition == nullptr
		? reason_for_none(record, status) : "";

	if (context.options.json) {
		print_json(context, record, bootName, bootPartition,
			bootVolume.IsPackaged(), bootImage, reason);
	} else {
		print_text(context, record, bootName, bootPartition,
			bootVolume.IsPackaged(), bootImage, reason);
	}

	context.documentPrinted = true;
	// Released after printing, which still needs the volume and its partition. From here on
	// bootPartition is merely compared with null.
	bootVolume.Unset();
	if (bootPartition == nullptr)
		return context.Fail("no boot volume: " + reason);
	return kExitSuccess;
}
