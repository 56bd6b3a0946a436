/*
 * Words the outcome of the boot partition rule from a partition's type, its parent's content type
 * and its extent. The rule itself is not run here: the caller must already know the outcome and
 * pick the matching function, since some texts are reached purely by elimination.
 */
#include "candidate_reasons.h"

#include <string.h>

static const char* const kGPTContentType = "GUID Partition Map";
static const char* const kNativeTypeName = "Yeo File System";
static const char* const kNativeTypeGUID
	= "59465331-3BA3-10F1-802A-5175656C7421";


static bool
in_gpt(const boot::Partition* partition)
{
	// Null means there is no parent map, as for a whole disk.
	const char* parentType = partition->ParentContentType();
	return parentType != nullptr && strcmp(parentType, kGPTContentType) == 0;
}


std::string
candidate_reason(boot::Partition* partition)
{
	if (in_gpt(partition)) {
		return std::string("its GPT entry has the native type (")
			+ kNativeTypeGUID + ") and matches the table on the disk";
	}
	if (partition->ParentContentType() == nullptr)
		return "the whole disk, which holds no partition map";
	return std::string("a partition of the ") + partition->ParentContentType()
		+ " that lies within the disk";
}


std::string
non_candidate_reason(Node* device, boot::Partition* partition)
{
	// Comes first because a partition map is passed over whatever its own type is.
	if (partition->IsPartitioningSystem()) {
		return std::string("it holds a ")
			+ (partition->content_type != nullptr
				? partition->content_type : "partition map")
			+ ": its partitions are looked at instead";
	}
	if (in_gpt(partition)) {
		const char* type = partition->type;
		// Must precede the general type test, which would also catch it.
		if (type != nullptr && strcmp(type, "EFI system data") == 0) {
			return std::string("the EFI system partition, which holds the "
				"loader: a boot volume's GPT type is the native one (")
				+ kNativeTypeGUID + ")";
		}
		if (type == nullptr || strcmp(type, kNativeTypeName) != 0) {
			return std::string("its GPT type is ")
				+ (type != nullptr ? type : "one the loader does not know")
				+ ", not the native type (" + kNativeTypeGUID + ")";
		}
		return "its GPT entry no longer matches the table on the disk";
	}
	// Ending exactly at the disk's end is allowed: offset 900 plus size 100 fits a device of 1000.
	if (partition->offset + partition->size > device->Size())
		return "it reaches beyond the end of the disk";
	return "the boot partition rule does not take it";
}
