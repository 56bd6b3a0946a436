#!/bin/sh
# The host renaming refuses a host runtime that defines a loader symbol
# missing from the list, naming the symbol, and a list naming a symbol the
# loader does not define.
# usage: host_rename_test.sh RENAME_SCRIPT NAMES RAW_OBJECT WORK_DIR
set -u
script=$1 names=$2 object=$3 work=$4
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

echo read_pos > "$work/extra"
HOST_RENAME_EXTRA_HOST_NAMES=$work/extra sh "$script" "$names" "$object" \
	"$work/out.o" 2> "$work/err" && fail "an unlisted host name was accepted"
grep -q "does not list: read_pos" "$work/err" \
	|| fail "message does not name the symbol: $(cat "$work/err")"

{ cat "$names"; echo no_such_loader_symbol; } > "$work/names"
sh "$script" "$work/names" "$object" "$work/out.o" 2> "$work/err" \
	&& fail "a stale list was accepted"
grep -q "not defined by the loader: no_such_loader_symbol" "$work/err" \
	|| fail "message does not name the stale entry: $(cat "$work/err")"

sh "$script" "$names" "$object" "$work/out.o" || fail "the real list failed"
nm "$work/out.o" | grep -q " T quelt_strlcpy$" \
	|| fail "strlcpy is not renamed whatever the host exports"
echo PASS
