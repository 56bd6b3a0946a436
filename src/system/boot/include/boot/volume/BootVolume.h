// The chosen boot volume: its root, its system directory and, for a
// packaged system, the package volume and the activation state whose system
// package is mounted as the system directory.
#ifndef BOOT_BOOT_VOLUME_H
#define BOOT_BOOT_VOLUME_H

#include <SupportDefs.h>

class Directory;
class PackageVolumeInfo;
class PackageVolumeState;

class BootVolume {
public:
	BootVolume();
	~BootVolume();

	status_t SetTo(Directory* rootDirectory,
		PackageVolumeInfo* packageVolumeInfo = nullptr,
		PackageVolumeState* packageVolumeState = nullptr);
	void Unset();

	bool IsValid() const { return fRootDirectory != nullptr; }

	Directory* RootDirectory() const { return fRootDirectory; }
	Directory* SystemDirectory() const { return fSystemDirectory; }
	bool IsPackaged() const { return fPackageVolumeInfo != nullptr; }
	PackageVolumeInfo* GetPackageVolumeInfo() const
		{ return fPackageVolumeInfo; }
	PackageVolumeState* GetPackageVolumeState() const
		{ return fPackageVolumeState; }

private:
	// No cleanup on failure: SetTo() unsets.
	status_t _SetTo(Directory* rootDirectory,
		PackageVolumeInfo* packageVolumeInfo,
		PackageVolumeState* packageVolumeState);
	int _OpenSystemPackage();

	BootVolume(const BootVolume&) = delete;
	BootVolume& operator=(const BootVolume&) = delete;

	Directory* fRootDirectory;
	Directory* fSystemDirectory;
	PackageVolumeInfo* fPackageVolumeInfo;
	PackageVolumeState* fPackageVolumeState;
};

#endif
