// Package volumes cannot be read yet: no info is ever created, so the boot
// volume code takes every volume as not packaged. The other operations exist
// only so that the boot volume code links; nothing reaches them.
#include <boot/volume/PackageVolumeInfo.h>
#include <support/status.h>


PackageVolumeInfo*
PackageVolumeInfo::Create()
{
	return nullptr;
}


void
PackageVolumeInfo::AcquireReference()
{
}


void
PackageVolumeInfo::ReleaseReference()
{
}


status_t
PackageVolumeInfo::SetTo(Directory*, const char*)
{
	return STATUS_NOT_SUPPORTED;
}


PackageVolumeStateList&
PackageVolumeInfo::States()
{
	static PackageVolumeStateList sNoStates;
	return sNoStates;
}


const char*
PackageVolumeState::Name() const
{
	return nullptr;
}


const char*
PackageVolumeState::SystemPackage() const
{
	return nullptr;
}
