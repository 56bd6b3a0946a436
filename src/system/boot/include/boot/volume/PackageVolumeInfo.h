// Package volume states as the boot volume code uses them: the packages
// directory of a packaged system and its activation states, each naming
// the system package to mount. Until the package reader lands, SetTo()
// reports that no package volume can be opened (package_volume_pending.cpp),
// so every volume is treated as not packaged.
#ifndef BOOT_PACKAGE_VOLUME_INFO_H
#define BOOT_PACKAGE_VOLUME_INFO_H

#include <SupportDefs.h>
#include <util/DoublyLinkedList.h>

class Directory;

class PackageVolumeState : public DoublyLinkedListLinkImpl<PackageVolumeState> {
public:
	// Null for the current state.
	const char* Name() const;
	// Path of the system package relative to the packages directory.
	const char* SystemPackage() const;
};

typedef DoublyLinkedList<PackageVolumeState> PackageVolumeStateList;

class PackageVolumeInfo {
public:
	static PackageVolumeInfo* Create();

	void AcquireReference();
	void ReleaseReference();

	status_t SetTo(Directory* baseDirectory, const char* packagesPath);

	// The current state first.
	PackageVolumeStateList& States();
};

#endif
