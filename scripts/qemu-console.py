"""Passes QEMU's terminal output through to the user and ends QEMU when the
firmware moves on past the loader.

usage: qemu-console.py PIDFILE STOPPED_MARKER  (QEMU's stdout on stdin)

OVMF logs "BdsDxe: loading Boot#### ..." for every boot option it tries.
The first is the disk with the loader; a second one means the loader
returned and the firmware is about to draw its setup screen. Then nothing
more is shown, the marker file is created and QEMU gets SIGTERM.

Until the loader's first line, screen clears and cursor homes are dropped:
the firmware sends them at start, which would wipe or overwrite what was
printed before QEMU.
"""

import os
import select
import signal
import sys

BOOT_OPTION = b"BdsDxe: loading Boot"
LOADER_STARTED = b"Welcome to the Quelt boot loader!"
# Screen clears and cursor homes, dropped until the loader starts.
SCREEN_RESETS = (b"\x1b[2J", b"\x1b[01;01H")
# A partial marker is held back this long at most before it is shown.
HOLD_SECONDS = 0.1


def stop_qemu(pidfile, marker):
    open(marker, "w").close()
    try:
        with open(pidfile) as file:
            os.kill(int(file.read().strip()), signal.SIGTERM)
    except (OSError, ValueError):
        pass


def write(data):
    while data:
        written = os.write(1, data)
        data = data[written:]


def without_resets(data):
    for reset in SCREEN_RESETS:
        data = data.replace(reset, b"")
    return data


def held_back(data, markers):
    """Length of the longest end of data that may begin a marker."""
    longest = 0
    for marker in markers:
        for length in range(min(len(marker) - 1, len(data)), longest, -1):
            if data.endswith(marker[:length]):
                longest = length
                break
    return longest


def main():
    pidfile, marker = sys.argv[1], sys.argv[2]
    boot_options = 0
    loader_started = False
    # QEMU writes the serial line a few bytes at a time: the end of what
    # was read waits here while it may be the start of a marker.
    pending = b""
    while True:
        if pending:
            readable, _, _ = select.select([0], [], [], HOLD_SECONDS)
            if not readable:
                write(pending)
                pending = b""
                continue
        chunk = os.read(0, 4096)
        if not chunk:
            write(pending)
            return
        data = pending + chunk

        markers = [BOOT_OPTION]
        if not loader_started:
            found = data.find(LOADER_STARTED)
            if found >= 0:
                loader_started = True
                data = without_resets(data[:found]) + data[found:]
            else:
                data = without_resets(data)
                markers += [LOADER_STARTED, *SCREEN_RESETS]
        emit = len(data) - held_back(data, markers)
        pending = data[emit:]
        shown = data[:emit]

        search = 0
        while True:
            found = shown.find(BOOT_OPTION, search)
            if found < 0:
                break
            boot_options += 1
            if boot_options == 2:
                write(shown[:found])
                stop_qemu(pidfile, marker)
                # QEMU may still write while it ends: drop it.
                while os.read(0, 4096):
                    pass
                return
            search = found + len(BOOT_OPTION)
        write(shown)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
