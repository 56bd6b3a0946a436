// The boot volume: root, system directory and, for a packaged system, the
// mounted system package of the chosen activation state.
#include <boot/volume/BootVolume.h>

#include <boot/volume/PackageVolumeInfo.h>
#include <boot/volume/package_file_system.h>
#include <boot/vfs/vfs.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


BootVolume::BootVolume()
	:
	fRootDirectory(nullptr),
	fSystemDirectory(nullptr),
	fPackageVolumeInfo(nullptr),
	fPackageVolumeState(nullptr)
{
}


BootVolume::~BootVolume()
{
	Unset();
}


// _SetTo can fail with members already filled in; the second Unset drops them, so a failed call
// leaves the object empty. A volume set earlier is given up even when the new one fails.
status_t
BootVolume::SetTo(Directory* rootDirectory,
	PackageVolumeInfo* packageVolumeInfo,
	PackageVolumeState* packageVolumeState)
{
	Unset();
	status_t status = _SetTo(rootDirectory, packageVolumeInfo,
		packageVolumeState);
	if (status != STATUS_OK)
		Unset();
	return status;
}


void
BootVolume::Unset()
{
	if (fRootDirectory != nullptr) {
		fRootDirectory->Release();
		fRootDirectory = nullptr;
	}
	if (fSystemDirectory != nullptr) {
		fSystemDirectory->Release();
		fSystemDirectory = nullptr;
	}
	// The state has no reference of its own here, so it is cleared together with the info.
	if (fPackageVolumeInfo != nullptr) {
		fPackageVolumeInfo->ReleaseReference();
		fPackageVolumeInfo = nullptr;
		fPackageVolumeState = nullptr;
	}
}


status_t
BootVolume::_SetTo(Directory* rootDirectory,
	PackageVolumeInfo* packageVolumeInfo,
	PackageVolumeState* packageVolumeState)
{
	Unset();
	if (rootDirectory == nullptr)
		return STATUS_BAD_VALUE;
	fRootDirectory = rootDirectory;
	fRootDirectory->Acquire();

	Node* systemNode = fRootDirectory->Lookup("system", true);
	if (systemNode == nullptr
		|| (systemNode->Type() & S_IFMT) != S_IFDIR) {
		if (systemNode != nullptr)
			systemNode->Release();
		Unset();
		return STATUS_ENTRY_NOT_FOUND;
	}
	// The reference from Lookup passes to this member, hence no Acquire as for the root.
	fSystemDirectory = static_cast<Directory*>(systemNode);

	if (packageVolumeInfo == nullptr) {
		// A volume whose packages cannot be read is an ordinary one.
		packageVolumeInfo = PackageVolumeInfo::Create();
		if (packageVolumeInfo == nullptr)
			return STATUS_OK;
		if (packageVolumeInfo->SetTo(fSystemDirectory, "packages")
				!= STATUS_OK) {
			packageVolumeInfo->ReleaseReference();
			return STATUS_OK;
		}
	} else
		packageVolumeInfo->AcquireReference();
	// Both branches arrive with one reference to own, from Create or just acquired, and Unset
	// gives it back.
	fPackageVolumeInfo = packageVolumeInfo;

	// Without a chosen state the head of the list is used; if there is none either, the packaged
	// volume fails.
	fPackageVolumeState = packageVolumeState != nullptr
		? packageVolumeState : fPackageVolumeInfo->States().Head();
	if (fPackageVolumeState == nullptr)
		return STATUS_ENTRY_NOT_FOUND;

	int fd = _OpenSystemPackage();
	if (fd < 0)
		return fd;

	Directory* packageRoot = nullptr;
	status_t status = razerozev_mount_file(fd, fSystemDirectory, packageRoot);
	close(fd);
	if (status != STATUS_OK) {
		Unset();
		return status;
	}

	// The package root replaces the plain directory only now, because the steps above still needed
	// that directory.
	fSystemDirectory->Release();
	fSystemDirectory = packageRoot;
	return STATUS_OK;
}


// Returns a descriptor or a negative status, which the caller tells apart by sign. It must run
// before fSystemDirectory is switched to the package root, since it looks for "packages" in the
// volume's own directory.
int
BootVolume::_OpenSystemPackage()
{
	Node* packages = fSystemDirectory->Lookup("packages", false);
	if (packages == nullptr)
		return STATUS_ERROR;
	if ((packages->Type() & S_IFMT) != S_IFDIR) {
		packages->Release();
		return STATUS_ERROR;
	}

	const char* path = fPackageVolumeState->SystemPackage();
	int fd = path != nullptr
		? open_from(static_cast<Directory*>(packages), path, O_RDONLY, 0)
		: STATUS_ENTRY_NOT_FOUND;
	packages->Release();
	return fd;
}
