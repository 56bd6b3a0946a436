#!/bin/sh
# Builds the demo disk that `make run` and the QEMU tests boot: mkbootdisk
# makes a GPT disk with the EFI system partition holding the loader and a
# YFS system partition holding the test kernel, its boot modules and a
# kernel settings file (when the test kernel is built).
#
# usage: make-demo-disk.sh [-e EFI_IMAGE] OUTPUT
#   EFI_IMAGE defaults to build/efi/BOOTX64.EFI of the source tree;
#   mkbootdisk and the test kernel are taken from the same build.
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
build=$(cd "$(dirname "$efi_image")/.." && pwd)
mkbootdisk=$build/bin/mkbootdisk
if [ ! -x "$mkbootdisk" ]; then
	echo "make-demo-disk: $mkbootdisk not found (build it first)" >&2
	exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quelt-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The boot volume: the native file system with its "system" directory.
tree=$work/tree
mkdir -p "$tree/system"
images=$build/tests/kernel
if [ -f "$images/kernel_x86_64" ]; then
	mkdir -p "$tree/system/add-ons/kernel/boot" \
		"$tree/home/config/settings/kernel/drivers"
	cp "$images/kernel_x86_64" "$tree/system/kernel_x86_64"
	for module in "$images"/boot_module_?; do
		[ -f "$module" ] && cp "$module" "$tree/system/add-ons/kernel/boot/"
	done
	printf '# demo disk\nload_symbols true\n' \
		> "$tree/home/config/settings/kernel/drivers/kernel"
fi
# The demo disk of the last run is replaced.
"$mkbootdisk" --force --loader "$efi_image" "$output" "$tree" > /dev/null
