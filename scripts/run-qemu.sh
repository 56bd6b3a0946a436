#!/bin/sh
# Boots the loader on OVMF under QEMU (TCG). Without -d it first builds the
# demo disk from the EFI image of the build tree.
#
# usage: run-qemu.sh [-d DISK] [-s SERIAL_FILE] [-w WORK_DIR] [-- QEMU_ARGS...]
#   DISK         disk image to boot (default: BUILD/demo-disk.img, rebuilt)
#   SERIAL_FILE  serial output goes to this file instead of the terminal
#   WORK_DIR     holds the per-run copy of the firmware variables
#                (default: BUILD/qemu)
# Environment: QUELT_BUILD_DIR (default: build of the source tree),
# QUELT_OVMF_CODE, QUELT_OVMF_VARS, QUELT_QEMU_MEMORY (default 512M),
# QUELT_QEMU_DISPLAY (a QEMU -display value; default: QEMU's own window
# when a display exists, none otherwise).
# Writing v to I/O port 0xf4 ends QEMU with exit status (v << 1) | 1.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$top/build}
ovmf_code=${QUELT_OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
ovmf_vars=${QUELT_OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}
memory=${QUELT_QEMU_MEMORY:-512M}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
	display=${QUELT_QEMU_DISPLAY:-default}
else
	display=${QUELT_QEMU_DISPLAY:-none}
fi

disk=
serial=
work=$build/qemu
while getopts d:s:w: option; do
	case $option in
		d) disk=$OPTARG ;;
		s) serial=$OPTARG ;;
		w) work=$OPTARG ;;
		*) echo "usage: $0 [-d DISK] [-s SERIAL_FILE] [-w WORK_DIR]" \
			"[-- QEMU_ARGS...]" >&2; exit 2 ;;
	esac
done
shift $((OPTIND - 1))

for file in "$ovmf_code" "$ovmf_vars"; do
	if [ ! -f "$file" ]; then
		echo "run-qemu: firmware file $file not found (package ovmf)" >&2
		exit 1
	fi
done
if ! command -v qemu-system-x86_64 > /dev/null 2>&1; then
	echo "run-qemu: qemu-system-x86_64 is not installed" >&2
	exit 1
fi

mkdir -p "$work"
if [ -z "$disk" ]; then
	disk=$build/demo-disk.img
	"$top/scripts/make-demo-disk.sh" -e "$build/efi/BOOTX64.EFI" "$disk"
fi
# Each run starts from the pristine variable store.
vars=$work/ovmf-vars.fd
cp "$ovmf_vars" "$vars"

if [ -n "$serial" ]; then
	serial_option=file:$serial
else
	serial_option=mon:stdio
fi

# A window needs a graphics device; -nodefaults leaves none.
video=
[ "$display" != none ] && video="-device VGA"

# KVM does not work on these machines: TCG only.
# shellcheck disable=SC2086
exec qemu-system-x86_64 \
	-machine q35 -accel tcg -m "$memory" -nodefaults \
	-display "$display" $video \
	-drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
	-drive if=pflash,format=raw,unit=1,file="$vars" \
	-drive if=virtio,format=raw,file="$disk" \
	-serial "$serial_option" \
	-device isa-debug-exit,iobase=0xf4,iosize=0x04 \
	-no-reboot \
	"$@"
