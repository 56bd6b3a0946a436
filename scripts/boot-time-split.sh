#!/bin/sh
# Boots the demo disk under QEMU on OVMF and prints where the boot time
# goes: firmware start -> loader entry -> kernel entry, from the loader's
# "boot time:" log lines and the test kernel's entry time (all counted by
# the time stamp counter from the machine's start).
#
# usage: boot-time-split.sh [BUILD_DIR]   (default: build of the source tree)
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=$(mktemp -d "${TMPDIR:-/tmp}/quelt-boot-time.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$top/tests/qemu/kernel_check.py" "$build" "$work/run" \
	demo_boot_time | sed -n '/^boot time split/,$p' | grep -v '^PASS'
