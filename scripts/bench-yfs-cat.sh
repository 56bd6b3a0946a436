#!/bin/sh
# Benchmark (not a test): reading a file (BENCH_MIB MiB, default 64) from a
# YFS image through the loader's YFS code (bootfs cat) against dd bs=1M
# reading the same extents of the image file. Prints both times and the
# speed ratio; the loader's path should reach 0.8 of dd's speed.
#
# Usage: scripts/bench-yfs-cat.sh [BUILD_DIR]   (default build-bench)
# The build directory is configured without sanitizers if it is new; its
# tools are taken from BUILD_DIR/bin, or from TOOLS_DIR when set (build/bin
# for the optimized tools of build/user-tools).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/scripts/bench-timing.sh"
build_dir=${1:-"$source_dir/build-bench"}
mib=${BENCH_MIB:-64}
tools_dir=${TOOLS_DIR:-"$build_dir/bin"}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
	cmake -S "$source_dir" -B "$build_dir" -DQUELT_SANITIZE=OFF \
		-DQUELT_BUILD_EFI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if grep -q '^QUELT_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
	echo "bench-yfs-cat: $build_dir is a sanitized build; use another" >&2
	exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake --build "$build_dir" --target mkyfs bootfs -j "${JOBS:-4}" \
		> "$work/build.log" 2>&1; then
	cat "$work/build.log" >&2
	exit 1
fi
mkdir "$work/tree"
head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/tree/big"
"$tools_dir/mkyfs" --name bench "$work/yfs.img" "$work/tree" >/dev/null

# The file's extents in the image, as "offset length" byte pairs.
PYTHONPATH="$source_dir/tests/integration/yfs" "$python" - "$work/yfs.img" \
	> "$work/extents" <<'PYTHON'
import sys
import yfs_layout
volume = yfs_layout.Volume(sys.argv[1])
volume.check_super_block()
entries, _, _ = volume.tree(volume.root())
inode = volume.inode(dict(entries)[b"big"])
left = inode.size
for run in volume.stream_runs(inode):
    length = min(left, run.length * volume.block_size)
    print(volume.block_of(run) * volume.block_size, length)
    left -= length
PYTHON

expected=$(sha256sum < "$work/tree/big" | cut -d' ' -f1)
actual=$("$tools_dir/bootfs" -d "$work/yfs.img" cat /bench/big \
	| sha256sum | cut -d' ' -f1)
if [ "$expected" != "$actual" ]; then
	echo "bench-yfs-cat: bootfs cat read wrong bytes" >&2
	exit 1
fi

run_bootfs() {
	"$tools_dir/bootfs" -d "$work/yfs.img" cat /bench/big > /dev/null
}

run_dd() {
	while read -r offset length; do
		dd if="$work/yfs.img" of=/dev/null bs=1M iflag=skip_bytes,count_bytes \
			skip="$offset" count="$length" status=none
	done < "$work/extents"
}

# Best of several rounds, page cache warm for both.
cat "$work/yfs.img" > /dev/null
bootfs_ns=$(best run_bootfs)
dd_ns=$(best run_dd)

awk -v b="$bootfs_ns" -v d="$dd_ns" -v n="$(wc -l < "$work/extents")" \
	-v mib="$mib" 'BEGIN {
	printf "file: %d MiB in %d extent(s) of a YFS image (best of '"$rounds"')\n", mib, n
	printf "bootfs cat: %8.3f ms  %8.1f MiB/s\n", b / 1e6, mib / (b / 1e9)
	printf "dd:         %8.3f ms  %8.1f MiB/s\n", d / 1e6, mib / (d / 1e9)
	ratio = d / b
	printf "speed ratio loader/dd: %.2f (target >= 0.80): %s\n", ratio,
		(ratio >= 0.8) ? "met" : "NOT met"
}'
