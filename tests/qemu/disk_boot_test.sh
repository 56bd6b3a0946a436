#!/bin/sh
# Boots the EFI image on OVMF with an unusual disk set-up and waits until
# the loader has loaded the kernel from the boot volume and reached the
# hand-off. QEMU is stopped as soon as that is seen; the test fails when
# QEMU ends first, the kernel load fails, or the time runs out.
#
# usage: disk_boot_test.sh EFI_IMAGE WORK_DIR TIMEOUT_SECONDS CASE
# CASE:
#   second-disk    the first disk holds only the ESP, the boot volume is on
#                  a second disk
#   sector-4096    one disk with 4096-byte logical sectors holding the ESP
#                  and the boot volume
#   failing-disk   a disk whose reads fail in places (blkdebug), scanned
#                  before the disk holding the boot volume
# Exits 77 (skipped) when a needed tool or the firmware is missing.
set -u

efi_image=$1
work=$2
timeout=$3
case=$4

top=$(cd "$(dirname "$0")/../.." && pwd)
ovmf_code=${QUELT_OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
ovmf_vars=${QUELT_OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}
images=$(dirname "$efi_image")/../tests/kernel
mkyfs=$(dirname "$efi_image")/../bin/mkyfs

# The line the loader logs right before it hands over to the kernel.
verdict="maximum boot loader heap usage"
yfs_type=59465331-3BA3-10F1-802A-5175656C7421

for tool in qemu-system-x86_64 sgdisk fdisk mkfs.fat mmd mcopy; do
	if ! command -v "$tool" > /dev/null 2>&1; then
		echo "skipped: $tool is not installed"
		exit 77
	fi
done
for file in "$ovmf_code" "$ovmf_vars"; do
	if [ ! -f "$file" ]; then
		echo "skipped: firmware file $file not found"
		exit 77
	fi
done
for file in "$efi_image" "$mkyfs" "$images/kernel_x86_64"; do
	if [ ! -f "$file" ]; then
		echo "FAIL: $file not found (build first)"
		exit 1
	fi
done

rm -rf "$work"
mkdir -p "$work"
serial=$work/serial.log
: > "$serial"
export MTOOLS_SKIP_CHECK=1

# The boot volume's tree: the test kernel, its modules, a settings file.
tree=$work/tree
mkdir -p "$tree/system/add-ons/kernel/boot" \
	"$tree/home/config/settings/kernel/drivers"
cp "$images/kernel_x86_64" "$tree/system/kernel_x86_64"
for module in "$images"/boot_module_?; do
	[ -f "$module" ] && cp "$module" "$tree/system/add-ons/kernel/boot/"
done
printf 'load_symbols true\n' \
	> "$tree/home/config/settings/kernel/drivers/kernel"

# make_esp IMAGE SIZE_KIB SECTOR_SIZE: a FAT32 ESP holding the loader.
# FAT32 needs 65,525 clusters for mtools; one sector per cluster.
make_esp() {
	mkfs.fat -F 32 -S "$3" -s 1 -n QUELT-ESP -C "$1" "$2" > /dev/null 2>&1 \
		|| return 1
	mmd -i "$1" ::/EFI ::/EFI/BOOT && \
		mcopy -i "$1" "$efi_image" ::/EFI/BOOT/BOOTX64.EFI
}

# put_at DISK IMAGE OFFSET_BYTES
put_at() {
	dd if="$2" of="$1" bs=4096 seek=$(($3 / 4096)) conv=notrunc status=none
}

# esp_disk DISK: 512-byte sectors, only an ESP.
esp_disk() {
	truncate -s 80M "$1"
	sgdisk --clear --new=1:2048:+131072 --typecode=1:ef00 "$1" > /dev/null \
		|| return 1
	make_esp "$work/esp.img" 65536 512 && put_at "$1" "$work/esp.img" 1048576
}

# yfs_disk DISK: 512-byte sectors, only the boot volume from 1 MiB.
yfs_disk() {
	truncate -s 32M "$1"
	sgdisk --clear --new=1:2048:+40960 --typecode=1:$yfs_type "$1" \
		> /dev/null || return 1
	"$mkyfs" --name Quelt --offset 1048576 --size $((40960 * 512)) "$1" \
		"$tree" > /dev/null
}

# disk_4096 DISK: 4096-byte sectors; the ESP from sector 256 (1 MiB), the
# boot volume behind it.
disk_4096() {
	truncate -s 400M "$1"
	printf 'g\nn\n1\n256\n+300M\nt\n1\n1\nn\n2\n\n+40M\nt\n2\n%s\nw\n' \
		"$yfs_type" | fdisk -b 4096 "$1" > /dev/null 2>&1 || return 1
	make_esp "$work/esp.img" $((300 * 1024)) 4096 || return 1
	put_at "$1" "$work/esp.img" 1048576
	"$mkyfs" --name Quelt --offset $(((256 + 76800) * 4096)) \
		--size $((40 * 1024 * 1024)) "$1" "$tree" > /dev/null
}

# OVMF connects only the disks that have a boot index when any has one:
# each disk gets one, the boot disk the first.
drive() {
	echo "-drive if=none,id=$1,format=raw,file=$2"
}

case $case in
	second-disk)
		esp_disk "$work/boot.img" && yfs_disk "$work/system.img" || exit 1
		disks="$(drive boot "$work/boot.img")
			-device virtio-blk-pci,drive=boot,bootindex=0
			$(drive system "$work/system.img")
			-device virtio-blk-pci,drive=system,bootindex=1"
		;;
	sector-4096)
		disk_4096 "$work/boot.img" || exit 1
		disks="$(drive boot "$work/boot.img")
			-device virtio-blk-pci,drive=boot,bootindex=0,logical_block_size=4096,physical_block_size=4096"
		;;
	failing-disk)
		# Disks are scanned in the order of their boot indexes: the ESP
		# disk without a boot volume, then a disk holding a complete boot
		# volume whose superblock and some data cannot be read, then the
		# disk the loader must end up booting from.
		esp_disk "$work/boot.img" && yfs_disk "$work/bad.img" \
			&& yfs_disk "$work/system.img" || exit 1
		rules=$work/blkdebug.conf
		: > "$rules"
		for sector in 2048 2049 2050 2051 2052 2053 2054 2055 20000; do
			printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\n' \
				>> "$rules"
			printf 'sector = "%s"\n\n' "$sector" >> "$rules"
		done
		disks="$(drive boot "$work/boot.img")
			-device virtio-blk-pci,drive=boot,bootindex=0
			-drive if=none,id=bad,format=raw,file=blkdebug:$rules:$work/bad.img
			-device virtio-blk-pci,drive=bad,bootindex=1
			$(drive system "$work/system.img")
			-device virtio-blk-pci,drive=system,bootindex=2"
		;;
	*)
		echo "FAIL: unknown case $case"
		exit 2
		;;
