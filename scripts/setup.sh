#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -eu

packages="cmake g++ make binutils googletest libgtest-dev libgmock-dev
libbenchmark-dev zlib1g-dev libzstd-dev qemu-system-x86 ovmf gdisk fdisk
dosfstools mtools xxd jq dpkg-dev python3 sbsigntool"

missing=""
for package in $packages; do
	status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
	case "$status" in
	*" installed") ;;
	*) missing="$missing $package" ;;
	esac
done

[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -ne 0 ]; then
	SUDO=sudo
else
	SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
