"""bootfs on broken images: truncated, zero-filled, random, damaged and
hostile partition tables. It must end with 0 or with 1 and one line on
standard error, never crash, hang or trip a sanitizer."""

import random
import struct
import zlib

from quelt_fixtures import (TemporaryImages, main, make_blank_image,
                            make_random_image, read_at, run_bootfs, sgdisk,
                            write_at)

MiB = 1024 * 1024
# 0FC63DAF-8483-4772-8E79-3D69D8477DE4 as stored on disk.
LINUX_DATA_TYPE = bytes.fromhex("af3dc60f838472478e793d69d8477de4")
COMMANDS = (["parts"], ["volumes"], ["tree", "/", "--hash"], ["probe"])


def gpt_header_crc(header):
    return zlib.crc32(header[:16] + b"\0\0\0\0" + header[20:92])


class MalformedImagesTest(TemporaryImages):
    def check_all_commands(self, image, expect_failure=False):
        for command in COMMANDS:
            result = run_bootfs("-d", image, *command)
            self.assertNoCrash(result)
            self.assertIn(result.returncode, (0, 1), repr(result))
            if result.returncode == 1:
                self.assertFailsCleanly(result)
            if expect_failure and command[0] != "probe":
                self.assertEqual(result.returncode, 1, repr(result))

    def make_gpt(self, name="gpt.img", size=4 * MiB):
        image = make_blank_image(self.path(name), size)
        sgdisk(image, "-n", "1:2048:+1M", "-c", "1:one", "-n", "2:0:+1M")
        return image

    def test_zero_filled_and_empty(self):
        for size in (0, 1, 511, 512, 4096, MiB):
            with self.subTest(size=size):
                image = make_blank_image(self.path("zero.img"), size)
                self.check_all_commands(image, expect_failure=True)

    def test_random_images(self):
        for seed in range(6):
            with self.subTest(seed=seed):
                image = make_random_image(self.path("random.img"), 64 * 1024,
                                          seed)
                self.check_all_commands(image)

    def test_truncated_gpt(self):
        source = self.make_gpt()
        data = read_at(source, 0, 1 << 30)
        for size in (100, 512, 1024, 600, 17 * 1024, 34 * 512, 2 * MiB):
            with self.subTest(size=size):
                image = self.path("truncated.img")
                with open(image, "wb") as output:
                    output.write(data[:size])
                self.check_all_commands(image)

    def test_damaged_tables(self):
        source = self.make_gpt()
        data = bytearray(read_at(source, 0, 1 << 30))
        generator = random.Random(7)
        for round in range(12):
            damaged = bytearray(data)
            for _ in range(8):
                # Hit the MBR, the primary header and the entry array.
                position = generator.randrange(0, 34 * 512)
                damaged[position] = generator.getrandbits(8)
            image = self.path("damaged.img")
            with open(image, "wb") as output:
                output.write(damaged)
            with self.subTest(round=round):
                self.check_all_commands(image)

    def test_hostile_gpt_headers_with_valid_crcs(self):
        # (field offset, struct format, value) written into both headers.
        cases = [
            (80, "<I", 0xFFFFFFFF),        # entry count
            (84, "<I", 0),                 # entry size
            (84, "<I", 8),
            (84, "<I", 0x80000000),
            (72, "<Q", 0xFFFFFFFFFFFFFFF0),  # entries block
            (80, "<I", 0x10000000),
        ]
        source = self.make_gpt()
        data = read_at(source, 0, 1 << 30)
        size = len(data)
        for offset, form, value in cases:
            image = self.path("hostile.img")
            with open(image, "wb") as output:
                output.write(data)
            for header_position in (512, size - 512):
                header = bytearray(read_at(image, header_position, 92))
                struct.pack_into(form, header, offset, value)
                struct.pack_into("<I", header, 16, gpt_header_crc(header))
                write_at(image, header_position, bytes(header))
            with self.subTest(offset=offset, value=value):
                self.check_all_commands(image)

    def test_deeply_nested_partition_maps(self):
        # Every partition holds a GPT whose one partition covers the rest of
        # it: maps nest as deep as the disk allows.
        sectors = 400
        image = make_blank_image(self.path("nested.img"), sectors * 512)
        start, count = 0, sectors
        while count > 8:
            last = count - 1
            entry = (LINUX_DATA_TYPE + bytes(range(16))
                     + struct.pack("<QQQ", 3, last - 1, 0) + b"\0" * 72)
            header = bytearray(struct.pack(
                "<8sIIIIQQQQ16sQIII", b"EFI PART", 0x10000, 92, 0, 0, 1, last,
                3, last - 1, bytes(16), 2, 1, 128, zlib.crc32(entry)))
            struct.pack_into("<I", header, 16, gpt_header_crc(header))
            write_at(image, (start + 1) * 512, bytes(header))
            write_at(image, (start + 2) * 512, entry)
            start, count = start + 3, last - 3
        result = run_bootfs("--json", "-d", image, "parts")
        self.assertNoCrash(result)
        self.assertEqual(result.returncode, 0, repr(result))
        depths = [p["id"].count(".") for p in result.json()]
        # Maps are looked for down to depth 7; their children at depth 8
        # stay plain partitions although they hold a map.
        self.assertEqual(max(depths), 8)
        result = run_bootfs("-d", image, "parts", env_log=True)
        self.assertIn(b"nested too deep", result.stderr)

    def test_extended_partition_loop(self):
        image = make_blank_image(self.path("loop.img"), 4 * MiB)
        # Primary 1: an extended partition at sector 2048 whose EBR links
        # back to itself.
        entry = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x05, b"\0\0\0", 2048,
                            4096)
        write_at(image, 446, entry)
        write_at(image, 510, b"\x55\xaa")
        logical = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x83, b"\0\0\0", 1,
                              100)
        link = struct.pack("<B3sB3sII", 0, b"\0\0\0", 0x05, b"\0\0\0", 0,
                           4096)
        write_at(image, 2048 * 512 + 446, logical + link)
        write_at(image, 2048 * 512 + 510, b"\x55\xaa")
        self.check_all_commands(image)


if __name__ == "__main__":
    main()
