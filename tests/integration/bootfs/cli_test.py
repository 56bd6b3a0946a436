"""bootfs as a user meets it: usage, exit codes, messages, parts and probe
on images made by sgdisk, sfdisk and fdisk."""

import os

from quelt_fixtures import (TemporaryImages, bootfs_json, fdisk_gpt_4k,
                            main, make_blank_image, run_bootfs, sgdisk,
                            sfdisk)

NATIVE_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"
MiB = 1024 * 1024


class UsageTest(TemporaryImages):
    def setUp(self):
        super().setUp()
        self.image = make_blank_image(self.path("blank.img"), MiB)

    def test_bad_usage_exits_2(self):
        cases = [
            [],
            ["-d", self.image],
            ["-d", self.image, "frobnicate"],
            ["parts"],
            ["-d"],
            ["--sector-size", "1000", "-d", self.image, "parts"],
            ["--sector-size", "16384", "-d", self.image, "parts"],
            ["--bogus", "-d", self.image, "parts"],
            ["-d", self.image, "ls"],
            ["-d", self.image, "cat", "/a", "/b"],
            ["-d", self.image, "tree", "/", "--hash", "/x"],
            ["-d", self.image, "parts", "extra"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run_bootfs(*args)
                self.assertFailsCleanly(result, code=2)
                # One line and the hint, not the whole help.
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 2, repr(result))
                self.assertEqual(lines[0], lines[0].rstrip())
                self.assertEqual(lines[1],
                                 b"Try 'bootfs --help' for more information.")

    def test_help_exits_0(self):
        result = run_bootfs("--help")
        self.assertEqual(result.returncode, 0)
        for command in (b"parts", b"volumes", b"ls", b"stat", b"cat",
                        b"tree", b"probe"):
            self.assertIn(command, result.stdout)

    def test_unreadable_images_exit_1(self):
        missing = self.path("missing.img")
        unreadable = [missing, self.directory]
        for image in unreadable:
            with self.subTest(image=image):
                result = run_bootfs("-d", image, "parts")
                self.assertFailsCleanly(result)
                self.assertIn(os.path.basename(image).encode(), result.stderr)

    def test_relative_path_is_usage_error(self):
        result = run_bootfs("-d", self.image, "ls", "relative")
        self.assertFailsCleanly(result, code=2)


class RecognitionTest(TemporaryImages):
    def test_nothing_recognised_exits_1_for_every_command(self):
        image = make_blank_image(self.path("zero.img"), 4 * MiB)
        for command in (["parts"], ["volumes"], ["ls", "/"], ["tree"],
                        ["stat", "/"], ["cat", "/x"]):
            with self.subTest(command=command):
                result = run_bootfs("-d", image, *command)
                self.assertFailsCleanly(result)
                self.assertIn(b"nothing the loader recognises", result.stderr)

    def test_one_bad_image_among_good_ones_is_named(self):
        good = make_blank_image(self.path("good.img"), 8 * MiB)
        sgdisk(good, "-n", "1:2048:+2M")
        bad = make_blank_image(self.path("bad.img"), MiB)
        result = run_bootfs("-d", good, "-d", bad, "parts")
        self.assertFailsCleanly(result)
        self.assertIn(b"bad.img", result.stderr)


class PartsTest(TemporaryImages):
    def test_gpt_tree_ids_and_fields(self):
        image = make_blank_image(self.path("gpt.img"), 16 * MiB)
        sgdisk(image, "-n", "1:2048:+3M", "-c", "1:first",
               "-n", "2:0:+5M", "-c", "2:second", "-t", "2:" + NATIVE_TYPE)
        result = bootfs_json([image], "parts")
        self.assertEqual(result.returncode, 0, repr(result))
        parts = result.json()
        self.assertEqual([p["id"] for p in parts], ["0", "0.1", "0.2"])
        self.assertEqual([p["parent"] for p in parts], [None, "0", "0"])
        self.assertEqual(parts[0]["content_type"], "GUID Partition Map")
        self.assertEqual(parts[0]["size"], 16 * MiB)
        self.assertEqual((parts[1]["offset"], parts[1]["size"]),
                         (2048 * 512, 3 * MiB))
        self.assertEqual(parts[1]["name"], "first")
        self.assertEqual(parts[1]["name_hex"], b"first".hex())
        self.assertEqual(parts[2]["name"], "second")
        self.assertEqual(parts[2]["type"], "Yeo File System")

    def test_two_images_number_from_their_index(self):
        first = make_blank_image(self.path("a.img"), 8 * MiB)
        sgdisk(first, "-n", "1:2048:+2M")
        second = make_blank_image(self.path("b.img"), 8 * MiB)
        sfdisk(second, "label: dos\nstart=2048, size=4096, type=83\n")
        result = bootfs_json([first, second], "parts")
        self.assertEqual(result.returncode, 0, repr(result))
        ids = [(p["id"], p["image"]) for p in result.json()]
        self.assertEqual(ids, [("0", 0), ("0.1", 0), ("1", 1), ("1.1", 1)])

    def test_text_output_has_a_line_per_partition(self):
        image = make_blank_image(self.path("gpt.img"), 8 * MiB)
        sgdisk(image, "-n", "1:2048:+1M", "-c", "1:alpha",
               "-n", "2:0:+1M", "-c", "2:beta")
        result = run_bootfs("-d", image, "parts")
        self.assertEqual(result.returncode, 0, repr(result))
        lines = result.text.splitlines()
        self.assertEqual(len(lines), 4)
        self.assertTrue(lines[2].startswith("0.1 "))
        self.assertIn("alpha", lines[2])
        self.assertIn("beta", lines[3])

    def test_4096_byte_sectors(self):
        image = make_blank_image(self.path("gpt4k.img"), 32 * MiB)
        fdisk_gpt_4k(image, [(256, "+4M"), (2048, "+8M")])
        result = bootfs_json([image], "parts", sector_size=4096)
        self.assertEqual(result.returncode, 0, repr(result))
        parts = result.json()
        self.assertEqual(parts[0]["block_size"], 4096)
        self.assertEqual([(p["offset"], p["size"]) for p in parts[1:]],
                         [(256 * 4096, 4 * MiB), (2048 * 4096, 8 * MiB)])


class ProbeTest(TemporaryImages):
    def test_candidates_follow_the_boot_partition_rule(self):
        image = make_blank_image(self.path("gpt.img"), 16 * MiB)
        sgdisk(image, "-n", "1:2048:+2M", "-t", "1:8300",
               "-n", "2:0:+2M", "-t", "2:" + NATIVE_TYPE, "-c", "2:native",
               "-n", "3:0:+2M", "-t", "3:" + NATIVE_TYPE)
        result = bootfs_json([image], "probe")
        # Nothing mountable: the report is there, the exit status says no.
        self.assertFailsCleanly(result)
        report = result.json()
        self.assertIsNone(report["boot_volume"])
        device = report["devices"][0]
        self.assertTrue(device["searched"])
        self.assertEqual([c["offset"] for c in device["candidates"]],
                         [(2048 + 4096) * 512, (2048 + 8192) * 512])
        self.assertEqual(device["candidates"][0]["name"], "native")
        for candidate in device["candidates"]:
            self.assertEqual(candidate["result"],
                             "no file system the loader can mount")
        self.assertIn("mount", report["reason"])

    def test_no_candidates(self):
        image = make_blank_image(self.path("gpt.img"), 8 * MiB)
        sgdisk(image, "-n", "1:2048:+2M", "-t", "1:8300")
        result = run_bootfs("-d", image, "probe")
        self.assertFailsCleanly(result)
        self.assertIn("no candidate partitions", result.text)
        self.assertIn(b"no partition qualifies", result.stderr)

    def test_mbr_partitions_qualify_by_extent(self):
        image = make_blank_image(self.path("mbr.img"), 8 * MiB)
        sfdisk(image, "label: dos\nstart=2048, size=4096, type=83\n"
               "start=8192, size=4096, type=c\n")
        result = bootfs_json([image], "probe")
        self.assertFailsCleanly(result)
        candidates = result.json()["devices"][0]["candidates"]
        self.assertEqual([(c["offset"], c["size"]) for c in candidates],
                         [(2048 * 512, 4096 * 512), (8192 * 512, 4096 * 512)])


if __name__ == "__main__":
    main()
