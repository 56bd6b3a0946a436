#!/bin/sh
# Renames, in the combined host loader object, the loader symbols listed in
# NAMES (src/system/boot/platform/host/renamed_names.txt) to quelt_<name>,
# definitions and references alike, and refuses:
#   - a host runtime that defines a loader symbol missing from the list (it
#     would take the loader's place in host programs, or the other way round);
#   - a listed name that the loader no longer defines (a stale list);
#   - an object that calls into the host other than through the allowed
#     interfaces.
# HOST_RENAME_EXTRA_HOST_NAMES may name a file of further names to treat as
# defined by the host (the build's own test of the check uses it).
#
# usage: host-rename.sh NAMES IN OUT
set -eu
names=$1
in=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runtime_libs=""
for lib in libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1; do
	path=$(/sbin/ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ { print $NF; exit }')
	[ -n "$path" ] && runtime_libs="$runtime_libs $path"
done

nm -D --defined-only $runtime_libs 2>/dev/null | awk 'NF >= 3 { print $3 }' \
	| sed 's/@.*//' > "$work/host"
# Names the runtime does not export dynamically but a host program has.
printf '%s\n' main errno environ _start >> "$work/host"
if [ -n "${HOST_RENAME_EXTRA_HOST_NAMES:-}" ]; then
	cat "$HOST_RENAME_EXTRA_HOST_NAMES" >> "$work/host"
fi
sort -u "$work/host" > "$work/host_all"

grep -v -e '^#' -e '^[[:space:]]*$' "$names" | cut -f1 | sort -u > "$work/listed"
nm -g --defined-only "$in" | awk '{ print $3 }' | sort -u > "$work/defined"

comm -13 "$work/defined" "$work/listed" > "$work/stale"
if [ -s "$work/stale" ]; then
	echo "host-rename: listed in $names but not defined by the loader:" \
		$(cat "$work/stale") >&2
	exit 1
fi
comm -12 "$work/defined" "$work/host_all" | comm -23 - "$work/listed" \
	> "$work/unlisted"
if [ -s "$work/unlisted" ]; then
	echo "host-rename: the host runtime also defines loader symbols that" \
		"$names does not list:" $(cat "$work/unlisted") >&2
	exit 1
fi

awk '{ print $1 " quelt_" $1 }' "$work/listed" > "$work/renames"
objcopy --redefine-syms="$work/renames" "$in" "$out"

# What the loader may still take from the host.
nm -u "$out" | awk '{ print $2 }' | grep -v -E \
	'^(__asan_|__ubsan_|__sanitizer_|__lsan_|__sancov_|__start___sancov_|__stop___sancov_|host_os_|_GLOBAL_OFFSET_TABLE_$|__dso_handle$|__cxa_pure_virtual$|__cxa_atexit$|_ZSt7nothrow$|uncompress$|inflate|ZSTD_|crc32$|adler32$|zError$)' \
	> "$work/foreign" || true
if [ -s "$work/foreign" ]; then
	echo "host-rename: the loader uses host symbols it must not use:" >&2
	sed 's/^/  /' "$work/foreign" >&2
	exit 1
fi
