#!/bin/sh
# Builds a GPT disk image that OVMF boots: an EFI system partition (FAT32)
# holding EFI/BOOT/BOOTX64.EFI. Needs sgdisk, mkfs.fat and mtools; no root
# and no loop devices (the ESP is formatted as a separate file and copied
# into the disk at its offset), then a YFS boot partition made by mkyfs.
# With the test kernel built, the YFS volume holds it and its modules.
#
# usage: make-demo-disk.sh [-e EFI_IMAGE] OUTPUT
#   EFI_IMAGE defaults to build/efi/BOOTX64.EFI of the source tree; mkyfs
#   is taken from the bin directory of the same build.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
efi_image=$top/build/efi/BOOTX64.EFI
while getopts e: option; do
	case $option in
		e) efi_image=$OPTARG ;;
		*) echo "usage: $0 [-e EFI_IMAGE] OUTPUT" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ]; then
	echo "usage: $0 [-e EFI_IMAGE] OUTPUT" >&2
	exit 2
fi
output=$1

if [ ! -f "$efi_image" ]; then
	echo "make-demo-disk: $efi_image not found (build the EFI image first)" >&2
	exit 1
fi
mkyfs=$(dirname "$efi_image")/../bin/mkyfs
if [ ! -x "$mkyfs" ]; then
	echo "make-demo-disk: $mkyfs not found (build mkyfs first)" >&2
	exit 1
fi
for tool in sgdisk mkfs.fat mmd mcopy; do
	if ! command -v "$tool" > /dev/null 2>&1; then
		echo "make-demo-disk: $tool is not installed" >&2
		exit 1
	fi
done

# Layout in 512-byte sectors: the ESP from 1 MiB; the space behind it and
# before the backup GPT is left for further partitions.
sector=512
disk_mib=64
esp_start=2048
esp_mib=40
esp_sectors=$((esp_mib * 1024 * 1024 / sector))
yfs_start=$((esp_start + esp_sectors))
yfs_mib=22
yfs_sectors=$((yfs_mib * 1024 * 1024 / sector))

work=$(mktemp -d "${TMPDIR:-/tmp}/quelt-disk.XXXXXX")
trap 'rm -rf "$work"' EXIT

disk=$work/disk.img
rm -f "$disk"
truncate -s "${disk_mib}M" "$disk"
# sgdisk -q writes nothing on these machines: keep it verbose, drop output.
sgdisk --clear \
	--new=1:$esp_start:+$esp_sectors --typecode=1:ef00 \
	--change-name=1:"EFI system partition" \
	--new=2:$yfs_start:+$yfs_sectors \
	--typecode=2:59465331-3BA3-10F1-802A-5175656C7421 \
	--change-name=2:"Quelt" "$disk" > /dev/null

esp=$work/esp.img
# FAT32 below 64 MiB warns about its cluster count; the volume is fine.
mkfs.fat -F 32 -n QUELT-ESP -C "$esp" $((esp_sectors * sector / 1024)) \
	> /dev/null 2>&1
export MTOOLS_SKIP_CHECK=1
mmd -i "$esp" ::/EFI ::/EFI/BOOT
mcopy -i "$esp" "$efi_image" ::/EFI/BOOT/BOOTX64.EFI
dd if="$esp" of="$disk" bs=$sector seek=$esp_start conv=notrunc status=none

# The boot volume: the native file system with its "system" directory,
# holding the project's test kernel and boot modules when they are built,
# and a kernel settings file.
mkdir -p "$work/yfs/system"
images=$(dirname "$efi_image")/../tests/kernel
if [ -f "$images/kernel_x86_64" ]; then
	mkdir -p "$work/yfs/system/add-ons/kernel/boot" \
		"$work/yfs/home/config/settings/kernel/drivers"
	cp "$images/kernel_x86_64" "$work/yfs/system/kernel_x86_64"
	for module in "$images"/boot_module_?; do
		[ -f "$module" ] && cp "$module" "$work/yfs/system/add-ons/kernel/boot/"
	done
	printf '# demo disk\nload_symbols true\n' \
		> "$work/yfs/home/config/settings/kernel/drivers/kernel"
fi
"$mkyfs" --name Quelt --offset $((yfs_start * sector)) \
	--size $((yfs_sectors * sector)) "$disk" "$work/yfs" > /dev/null

mv "$disk" "$output"
