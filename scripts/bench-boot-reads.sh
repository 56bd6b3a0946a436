#!/bin/sh
# Benchmark (not a test): the device reads of `bootfs boot` on the demo
# disk and on a disk with 1,000 boot modules, with the loader's block cache
# and with every read sent to the device (BOOTFS_NO_BLOCK_CACHE). Bytes
# needed are the distinct device blocks the loader asked for; every block
# read at most once means distinct blocks read = reads' blocks.
#
# Usage: scripts/bench-boot-reads.sh [BUILD_DIR]   (default build)
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build"}
bootfs=$build_dir/bin/bootfs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/make-demo-disk.sh" -e "$build_dir/efi/BOOTX64.EFI" \
	"$work/demo.img"

tree=$work/many
mkdir -p "$tree/system/add-ons/kernel/boot" \
	"$tree/home/config/settings/kernel/drivers"
cp "$build_dir/tests/kernel/kernel_x86_64" "$tree/system/"
i=0
while [ $i -lt 1000 ]; do
	cp "$build_dir/tests/kernel/boot_module_a" \
		"$tree/system/add-ons/kernel/boot/module_$i"
	i=$((i + 1))
done
printf 'load_symbols true\n' \
	> "$tree/home/config/settings/kernel/drivers/kernel"
"$build_dir/bin/mkbootdisk" --loader "$build_dir/efi/BOOTX64.EFI" \
	"$work/modules.img" "$tree" > /dev/null

# reads distinct_blocks block_size bytes of one run
stats() {
	env BOOTFS_READ_STATS=1 "$@" "$bootfs" -d "$image" boot 2>&1 >/dev/null \
		| sed -n 's/^reads: [^:]*: \([0-9]*\) reads, \([0-9]*\) distinct blocks of \([0-9]*\) bytes, \([0-9]*\) bytes read$/\1 \2 \3 \4/p'
}

for image in "$work/demo.img" "$work/modules.img"; do
	set -- $(stats BOOTFS_NO_BLOCK_CACHE=1)
	before_reads=$1 before_blocks=$2 block_size=$3 before_bytes=$4
	set -- $(stats)
	needed=$((before_blocks * block_size))
	echo "$(basename "$image"):"
	printf "  no cache:    %7d reads, %7d distinct blocks, %10d bytes read, %9d needed (%.2fx)\n" \
		"$before_reads" "$before_blocks" "$before_bytes" "$needed" \
		"$(echo "$before_bytes / $needed" | bc -l)"
	printf "  block cache: %7d reads, %7d distinct blocks, %10d bytes read, %9d needed (%.2fx)\n" \
		"$1" "$2" "$4" "$needed" "$(echo "$4 / $needed" | bc -l)"
done
