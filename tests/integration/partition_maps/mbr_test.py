"""PC partition tables made by sfdisk: bootfs --json parts must agree with
sfdisk --json and sfdisk --dump on every partition's offset and size, with
the loader's type names; entries that run off the disk or overlap are cut
or dropped the way the loader's validation does; an extended chain that
loops or runs too long ends where it breaks and keeps what it read, and a
0xEE entry hides the map only from a disk with a GPT."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))

from partition_tools import (INTEL_TYPE_NAMES, YEO_TYPE,  # noqa: E402
                             bootfs_parts, children_of,
                             sfdisk_dump_partitions, sfdisk_partitions)
from quelt_fixtures import (TemporaryImages, bootfs_json, main,  # noqa: E402
                            make_blank_image, make_random_image, read_at,
                            run_bootfs, run_tool, sfdisk, sgdisk, write_at)

MiB = 1024 * 1024
SECTOR = 512
MKYFS = os.path.join(os.environ.get("QUELT_BIN_DIR", "build/bin"), "mkyfs")


def descriptor(image, table_sector, slot):
    """(type, start, size) of one descriptor of a table sector."""
    data = read_at(image, table_sector * SECTOR + 446 + 16 * slot, 16)
    return data[4], struct.unpack_from("<I", data, 8)[0], \
        struct.unpack_from("<I", data, 12)[0]


def write_descriptor(image, table_sector, slot, type, start, size):
    entry = bytes(4) + bytes([type]) + bytes(3) + struct.pack("<II", start,
                                                              size)
    write_at(image, table_sector * SECTOR + 446 + 16 * slot, entry)
    write_at(image, table_sector * SECTOR + 510, b"\x55\xaa")


def extended_records(image, extended_start):
    """The sectors of the chain of extended boot records, in order."""
    records = [extended_start]
    while True:
        link = [descriptor(image, records[-1], slot) for slot in range(4)]
        link = [entry for entry in link if entry[0] in (0x05, 0x0F, 0x85)
                and entry[2] != 0]
        if not link:
            return records
        records.append(extended_start + link[0][1])


class MbrTest(TemporaryImages):
    def make_disk(self, script, name="mbr.img", size=16 * MiB):
        image = make_blank_image(self.path(name), size)
        prefix = os.path.basename(image)
        lines = ["label: dos"]
        for number, fields in script:
            lines.append("%s%d : %s" % (prefix, number, fields))
        sfdisk(image, "\n".join(lines) + "\n")
        return image

    def make_extended_disk(self):
        return self.make_disk([
            (1, "start=2048, size=4096, type=c, bootable"),
            (2, "start=6144, size=18432, type=5"),
            (3, "start=24576, size=4096, type=99"),
            (5, "start=8192, size=4096, type=83"),
            (6, "size=2048, type=82"),
            (7, "size=2048, type=eb"),
            (8, "size=1024, type=7"),
        ])

    def assertChildren(self, parts, parent, expected):
        """expected: sfdisk entries in the loader's order."""
        children = children_of(parts, parent)
        self.assertEqual(len(children), len(expected), parts)
        for index, (child, entry) in enumerate(zip(children, expected)):
            with self.subTest(parent=parent, partition=entry["number"]):
                # Numbered as sfdisk numbers them, logical ones on the disk.
                self.assertEqual(child["id"], "0.%d" % entry["number"])
                self.assertEqual(child["number"], entry["number"])
                self.assertEqual(child["offset"], entry["offset"])
                self.assertEqual(child["size"], entry["size"])
                self.assertEqual(child["type"], INTEL_TYPE_NAMES[entry["type"]])
                self.assertIsNone(child["name"])
                if "block_size" in child:
                    self.assertEqual(child["block_size"], SECTOR)

    def test_primaries_match_sfdisk(self):
        image = self.make_disk([
            (1, "start=2048, size=8192, type=83"),
            (2, "start=10240, size=4096, type=c, bootable"),
            (4, "start=16384, size=8192, type=7"),
        ])
        expected = sfdisk_partitions(image)
        self.assertEqual([entry["bootable"] for entry in expected],
                         [False, True, False])
        self.assertEqual([(e["number"], e["offset"], e["size"], e["type"])
                          for e in sfdisk_dump_partitions(image)],
                         [(e["number"], e["offset"], e["size"], e["type"])
                          for e in expected])
        parts = bootfs_parts(self, image)
        self.assertEqual(parts[0]["content_type"], "Intel Partition Map")
        self.assertChildren(parts, "0", expected)

    def test_extended_chain_matches_sfdisk(self):
        image = self.make_extended_disk()
        entries = sfdisk_partitions(image)
        primaries = [entry for entry in entries if entry["number"] <= 4]
        logicals = [entry for entry in entries if entry["number"] >= 5]
        self.assertEqual(len(logicals), 4)

        parts = bootfs_parts(self, image)
        self.assertChildren(parts, "0", primaries)
        extended = children_of(parts, "0")[1]
        self.assertEqual(extended["content_type"], "Intel Extended Partition")
        self.assertChildren(parts, "0.2", logicals)

    def test_entries_off_the_disk(self):
        image = self.make_extended_disk()
        # The extended partition now runs off the end (but every logical
        # partition stays inside), and primary 3 starts beyond it.
        end = 24000 * SECTOR
        os.truncate(image, end)
        dumped = sfdisk_dump_partitions(image)
        self.assertEqual([entry["number"] for entry in dumped],
                         [1, 2, 3, 5, 6, 7, 8])

        primaries = [dict(entry, size=min(entry["size"],
                                          end - entry["offset"]))
                     for entry in dumped
                     if entry["number"] <= 4 and entry["offset"] < end]
        self.assertEqual(len(primaries), 2)
        logicals = [entry for entry in dumped if entry["number"] >= 5]
        parts = bootfs_parts(self, image)
        self.assertChildren(parts, "0", primaries)
        self.assertEqual(children_of(parts, "0")[1]["size"],
                         end - 6144 * SECTOR)
        self.assertChildren(parts, "0.2", logicals)

    def test_chain_off_the_disk_is_refused(self):
        image = self.make_extended_disk()
        records = extended_records(image, 6144)
        logical = [entry for entry in sfdisk_dump_partitions(image)
                   if entry["number"] == 6][0]
        # A logical partition whose record stays on the disk while the
        # partition does not; a link to a record beyond the end.
        self.assertLess(records[1] * SECTOR, logical["offset"])
        for what, end in (("logical partition", logical["offset"]),
                          ("link", records[3] * SECTOR)):
            with self.subTest(beyond=what):
                image = self.make_extended_disk()
                os.truncate(image, end)
                self.assertFailsCleanly(bootfs_json([image], "parts"))

    def test_overlapping_primaries(self):
        image = self.make_disk([
            (1, "start=2048, size=4096, type=83"),
            (2, "start=6144, size=4096, type=c"),
            (3, "start=10240, size=4096, type=7"),
            (4, "start=14336, size=2048, type=eb"),
        ])
        # 2 now starts inside 1, and 4 where 3 does.
        write_descriptor(image, 0, 1, 0x0C, 4096, 4096)
        write_descriptor(image, 0, 3, 0xEB, 10240, 2048)
        dumped = sfdisk_dump_partitions(image)
        self.assertEqual([entry["offset"] // SECTOR for entry in dumped],
                         [2048, 4096, 10240, 10240])

        children = children_of(bootfs_parts(self, image), "0")
        self.assertEqual(len(children), 3, children)
        # 1 is cut where 2 starts; of 3 and 4 only one stays.
        self.assertEqual((children[0]["offset"], children[0]["size"]),
                         (2048 * SECTOR, 2048 * SECTOR))
        self.assertEqual((children[1]["offset"], children[1]["size"]),
                         (4096 * SECTOR, 4096 * SECTOR))
        self.assertEqual(children[2]["offset"], 10240 * SECTOR)
        survivor = [entry for entry in dumped[2:]
                    if INTEL_TYPE_NAMES[entry["type"]] == children[2]["type"]]
        self.assertEqual(len(survivor), 1)
        self.assertEqual(children[2]["size"], survivor[0]["size"])

    def test_table_inside_a_partition_is_refused(self):
        image = self.make_extended_disk()
        # Primary 3 is moved over the extended partition's first record.
        write_descriptor(image, 0, 2, 0x83, 6144 - 1024, 4096)
        self.assertFailsCleanly(bootfs_json([image], "parts"))

    def add_boot_volume(self, image, start, sectors):
        """A YFS volume with a system directory in sectors [start, +sectors)
        of the image; returns its byte offset."""
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "system"), exist_ok=True)
        run_tool(MKYFS, "--name", "Quelt", "--offset", str(start * SECTOR),
                 "--size", str(sectors * SECTOR), image, tree)
        return start * SECTOR

    def assertBootsFrom(self, image, offset):
        result = bootfs_json([image], "probe")
        self.assertNoCrash(result)
        self.assertEqual(result.returncode, 0, repr(result))
        boot = result.json()["boot_volume"]
        self.assertEqual(boot["name"], "Quelt")
        self.assertEqual(boot["offset"], offset)

    def test_looped_chain_ends_where_it_loops(self):
        for target in ("first", "itself"):
            with self.subTest(target=target):
                image = self.make_extended_disk()
                offset = self.add_boot_volume(image, 2048, 4096)
                records = extended_records(image, 6144)
                self.assertEqual(len(records), 4)
                last = records[-1]
                back = records[0] if target == "first" else last
                write_descriptor(image, last, 1, 0x05, back - 6144, 2048)
                result = run_bootfs("--json", "-d", image, "parts",
                                    env_log=True, timeout=30)
                self.assertNoCrash(result)
                self.assertEqual(result.returncode, 0, repr(result))
                self.assertIn("chain loops back", result.error_text)
                # Every record up to the loop still gives its partition.
                parts = result.json()
                self.assertEqual(len(children_of(parts, "0")), 3)
                self.assertEqual(len(children_of(parts, "0.2")), 4)
                self.assertBootsFrom(image, offset)

    def test_overlong_chain_ends_after_128_records(self):
        image = self.make_disk([(1, "start=2048, size=16384, type=5"),
                                (2, "start=20480, size=8192, type=eb")])
        offset = self.add_boot_volume(image, 20480, 8192)
        # 130 records of one logical sector each, two sectors apart.
        for index in range(130):
            record = 2048 + 2 * index
            write_descriptor(image, record, 0, 0x83, 1, 1)
            if index < 129:
                write_descriptor(image, record, 1, 0x05, 2 * (index + 1), 2)
        result = run_bootfs("--json", "-d", image, "parts", env_log=True,
                            timeout=30)
        self.assertNoCrash(result)
        self.assertEqual(result.returncode, 0, repr(result))
        self.assertIn("chain longer than 128 records", result.error_text)
        logicals = children_of(result.json(), "0.1")
        self.assertEqual(len(logicals), 128)
        self.assertEqual([part["id"] for part in logicals],
                         ["0.%d" % (5 + index) for index in range(128)])
        self.assertEqual([part["offset"] for part in logicals],
                         [(2049 + 2 * index) * SECTOR for index in range(128)])
        self.assertBootsFrom(image, offset)

    def test_protective_type_without_a_gpt_is_an_ordinary_entry(self):
        # No GPT header anywhere: the 0xEE entry does not hide the map.
        image = self.make_disk([(1, "start=1, size=2047, type=ee"),
                                (2, "start=2048, size=8192, type=83, "
                                    "bootable")])
        offset = self.add_boot_volume(image, 2048, 8192)
        parts = bootfs_parts(self, image)
        self.assertEqual(parts[0]["content_type"], "Intel Partition Map")
        self.assertEqual([part["type"] for part in children_of(parts, "0")],
                         ["GPT", "Linux native"])
        self.assertBootsFrom(image, offset)

        # A disk-wide 0xEE entry alone is a map with that one entry.
        image = self.make_disk([(1, "start=1, size=32767, type=ee")],
                               name="protective.img")
        parts = bootfs_parts(self, image)
        self.assertEqual(parts[0]["content_type"], "Intel Partition Map")
        self.assertEqual([part["type"] for part in children_of(parts, "0")],
                         ["GPT"])

    def test_protective_mbr_of_a_damaged_gpt_is_left_to_it(self):
        # The primary GPT header is gone; the backup still describes the
        # disk, so the MBR in front of it is only its protective one.
        image = make_blank_image(self.path("gpt.img"), 16 * MiB)
        sgdisk(image, "-n", "1:2048:+8M", "-t", "1:" + YEO_TYPE,
               "-c", "1:Quelt")
        write_at(image, SECTOR, bytes(SECTOR))
        parts = bootfs_parts(self, image)
        self.assertEqual(parts[0]["content_type"], "GUID Partition Map")
        self.assertEqual([(part["offset"], part["size"])
                          for part in children_of(parts, "0")],
                         [(2048 * SECTOR, 8 * MiB)])

    def test_broken_images_fail_cleanly(self):
        source = self.make_extended_disk()
        data = read_at(source, 0, 16 * MiB)
        broken = {
            "zero-filled": bytes(MiB),
            "random": None,
            "truncated to 300 bytes": data[:300],
            "truncated to the MBR": data[:512],
        }
        for what, content in broken.items():
            with self.subTest(image=what):
                image = self.path("broken.img")
                if content is None:
                    make_random_image(image, 256 * 1024, 11)
                else:
                    with open(image, "wb") as output:
                        output.write(content)
                for command in (["parts"], ["--json", "parts"]):
                    result = run_bootfs(*command[:-1], "-d", image,
                                        command[-1])
                    self.assertFailsCleanly(result)


if __name__ == "__main__":
    main()
