#!/bin/sh
# Boots the loader on a demo disk whose kernel is the entry probe, and
# checks the probe's verdict: QEMU must end through isa-debug-exit with the
# probe's pass status, and the serial log must hold every expected pattern.
# QEMU is stopped as soon as the loader panics or the time runs out.
#
# usage: kernel_entry_test.sh EFI_IMAGE PROBE WORK_DIR TIMEOUT MEMORY
#            [-s SETTING] [PATTERN]...
#   SETTING  a line for the kernel settings file on the disk
#   PATTERN  an extended regular expression that some serial line matches
# Exits 77 (skipped) when a needed tool or the firmware is missing.
set -u

efi_image=$1
probe=$2
work=$3
timeout=$4
memory=$5
shift 5

setting=
if [ $# -ge 2 ] && [ "$1" = -s ]; then
	setting=$2
	shift 2
fi

top=$(cd "$(dirname "$0")/../.." && pwd)
ovmf_code=${QUELT_OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
ovmf_vars=${QUELT_OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}
pass_status=33

for tool in qemu-system-x86_64 sgdisk mkfs.fat mmd mcopy; do
	if ! command -v "$tool" > /dev/null 2>&1; then
		echo "skipped: $tool is not installed"
		exit 77
	fi
done
for file in "$ovmf_code" "$ovmf_vars"; do
	if [ ! -f "$file" ]; then
		echo "skipped: firmware file $file not found"
		exit 77
	fi
done
for file in "$efi_image" "$probe"; do
	if [ ! -f "$file" ]; then
		echo "FAIL: $file not found (build first)"
		exit 1
	fi
done

rm -rf "$work"
mkdir -p "$work"
serial=$work/serial.log
: > "$serial"

# The system volume holds only the probe as its kernel, and the setting.
tree=$work/tree
mkdir -p "$tree/system" "$tree/home/config/settings/kernel/drivers"
cp "$probe" "$tree/system/kernel_x86_64"
printf '%s\n' "$setting" > "$tree/home/config/settings/kernel/drivers/kernel"
mkbootdisk=$(cd "$(dirname "$efi_image")/.." && pwd)/bin/mkbootdisk
"$mkbootdisk" --loader "$efi_image" "$work/disk.img" "$tree" > /dev/null \
	|| exit 1

QUELT_QEMU_DISPLAY=none QUELT_QEMU_MEMORY=$memory \
	"$top/scripts/run-qemu.sh" -d "$work/disk.img" -s "$serial" -w "$work" \
	> "$work/qemu.log" 2>&1 &
qemu=$!

show_log() {
	echo "--- serial log (last 60 lines) ---"
	tr -d '\033' < "$serial" | tail -n 60
	echo "--- qemu ---"
	cat "$work/qemu.log"
}

start=$(date +%s)
status=
while :; do
	if ! kill -0 "$qemu" 2> /dev/null; then
		wait "$qemu"
		status=$?
		break
	fi
	if grep -q -F -- "*** PANIC ***" "$serial"; then
		kill "$qemu" 2> /dev/null
		wait "$qemu" 2> /dev/null
		echo "FAIL: the loader panicked"
		show_log
		exit 1
	fi
	if [ $(( $(date +%s) - start )) -ge "$timeout" ]; then
		kill "$qemu" 2> /dev/null
		wait "$qemu" 2> /dev/null
		echo "FAIL: QEMU still running after $timeout s"
		show_log
		exit 1
	fi
	sleep 0.2
done

failed=
if [ "$status" -ne "$pass_status" ]; then
	echo "FAIL: QEMU ended with status $status, not the probe's pass" \
		"($pass_status)"
	failed=1
fi
for pattern in "entry probe: PASS" "$@"; do
	if ! tr -d '\r' < "$serial" | grep -q -E -- "$pattern"; then
		echo "FAIL: no serial line matches \"$pattern\""
		failed=1
	fi
done
if [ -n "$failed" ]; then
	show_log
	exit 1
fi
grep -a "entry probe: memory" "$serial" | tr -d '\r'
echo "entry probe passed after $(( $(date +%s) - start )) s"
