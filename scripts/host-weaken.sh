#!/bin/sh
# Copies the host loader object with every definition made weak.
set -eu
nm -g --defined-only "$1" | awk '{ print $3 }' > "$2.syms"
objcopy --weaken-symbols="$2.syms" "$1" "$2"
rm -f "$2.syms"
