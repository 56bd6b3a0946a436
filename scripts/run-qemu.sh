#!/bin/sh
# Boots the loader on OVMF under QEMU (TCG). Without -d it first builds the
# demo disk from the EFI image of the build tree. Before QEMU starts it says
# what is booted and how to get out; QEMU ends by itself when the loader
# hands the machine back to the firmware or the kernel ends the machine.
#
# usage: run-qemu.sh [-d DISK] [-s SERIAL_FILE] [-w WORK_DIR] [-q]
#                    [-- QEMU_ARGS...]
#   DISK         disk image to boot (default: WORK_DIR/demo-disk.img, rebuilt)
#   SERIAL_FILE  serial output goes to this file instead of the terminal
#   WORK_DIR     holds the per-run copy of the firmware variables, the
#                serial log and the demo disk (default: QUELT_QEMU_WORK_DIR
#                or BUILD/qemu)
#   -q           no introduction and no closing line (for scripts)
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
work=${QUELT_QEMU_WORK_DIR:-$build/qemu}
quiet=
while getopts d:s:w:q option; do
	case $option in
		d) disk=$OPTARG ;;
		s) serial=$OPTARG ;;
		w) work=$OPTARG ;;
		q) quiet=1 ;;
		*) echo "usage: $0 [-d DISK] [-s SERIAL_FILE] [-w WORK_DIR] [-q]" \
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
work=$(cd "$work" && pwd)
demo=
if [ -z "$disk" ]; then
	demo=1
	disk=$work/demo-disk.img
	"$top/scripts/make-demo-disk.sh" -e "$build/efi/BOOTX64.EFI" "$disk"
fi
# Each run starts from the pristine variable store.
vars=$work/ovmf-vars.fd
cp "$ovmf_vars" "$vars"

# The serial line is always logged, so that the watcher below can see where
# the boot went; on the terminal it shares stdio with the QEMU monitor.
log=${serial:-$work/serial.log}
: > "$log"
if [ -n "$serial" ]; then
	serial_options="-serial file:$serial"
else
	serial_options="-chardev stdio,id=console,mux=on,logfile=$log
		-serial chardev:console -mon chardev=console"
fi

# A window needs a graphics device; -nodefaults leaves none.
video=
[ "$display" != none ] && video="-device VGA"

# The paragraph a user reads before the firmware's output starts.
introduce() {
	echo "Booting $disk in QEMU (OVMF firmware, TCG emulation)."
	if [ -n "$demo" ]; then
		echo "It is the demo disk: a GPT disk with an EFI system partition" \
			"holding the loader ($build/efi/BOOTX64.EFI) and a YFS" \
			"partition \"Quelt\" with the test kernel and its modules."
	fi
	if [ -n "$serial" ]; then
		echo "The serial output (firmware and loader log) goes to $serial."
	else
		echo "The serial output (firmware and loader log) follows on this" \
			"terminal and is kept in $log."
	fi
	[ "$display" != none ] && echo "QEMU's window shows the screen."
	echo "Hold the space bar while the loader starts to open its boot menu."
	if [ -z "$serial" ]; then
		echo "Press Ctrl-A X to quit QEMU at any time."
	else
		echo "Press Ctrl-C to quit QEMU at any time."
	fi
	if [ -n "$demo" ]; then
		echo "The loader logs each step, enters the test kernel on every" \
			"processor, and the kernel checks what it was handed and ends" \
			"QEMU with its verdict (PASS or FAIL). If the loader gives up" \
			"instead, it returns to the firmware and QEMU ends by itself."
	else
		echo "The loader logs each step and enters the kernel; if it gives" \
			"up, it returns to the firmware and QEMU ends by itself."
	fi
	echo
}
[ -z "$quiet" ] && introduce | fold -s -w "${COLUMNS:-78}" | sed 's/ *$//'

# OVMF logs "BdsDxe: loading Boot#### ..." for every boot option it tries.
# The first is the disk that holds the loader; a second one means the
# loader returned and the firmware moved on (to its setup screen, where
# nobody wants to end up): QEMU is stopped then. On the terminal
# qemu-console.py watches QEMU's output; with a serial file this loop does.
pidfile=$work/qemu.pid
stopped=$work/stopped-by-watcher
rm -f "$pidfile" "$stopped"
watch_serial_file() {
	while :; do
		sleep 0.2
		pid=$(cat "$pidfile" 2> /dev/null) || continue
		[ -n "$pid" ] || continue
		kill -0 "$pid" 2> /dev/null || return 0
		loads=$(grep -c "BdsDxe: loading Boot" "$log" 2> /dev/null || true)
		if [ "${loads:-0}" -ge 2 ]; then
			: > "$stopped"
			kill "$pid" 2> /dev/null || true
			return 0
		fi
	done
}

# KVM does not work on these machines: TCG only. QEMU's own messages go to
# a file: when it is stopped it says so, which is no news.
run_qemu() {
	# shellcheck disable=SC2086
	qemu-system-x86_64 \
		-machine q35 -accel tcg -m "$memory" -nodefaults \
		-display "$display" $video \
		-drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
		-drive if=pflash,format=raw,unit=1,file="$vars" \
		-drive if=virtio,format=raw,file="$disk" \
		$serial_options \
		-device isa-debug-exit,iobase=0xf4,iosize=0x04 \
		-no-reboot -pidfile "$pidfile" \
		"$@" 2> "$work/qemu-errors.log" || return $?
}

status_file=$work/qemu.status
if [ -n "$serial" ]; then
	watch_serial_file &
	watcher=$!
	status=0
	run_qemu "$@" || status=$?
	kill "$watcher" 2> /dev/null || true
	wait "$watcher" 2> /dev/null || true
else
	# A pipeline loses QEMU's status: it goes through a file.
	{ status=0; run_qemu "$@" || status=$?; echo "$status" > "$status_file"; } \
		| python3 "$top/scripts/qemu-console.py" "$pidfile" "$stopped"
	status=$(cat "$status_file")
fi

if [ -f "$stopped" ]; then
	[ -z "$quiet" ] && printf '\n%s\n' \
		"run-qemu: the loader returned to the firmware; QEMU stopped."
	exit 0
fi
grep -v "terminating on signal" "$work/qemu-errors.log" >&2 || true
if [ "$status" -gt 1 ] && [ $((status & 1)) -eq 1 ]; then
	# The guest ended the machine through the debug-exit port: the test
	# kernel does so after its verdict line, 0x10 when every check passed.
	code=$(( (status - 1) / 2 ))
	verdict=$(tr -d '\r' < "$log" | grep "^quelt test kernel: " | tail -n 1)
	[ -n "$verdict" ] || verdict="code $code (QEMU exit status $status)"
	[ -z "$quiet" ] && printf '\nrun-qemu: %s\n' \
		"the kernel ended the machine: $verdict"
	case $code in
		16) exit 0 ;;
		17) exit 1 ;;
	esac
fi
exit "$status"
