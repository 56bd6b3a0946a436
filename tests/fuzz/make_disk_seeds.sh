#!/bin/sh
# Makes the seed images of the disk target with the project's mkyfs and the
# real partitioning tools: bare YFS volumes of two block sizes, a GPT disk
# and an MBR disk with an extended partition, each holding YFS volumes, and
# a GPT disk whose primary header is damaged (read from the backup), and
# the images of hostile_images.py --seeds.
# usage: make_disk_seeds.sh MKYFS OUTPUT_DIRECTORY
# Images without a tool they need are left out with a note.
set -eu
mkyfs=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"
mkdir -p "$out"

have() {
	command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ] || [ -x "/sbin/$1" ]
}

# The tree: a system directory, a settings file, a directory large enough
# for a B+tree of several nodes, a file of several blocks, an empty file,
# and short, long, absolute and self-referencing links.
tree=$work/tree
mkdir -p "$tree/system/add-ons/kernel/boot" \
	"$tree/home/config/settings/kernel/drivers" "$tree/big" "$tree/a/b"
printf 'load_symbols true\n' > "$tree/home/config/settings/kernel/drivers/kernel"
i=1
while [ $i -le 40 ]; do
	printf 'entry %d\n' $i > "$tree/big/file_with_a_longer_name_$i"
	i=$((i + 1))
done
: > "$tree/a/empty"
seq 1 1500 > "$tree/a/b/numbers.txt"
ln -s ../a/b/numbers.txt "$tree/system/short_link"
long=$(printf '%0150d' 0)
ln -s "/boot/$long/target" "$tree/long_link"
ln -s loop "$tree/loop"

"$mkyfs" --block-size 1024 --size 160K --name fuzz "$out/yfs-1k.img" \
	"$tree" >/dev/null
"$mkyfs" --block-size 2048 --size 256K --name fuzz2k "$out/yfs-2k.img" \
	"$tree" >/dev/null

# A second, small tree for the volumes inside partition maps.
small=$work/small
mkdir -p "$small/system"
printf 'hello\n' > "$small/system/hello"
ln -s hello "$small/system/link"

yfs_guid=59465331-3BA3-10F1-802A-5175656C7421
if have sgdisk; then
	# 34 sectors of table, two partitions of 64 KiB, 33 sectors of backup.
	gpt=$out/gpt.img
	truncate -s $(( (34 + 128 + 128 + 33) * 512 )) "$gpt"
	sgdisk -a 1 -n 1:34:+64K -t 1:$yfs_guid -c 1:system \
		-n 2:162:+64K -t 2:EF00 -c 2:"EFI system" "$gpt" >/dev/null
	"$mkyfs" --block-size 1024 --size 64K --offset $((34 * 512)) \
		--name gptfs "$gpt" "$small" >/dev/null
	"$mkyfs" --block-size 1024 --size 64K --offset $((162 * 512)) \
		--name second "$gpt" "$small" >/dev/null

	# The primary header's CRC broken: the table comes from the backup.
	cp "$gpt" "$out/gpt-backup.img"
	printf '\377' | dd of="$out/gpt-backup.img" bs=1 seek=$((512 + 16)) \
		conv=notrunc 2>/dev/null
else
	echo "make_disk_seeds: sgdisk missing, no GPT seeds" >&2
fi

if have sfdisk; then
	# A primary YFS partition and an extended one with two logical ones.
	mbr=$out/mbr.img
	truncate -s $(( (1 + 128 + 1 + 128 + 1 + 128) * 512 )) "$mbr"
	sfdisk --no-reread --no-tell-kernel "$mbr" >/dev/null 2>&1 <<-EOF
		label: dos
		start=1, size=128, type=eb
		start=129, size=258, type=5
		start=130, size=128, type=eb
		start=259, size=128, type=83
	EOF
	"$mkyfs" --block-size 1024 --size 64K --offset 512 --name primary \
		"$mbr" "$small" >/dev/null
	"$mkyfs" --block-size 1024 --size 64K --offset $((130 * 512)) \
		--name logical "$mbr" "$small" >/dev/null
else
	echo "make_disk_seeds: sfdisk missing, no MBR seed" >&2
fi

# Images that reach the deep paths and the hostile shapes: nested maps
# with valid CRCs, duplicate lists, indirect and double-indirect streams,
# forged inode numbers, a stream larger than its volume.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$(dirname "$0")/../integration/hostile/hostile_images.py" \
	--seeds "$out" "$mkyfs"

ls "$out"
