#!/bin/sh
# Boots an EFI image from a fresh demo disk and waits until the serial log
# shows every expected line (each an extended regular expression). QEMU is
# stopped as soon as they have all appeared; the test fails when QEMU ends
# first or the time runs out. Arguments after "--" go to QEMU.
#
# usage: boot_log_test.sh EFI_IMAGE WORK_DIR TIMEOUT_SECONDS EXPECTED...
#            [-- QEMU_ARGS...]
# Exits 77 (skipped) when a needed tool or the firmware is missing.
set -u

efi_image=$1
work=$2
timeout=$3
shift 3

top=$(cd "$(dirname "$0")/../.." && pwd)
ovmf_code=${QUELT_OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
ovmf_vars=${QUELT_OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}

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
if [ ! -f "$efi_image" ]; then
	echo "FAIL: $efi_image not found (build first)"
	exit 1
fi

rm -rf "$work"
mkdir -p "$work"
serial=$work/serial.log
: > "$serial"
expected_file=$work/expected
: > "$expected_file"
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	printf '%s\n' "$1" >> "$expected_file"
	shift
done
[ $# -gt 0 ] && shift
expected=$(tr '\n' '|' < "$expected_file" | sed 's/|$//')

# Every expected line is in the log.
all_found() {
	while IFS= read -r pattern; do
		tr -d '\033' < "$serial" | grep -a -q -E -- "$pattern" || return 1
	done < "$expected_file"
}

"$top/scripts/make-demo-disk.sh" -e "$efi_image" "$work/disk.img" || exit 1

QUELT_QEMU_DISPLAY=none "$top/scripts/run-qemu.sh" -d "$work/disk.img" \
	-s "$serial" -w "$work" -- "$@" \
	> "$work/qemu.log" 2>&1 &
qemu=$!

stop_qemu() {
	kill "$qemu" 2> /dev/null
	wait "$qemu" 2> /dev/null
}

show_log() {
	echo "--- serial log (last 40 lines) ---"
	tr -d '\033' < "$serial" | tail -n 40
	echo "--- qemu ---"
	cat "$work/qemu.log"
}

start=$(date +%s)
while :; do
	if all_found; then
		stop_qemu
		echo "found \"$expected\" after $(( $(date +%s) - start )) s"
		exit 0
	fi
	if ! kill -0 "$qemu" 2> /dev/null; then
		wait "$qemu"
		status=$?
		# The line may have arrived just before QEMU ended.
		if all_found; then
			echo "found \"$expected\""
			exit 0
		fi
		echo "FAIL: QEMU ended with status $status before \"$expected\""
		show_log
		exit 1
	fi
	if [ $(( $(date +%s) - start )) -ge "$timeout" ]; then
		stop_qemu
		echo "FAIL: no \"$expected\" within $timeout s"
		show_log
		exit 1
	fi
	sleep 0.2
done
