#!/bin/sh
# Benchmark (not a test): reading a 64 MiB file out of a zstd package and
# out of a zlib package through the loader's package reader
# (bootfs pkg ... cat) against the whole-stream decompressors on the same
# data compressed in one piece (zstd -d; zlib's inflate through Python's
# zlib module), best of several rounds each. The loader decompresses
# 64 KiB chunks on their own, so some cost is expected; the aim for zstd is
# a speed ratio of at least 0.7. Also prints the package sizes against
# zstd and gzip of the same tree as a tar, at the same levels.
#
# Usage: scripts/bench-qpkg-cat.sh [BUILD_DIR]   (default build-bench)
# The build directory is configured without sanitizers if it is new.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/scripts/bench-timing.sh"
build_dir=${1:-"$source_dir/build-bench"}
zstd_level=${BENCH_ZSTD_LEVEL:-3}
zlib_level=${BENCH_ZLIB_LEVEL:-6}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
	cmake -S "$source_dir" -B "$build_dir" -DQUELT_SANITIZE=OFF \
		-DQUELT_BUILD_EFI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if grep -q '^QUELT_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
	echo "bench-qpkg-cat: $build_dir is a sanitized build; use another" >&2
	exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake --build "$build_dir" --target mkqpkg mkyfs bootfs -j "$(nproc)" \
		> "$work/build.log" 2>&1; then
	cat "$work/build.log" >&2
	exit 1
fi
bin=$build_dir/tests/bin
[ -x "$bin/bootfs" ] || bin=$build_dir/bin

# Real, compressible data: the host's shared libraries, end to end.
mkdir "$work/tree"
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +64k \
	| sort | xargs cat 2>/dev/null | head -c $((64 * 1024 * 1024)) > "$work/tree/big"
if [ "$(wc -c < "$work/tree/big")" -ne $((64 * 1024 * 1024)) ]; then
	echo "bench-qpkg-cat: not enough library data for 64 MiB" >&2
	exit 1
fi

mkdir -p "$work/volume/packages"
"$bin/mkqpkg" --name bench --compression zstd --level "$zstd_level" \
	"$work/volume/packages/zstd.qpkg" "$work/tree"
"$bin/mkqpkg" --name bench --compression zlib --level "$zlib_level" \
	"$work/volume/packages/zlib.qpkg" "$work/tree"
"$bin/mkyfs" --name bench "$work/disk.img" "$work/volume" >/dev/null
zstd -q -"$zstd_level" -c "$work/tree/big" > "$work/big.zst"
"$python" -c "import sys, zlib; sys.stdout.buffer.write(zlib.compress(
open(sys.argv[1], 'rb').read(), $zlib_level))" "$work/tree/big" \
	> "$work/big.zlib"

expected=$(sha256sum < "$work/tree/big" | cut -d' ' -f1)
for kind in zstd zlib; do
	actual=$("$bin/bootfs" -d "$work/disk.img" pkg \
		/bench/packages/$kind.qpkg cat big | sha256sum | cut -d' ' -f1)
	if [ "$expected" != "$actual" ]; then
		echo "bench-qpkg-cat: bootfs pkg cat read wrong bytes ($kind)" >&2
		exit 1
	fi
done

run_pkg_zstd() {
	"$bin/bootfs" -d "$work/disk.img" pkg /bench/packages/zstd.qpkg cat big \
		> /dev/null
}
run_pkg_zlib() {
	"$bin/bootfs" -d "$work/disk.img" pkg /bench/packages/zlib.qpkg cat big \
		> /dev/null
}
run_zstd() { zstd -q -d -c "$work/big.zst" > /dev/null; }
run_zlib() {
	"$python" -c "import sys, zlib; sys.stdout.buffer.write(zlib.decompress(
open(sys.argv[1], 'rb').read()))" "$work/big.zlib" > /dev/null
}

cat "$work/disk.img" "$work/big.zst" "$work/big.zlib" > /dev/null
pkg_zstd=$(best run_pkg_zstd)
ref_zstd=$(best run_zstd)
pkg_zlib=$(best run_pkg_zlib)
ref_zlib=$(best run_zlib)

tar -C "$work/tree" -cf "$work/tree.tar" .
tar_zstd=$(zstd -q -"$zstd_level" -c "$work/tree.tar" | wc -c)
tar_gzip=$(gzip -"$zlib_level" -c "$work/tree.tar" | wc -c)
size_zstd=$(wc -c < "$work/volume/packages/zstd.qpkg")
size_zlib=$(wc -c < "$work/volume/packages/zlib.qpkg")

awk -v pz="$pkg_zstd" -v rz="$ref_zstd" -v pl="$pkg_zlib" -v rl="$ref_zlib" \
	-v sz="$size_zstd" -v tz="$tar_zstd" -v sl="$size_zlib" -v tl="$tar_gzip" \
	'BEGIN {
	mib = 64
	printf "64 MiB of shared libraries, best of '"$rounds"' (zstd -'"$zstd_level"', zlib -'"$zlib_level"')\n"
	printf "bootfs pkg cat (zstd): %8.1f ms  %7.1f MiB/s\n", pz / 1e6, mib / (pz / 1e9)
	printf "zstd -d (one frame):   %8.1f ms  %7.1f MiB/s\n", rz / 1e6, mib / (rz / 1e9)
	printf "bootfs pkg cat (zlib): %8.1f ms  %7.1f MiB/s\n", pl / 1e6, mib / (pl / 1e9)
	printf "zlib inflate (one):    %8.1f ms  %7.1f MiB/s\n", rl / 1e6, mib / (rl / 1e9)
	ratio = rz / pz
	printf "speed ratio loader/zstd: %.2f (target >= 0.70): %s\n", ratio,
		(ratio >= 0.7) ? "met" : "NOT met"
	printf "speed ratio loader/zlib: %.2f\n", rl / pl
	printf "size: zstd package %d bytes, tar | zstd %d bytes (%.3f)\n", sz, tz, sz / tz
	printf "size: zlib package %d bytes, tar | gzip %d bytes (%.3f)\n", sl, tl, sl / tl
}'
