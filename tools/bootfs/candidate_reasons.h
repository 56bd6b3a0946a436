// Why the boot partition rule took a partition as a boot volume candidate,
// or passed it over, in words for probe.
#ifndef BOOTFS_CANDIDATE_REASONS_H
#define BOOTFS_CANDIDATE_REASONS_H

#include <string>

#include <boot/partitions/partitions.h>

std::string candidate_reason(boot::Partition* partition);
std::string non_candidate_reason(Node* device, boot::Partition* partition);

#endif
