#!/bin/sh
# Fetches the pinned Debian source packages of zlib and zstd, checks their
# upstream tarballs against the recorded SHA-256 sums and unpacks them.
# Only the firmware image is built from these sources (the host build links
# the system libraries); nothing of them is kept in the repository.
#
# usage: fetch-compression-sources.sh DOWNLOAD_DIR SOURCE_DIR
#   DOWNLOAD_DIR keeps the verified tarballs, so rebuilds do not fetch again.
#   SOURCE_DIR receives zlib-1.2.13.dfsg/ and zstd-1.5.4/.
set -eu

downloads=$1
sources=$2

zlib_version=1:1.2.13.dfsg-1
zlib_tarball=zlib_1.2.13.dfsg.orig.tar.bz2
zlib_sha256=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1
zlib_dir=zlib-1.2.13.dfsg

zstd_version=1.5.4+dfsg2-5
zstd_tarball=libzstd_1.5.4+dfsg2.orig.tar.xz
zstd_sha256=8cf4bbb65e77ec348d052c8d6230eba66d435bddf64c8b5be2fcb16880c19953
zstd_dir=zstd-1.5.4

verified() {
	[ -f "$downloads/$1" ] \
		&& echo "$2  $downloads/$1" | sha256sum --check --status -
}

# Downloads both source packages with a private apt configuration: a
# deb-src list made from the system's own sources, private package lists
# and cache, so the system's apt state is not touched.
fetch() {
	work=$(mktemp -d "$downloads/fetch.XXXXXX")
	trap 'rm -rf "$work"' EXIT
	mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" \
		"$work/get"
	system_sources=/etc/apt/sources.list.d/debian.sources
	if [ ! -f "$system_sources" ]; then
		echo "fetch-compression-sources: $system_sources not found" >&2
		exit 1
	fi
	sed 's/^Types:.*/Types: deb-src/' "$system_sources" \
		> "$work/parts/quelt-sources.sources"

	set -- -o Dir::Etc::sourcelist=/dev/null \
		-o Dir::Etc::sourceparts="$work/parts" \
		-o Dir::State::Lists="$work/lists" \
		-o Dir::Cache="$work/cache" \
		-o APT::Sandbox::User=root
	apt-get "$@" -q update > "$work/update.log" 2>&1 || {
		cat "$work/update.log" >&2
		exit 1
	}
	(cd "$work/get" && apt-get "$@" -q source --download-only \
		"zlib=$zlib_version" "libzstd=$zstd_version") > "$work/source.log" 2>&1 || {
		cat "$work/source.log" >&2
		exit 1
	}
	for tarball in "$zlib_tarball" "$zstd_tarball"; do
		mv "$work/get/$tarball" "$downloads/$tarball"
	done
	rm -rf "$work"
	trap - EXIT
}

mkdir -p "$downloads" "$sources"
if ! verified "$zlib_tarball" "$zlib_sha256" \
		|| ! verified "$zstd_tarball" "$zstd_sha256"; then
	fetch
fi
for check in "$zlib_tarball $zlib_sha256" "$zstd_tarball $zstd_sha256"; do
	set -- $check
	if ! verified "$1" "$2"; then
		echo "fetch-compression-sources: $1 does not match its SHA-256 sum" >&2
		rm -f "$downloads/$1"
		exit 1
	fi
done

# Fresh extraction with current modification times, so that the build
# sees the sources as newer than this script.
rm -rf "$sources/$zlib_dir" "$sources/$zstd_dir"
tar -x -m -f "$downloads/$zlib_tarball" -C "$sources"
tar -x -m -f "$downloads/$zstd_tarball" -C "$sources"
touch "$sources/sources.stamp"
