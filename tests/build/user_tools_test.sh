#!/bin/sh
# The tools in build/bin are the users' builds: optimized, without the
# sanitizers of the test builds in build/tests/bin, and each tells its
# version, the git description of the tree it was built from.
# usage: user_tools_test.sh SOURCE_DIR BUILD_DIR TOOL...
# Environment: QUELT_SANITIZE (ON or OFF, as the build was configured).
set -u
source=$1 build=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }

# Edits since the build may add or drop "-dirty": the rest must match.
expected=$(git -C "$source" describe --always --tags 2> /dev/null) \
	|| expected=unknown
for tool in "$@"; do
	for dir in "$build/bin" "$build/tests/bin"; do
		[ -x "$dir/$tool" ] || fail "$dir/$tool was not built"
		line=$("$dir/$tool" --version) || fail "$dir/$tool --version failed"
		[ "${line%-dirty}" = "$tool (Quelt boot loader) $expected" ] \
			|| fail "$dir/$tool --version says \"$line\", not $expected"
	done
	readelf -d "$build/bin/$tool" | grep -q "NEEDED.*lib[a-z]*san" \
		&& fail "build/bin/$tool links a sanitizer runtime"
	if [ "${QUELT_SANITIZE:-ON}" = ON ]; then
		readelf -d "$build/tests/bin/$tool" | grep -q "NEEDED.*libasan" \
			|| fail "build/tests/bin/$tool is not the sanitized build"
	fi
done
echo PASS
