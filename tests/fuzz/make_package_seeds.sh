#!/bin/sh
# Seeds for the package fuzz targets, made with mkqpkg: whole packages of a
# small tree with each compression (package), their TOC sections with the
# string-table description in front (package_toc), and their heaps with
# the compression code and uncompressed size in front (package_heap).
# usage: make_package_seeds.sh MKQPKG SEED_DIR (only its three
# subdirectories are replaced)
set -eu
mkqpkg=$1
seeds=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/dir/sub"
printf 'small' > "$work/tree/dir/small"
printf '12345678' > "$work/tree/eight"
head -c 70000 /dev/zero | tr '\0' 'a' > "$work/tree/dir/sub/chunks"
seq 1 3000 > "$work/tree/numbers"
cp "$work/tree/dir/small" "$work/tree/dir/sub/small"
ln -s ../eight "$work/tree/dir/link"
cat > "$work/info" <<'INFO'
name: seed
version: 1.2.3~pre-4
architecture: 1
provides: seed = 1.2.3; compatible 1.0
requires: lib >= 2
global-writable-file: settings/seed; directory; update-type 1
user-settings-file: config/seed; template t
user: someone; real-name Some One; group a; group b
INFO

rm -rf "$seeds/package" "$seeds/package_toc" "$seeds/package_heap"
mkdir -p "$seeds/package" "$seeds/package_toc" "$seeds/package_heap"
for compression in none zlib zstd; do
	"$mkqpkg" --info "$work/info" --compression "$compression" \
		"$seeds/package/$compression.qpkg" "$work/tree"
done
/usr/bin/python3 - "$seeds" <<'PYTHON'
import os, struct, sys, zlib
seeds = sys.argv[1]
for name in ("none", "zlib", "zstd"):
    data = open(os.path.join(seeds, "package", name + ".qpkg"), "rb").read()
    header = struct.unpack_from(">4sHHQHHIQQIIIIQQQ", data)
    compression, stored, size = header[5], header[7], header[8]
    heap = data[80:80 + stored]
    with open(os.path.join(seeds, "package_heap", name), "wb") as f:
        f.write(bytes([compression]) + struct.pack(">I", size) + heap)
    if compression == 0:
        toc_length, strings_length, strings_count = header[13:16]
        toc = heap[size - header[9] - toc_length:size - header[9]]
        with open(os.path.join(seeds, "package_toc", "toc"), "wb") as f:
            f.write(struct.pack(">HH", strings_length, strings_count) + toc)
PYTHON
