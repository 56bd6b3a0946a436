#!/bin/sh
# Runs `make run` as a user does, with a time limit: the introduction comes
# first, the loader starts, and QEMU ends by itself with a closing line that
# matches the exit status.
#
# usage: make_run_test.sh BUILD_DIR WORK_DIR TIMEOUT_SECONDS
# Exits 77 (skipped) when QEMU or the firmware is missing.
set -u

build=$1
work=$2
limit=$3

top=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v qemu-system-x86_64 > /dev/null 2>&1; then
	echo "skipped: qemu-system-x86_64 is not installed"
	exit 77
fi
for file in /usr/share/OVMF/OVMF_CODE_4M.fd /usr/share/OVMF/OVMF_VARS_4M.fd; do
	if [ ! -f "$file" ]; then
		echo "skipped: firmware file $file not found"
		exit 77
	fi
done

rm -rf "$work"
mkdir -p "$work"
output=$work/make-run.out

# The make that runs the tests must not lend its job server to this one.
(cd "$top" && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS \
	QUELT_QEMU_WORK_DIR="$work/qemu" QUELT_QEMU_DISPLAY=none \
	timeout "$limit" make run BUILD_DIR="$build" \
	< /dev/null > "$output" 2>&1)
status=$?

fail() {
	echo "FAIL: $1"
	echo "--- make run (last 40 lines) ---"
	tr -d '\033' < "$output" | tail -n 40
	exit 1
}

[ "$status" -eq 124 ] && fail "make run did not end within $limit s"
grep -q "Entering directory" "$output" && fail "make printed directory noise"
for text in "Booting $work/qemu/demo-disk.img in QEMU" \
		"Ctrl-A X to quit" "Hold the space bar" "$work/qemu/serial.log" \
		"Welcome to the Quelt boot loader!"; do
	grep -q -F -- "$text" "$output" || fail "no \"$text\" in the output"
done
# The introduction comes before anything of the firmware.
first_firmware=$(grep -n "BdsDxe" "$output" | head -n 1 | cut -d: -f1)
intro=$(grep -n "Ctrl-A X" "$output" | head -n 1 | cut -d: -f1)
[ -n "$first_firmware" ] && [ "$intro" -lt "$first_firmware" ] \
	|| fail "the introduction does not come first"
# Nothing of the firmware's setup screen reaches the terminal.
grep -q "UiApp" "$output" && fail "the firmware's setup screen was started"

last=$(tail -n 1 "$output")
case $last in
	"run-qemu: the loader returned to the firmware; QEMU stopped.")
		[ "$status" -eq 0 ] || fail "exit status $status after: $last" ;;
	"run-qemu: the kernel ended the machine: quelt test kernel: PASS"*)
		[ "$status" -eq 0 ] || fail "exit status $status after: $last" ;;
	"run-qemu: the kernel ended the machine: quelt test kernel: FAIL"*)
		[ "$status" -eq 1 ] || fail "exit status $status after: $last" ;;
	*) fail "unexpected last line: $last" ;;
esac
echo "make run ended by itself (status $status): $last"
