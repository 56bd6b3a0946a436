#!/usr/bin/python3
"""Holds keys while the firmware starts the loader on the demo disk, as a
user does, and checks the boot options the loader read from them. The keys
are typed through QEMU's monitor from the moment the firmware loads the
loader until the loader reports what it saw; QEMU is stopped right after.

usage: boot_key_test.py EFI_IMAGE WORK_DIR TIMEOUT_SECONDS KEYS OPTIONS
  KEYS     QEMU key names (spc, esc, a, ...) typed in this order, again and
           again, separated by commas; or "none"
  OPTIONS  the boot options the loader must report, e.g. 0x1
Exits 77 (skipped) when QEMU or the firmware is missing."""

import os
import shutil
import socket
import subprocess
import sys
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OVMF_CODE = os.environ.get("QUELT_OVMF_CODE",
                           "/usr/share/OVMF/OVMF_CODE_4M.fd")
OVMF_VARS = os.environ.get("QUELT_OVMF_VARS",
                           "/usr/share/OVMF/OVMF_VARS_4M.fd")
REPORT = b"boot options from the keys held at start: "
# Printed before the firmware reads the loader from the disk; keys typed
# from then on wait in the keyboard's buffer for the loader.
LOADING = b"BdsDxe: loading Boot"


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


def fail(reason, serial):
    print("FAIL: " + reason)
    print("--- serial log (last 30 lines) ---")
    text = open(serial, "rb").read().replace(b"\033", b"")
    print(b"\n".join(text.splitlines()[-30:]).decode(errors="replace"))
    sys.exit(1)


def connect(path, deadline):
    while time.time() < deadline:
        try:
            monitor = socket.socket(socket.AF_UNIX)
            monitor.connect(path)
            return monitor
        except OSError:
            time.sleep(0.05)
    return None


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    efi_image, work, timeout, keys, expected = sys.argv[1:]
    keys = [] if keys == "none" else keys.split(",")
    if shutil.which("qemu-system-x86_64") is None:
        skip("qemu-system-x86_64 is not installed")
    for path in (OVMF_CODE, OVMF_VARS):
        if not os.path.isfile(path):
            skip("firmware file %s not found" % path)

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    disk = os.path.join(work, "disk.img")
    serial = os.path.join(work, "serial.log")
    monitor_path = os.path.join(work, "monitor.sock")
    vars_copy = os.path.join(work, "vars.fd")
    subprocess.run([os.path.join(TOP, "scripts", "make-demo-disk.sh"), "-e",
                    efi_image, disk], check=True, stdout=subprocess.DEVNULL)
    shutil.copy(OVMF_VARS, vars_copy)
    open(serial, "wb").close()

    # The PS/2 keyboard of the machine carries the keys; TCG only.
    qemu = subprocess.Popen([
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg",
        "-m", "512M", "-nodefaults", "-display", "none",
        "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + OVMF_CODE,
        "-drive", "if=pflash,format=raw,unit=1,file=" + vars_copy,
        "-drive", "if=virtio,format=raw,file=" + disk,
        "-serial", "file:" + serial,
        "-monitor", "unix:%s,server,nowait" % monitor_path,
        "-no-reboot"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + float(timeout)
        monitor = connect(monitor_path, deadline)
        if monitor is None:
            fail("no QEMU monitor", serial)
        typed = 0
        while time.time() < deadline and qemu.poll() is None:
            text = open(serial, "rb").read()
            start = text.find(REPORT)
            if start >= 0 and b"\n" in text[start:]:
                line = text[start:].splitlines()[0].decode(errors="replace")
                found = line[len(REPORT):].strip()
                if found != expected:
                    fail("the loader read boot options %s, not %s (%d keys "
                         "typed)" % (found, expected, typed), serial)
                print("%s: boot options %s after %d keys"
                      % (",".join(keys) or "none", found, typed))
                return 0
            if keys and LOADING in text:
                key = keys[typed % len(keys)]
                monitor.sendall(b"sendkey %s\n" % key.encode())
                typed += 1
            time.sleep(0.03)
        fail("no boot options reported within %s s" % timeout, serial)
    finally:
        qemu.kill()
        qemu.wait()


if __name__ == "__main__":
    sys.exit(main())
