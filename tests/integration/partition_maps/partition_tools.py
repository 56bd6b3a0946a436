"""What sgdisk, sfdisk and bootfs say about the partitions of an image, in
one shape for comparing them: dictionaries with the byte offset and size,
the name and the type of each partition."""

import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "lib"))

from quelt_fixtures import bootfs_json, run_tool  # noqa: E402

# Partition type GUIDs the tests use, with the names the loader gives them.
GPT_TYPE_NAMES = {
    "C12A7328-F81F-11D2-BA4B-00A0C93EC93B": "EFI system data",
    "0FC63DAF-8483-4772-8E79-3D69D8477DE4": "Linux data",
    "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F": "Linux swap",
    "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7": "Windows data",
    "59465331-3BA3-10F1-802A-5175656C7421": "Yeo File System",
    "21686148-6449-6E6F-744E-656564454649": "BIOS boot data",
}
YEO_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"
# A type GUID the loader has no name for.
UNKNOWN_TYPE = "3E1A7B5C-0D2F-4C6B-9A8E-7F6D5C4B3A21"

# Intel type bytes the tests use, with the loader's names.
INTEL_TYPE_NAMES = {
    0x05: "Intel Extended Partition",
    0x0C: "FAT 32-bit, LBA-mapped",
    0x07: "Windows NT, OS/2 IFS, Advanced Unix",
    0x82: "Linux swap",
    0x83: "Linux native",
    0xEB: "Yeo File System",
    0x99: "Unrecognized Type 0x99",
}


def sgdisk_sector_size(device):
    text = run_tool("sgdisk", "-p", device)
    match = re.search(r"Sector size \(logical(?:/physical)?\): (\d+)", text)
    return int(match.group(1))


def sgdisk_numbers(device):
    """The partition numbers that `sgdisk -p` lists, in its order."""
    text = run_tool("sgdisk", "-p", device)
    table = text.split("Number  Start (sector)", 1)[1].splitlines()[1:]
    return [int(line.split()[0]) for line in table if line.strip()]


def sgdisk_partitions(device):
    """Every used entry by `sgdisk -i N`: offset, size, name, type GUID."""
    sector = sgdisk_sector_size(device)
    partitions = []
    for number in sgdisk_numbers(device):
        text = run_tool("sgdisk", "-i", str(number), device)
        first = int(re.search(r"First sector: (\d+)", text).group(1))
        last = int(re.search(r"Last sector: (\d+)", text).group(1))
        guid = re.search(r"Partition GUID code: ([0-9A-F-]{36})",
                         text).group(1)
        name = re.search(r"Partition name: '(.*)'", text).group(1)
        partitions.append({"number": number, "offset": first * sector,
                           "size": (last - first + 1) * sector,
                           "name": name, "type_guid": guid})
    return partitions


def fdisk_gpt_partitions(image, sector_size):
    """`fdisk -l` of a GPT read with the given sector size: offsets, sizes
    and type GUIDs (fdisk leaves the names empty)."""
    text = run_tool("fdisk", "-b", str(sector_size), "-l", "-o",
                    "Device,Start,End,Type-UUID", image)
    partitions = []
    for match in re.finditer(r"^\S*?(\d+)\s+(\d+)\s+(\d+)\s+([0-9A-F-]{36})",
                             text, re.MULTILINE):
        first, last = int(match.group(2)), int(match.group(3))
        partitions.append({"number": int(match.group(1)),
                           "offset": first * sector_size,
                           "size": (last - first + 1) * sector_size,
                           "name": "", "type_guid": match.group(4)})
    return partitions


def sfdisk_partitions(image):
    """`sfdisk --json`: the table's entries in bytes, primaries (1-4) and
    logical partitions (5 and up) with their numbers and type bytes."""
    table = json.loads(run_tool("sfdisk", "--json", image))
    table = table["partitiontable"]
    sector = table["sectorsize"]
    partitions = []
    for entry in table["partitions"]:
        number = int(re.search(r"(\d+)$", entry["node"]).group(1))
        partitions.append({"number": number, "offset": entry["start"] * sector,
                           "size": entry["size"] * sector,
                           "type": int(entry["type"], 16),
                           "bootable": entry.get("bootable", False)})
    return partitions


def sfdisk_dump_partitions(image):
    """The same from `sfdisk --dump`, which prints the raw entries."""
    text = run_tool("sfdisk", "--dump", image)
    sector = int(re.search(r"sector-size: (\d+)", text).group(1))
    partitions = []
    for match in re.finditer(
            r"(\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+)", text):
        partitions.append({"number": int(match.group(1)),
                           "offset": int(match.group(2)) * sector,
                           "size": int(match.group(3)) * sector,
                           "type": int(match.group(4), 16)})
    return partitions


def bootfs_parts(test, image, sector_size=None):
    """bootfs --json parts on one image; asserts it succeeded."""
    result = bootfs_json([image], "parts", sector_size=sector_size)
    test.assertNoCrash(result)
    test.assertEqual(result.returncode, 0, repr(result))
    return result.json()


def children_of(parts, parent):
    return [part for part in parts if part["parent"] == parent]


