#!/bin/sh
# Renames, in the combined host loader object, every global symbol that the
# host C/C++ runtime also defines to quelt_<name>, and refuses an object that
# calls into the host other than through the allowed interfaces.
set -eu
in=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runtime_libs=""
for lib in libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1; do
	path=$(/sbin/ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ { print $NF; exit }')
	[ -n "$path" ] && runtime_libs="$runtime_libs $path"
done

nm -D --defined-only $runtime_libs 2>/dev/null | awk 'NF >= 3 { print $3 }' \
	| sed 's/@.*//' | sort -u > "$work/host"
# Names the runtime does not export dynamically but a host program has.
printf '%s\n' main errno environ _start > "$work/extra"
sort -u "$work/host" "$work/extra" > "$work/host_all"

nm -g --defined-only "$in" | awk '{ print $3 }' | sort -u > "$work/defined"
comm -12 "$work/defined" "$work/host_all" | awk '{ print $1 " quelt_" $1 }' \
	> "$work/renames"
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