esac

cp "$ovmf_vars" "$work/vars.fd"
# KVM does not work on these machines: TCG only.
# shellcheck disable=SC2086
qemu-system-x86_64 -machine q35 -accel tcg -m 512M -nodefaults \
	-display none \
	-drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
	-drive if=pflash,format=raw,unit=1,file="$work/vars.fd" \
	$disks \
	-serial file:"$serial" \
	-device isa-debug-exit,iobase=0xf4,iosize=0x04 \
	-no-reboot > "$work/qemu.log" 2>&1 &
qemu=$!

stop_qemu() {
	kill "$qemu" 2> /dev/null
	wait "$qemu" 2> /dev/null
}

show_log() {
	echo "--- serial log (last 40 lines) ---"
	tr -d '\033' < "$serial" | tail -n 40
	echo "--- qemu ---"
	cat "$work/qemu.log"
}

# Checks what the case must show besides the verdict.
check_case() {
	if grep -q -e "loading kernel failed" -e "relocating kernel failed" \
			"$serial"; then
		echo "FAIL: the kernel did not load"
		return 1
	fi
	if ! grep -q -F "load kernel kernel_x86_64..." "$serial"; then
		echo "FAIL: no kernel was loaded from the boot volume"
		return 1
	fi
	if [ "$case" = failing-disk ] \
		&& ! grep -q -F "ReadAt: blockIo error reading from device!" \
			"$serial"; then
		echo "FAIL: the failing disk was never read"
		return 1
	fi
	return 0
}

start=$(date +%s)
while :; do
	if grep -q -F -- "$verdict" "$serial"; then
		stop_qemu
		if ! check_case; then
			show_log
			exit 1
		fi
		echo "$case: kernel loaded after $(( $(date +%s) - start )) s"
		exit 0
	fi
	if ! kill -0 "$qemu" 2> /dev/null; then
		wait "$qemu"
		echo "FAIL: QEMU ended with status $? before \"$verdict\""
		show_log
		exit 1
	fi
	if [ $(( $(date +%s) - start )) -ge "$timeout" ]; then
		stop_qemu
		echo "FAIL: no \"$verdict\" within $timeout s"
		show_log
		exit 1
	fi
	sleep 0.2
done
