"""mkbootdisk: the disks it makes pass sgdisk/fdisk and fsck.fat, hold the
loader and the ESP files, and boot through bootfs boot; its errors are one
line each and leave nothing behind."""

import filecmp
import glob
import os
import re
import shutil
import subprocess

import quelt_fixtures as fx

BIN_DIR = os.environ.get("QUELT_BIN_DIR", "build/bin")
MKBOOTDISK = os.path.join(BIN_DIR, "mkbootdisk")
# the build tree: build/bin or build/tests/bin
BUILD_DIR = os.path.dirname(os.path.abspath(BIN_DIR))
if os.path.basename(BUILD_DIR) == "tests":
    BUILD_DIR = os.path.dirname(BUILD_DIR)
LOADER = os.path.join(BUILD_DIR, "efi", "BOOTX64.EFI")
IMAGE_DIR = os.environ.get("QUELT_TEST_IMAGE_DIR",
                           os.path.join(BUILD_DIR, "tests", "kernel"))
YFS_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"
ESP_TYPE = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
MIB = 1 << 20
SETTINGS = b"load_symbols true\n"


class MkBootDisk(fx.TemporaryImages):
    def setUp(self):
        super().setUp()
        if not os.path.exists(LOADER):
            self.skipTest("no EFI image in this build")
        if not fx.have_tools("sgdisk", "fdisk", "mkfs.fat", "fsck.fat",
                             "mcopy", "mmd"):
            self.skipTest("partitioning or FAT tools missing")
        self.environment = dict(os.environ, TMPDIR=self.path("tmp"))
        os.makedirs(self.path("tmp"))

    def make_tree(self, name="tree"):
        tree = self.path(name)
        os.makedirs(os.path.join(tree, "system/add-ons/kernel/boot"))
        drivers = os.path.join(tree, "home/config/settings/kernel/drivers")
        os.makedirs(drivers)
        shutil.copy(os.path.join(IMAGE_DIR, "kernel_x86_64"),
                    os.path.join(tree, "system/kernel_x86_64"))
        shutil.copy(os.path.join(IMAGE_DIR, "boot_module_a"),
                    os.path.join(tree, "system/add-ons/kernel/boot"))
        with open(os.path.join(drivers, "kernel"), "wb") as file:
            file.write(SETTINGS)
        return tree

    def run_mkbootdisk(self, *args):
        return subprocess.run([MKBOOTDISK] + [str(a) for a in args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=self.environment, timeout=120)

    def make_disk(self, *options, tree=None, output="disk.img"):
        tree = tree or self.make_tree()
        disk = self.path(output)
        result = self.run_mkbootdisk(*options, disk, tree)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        return disk, result.stdout.decode()

    def assertNothingLeft(self):
        leftovers = [name for name in os.listdir(self.directory)
                     if name.startswith(".")]
        leftovers += os.listdir(self.path("tmp"))
        self.assertEqual(leftovers, [])

    def extract_partition(self, disk, offset, size, name):
        image = self.path(name)
        with open(disk, "rb") as source, open(image, "wb") as target:
            source.seek(offset)
            target.write(source.read(size))
        return image

    def check_esp(self, disk, offset, size):
        esp = self.extract_partition(disk, offset, size, "esp.img")
        fsck = subprocess.run(["fsck.fat", "-n", esp],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)
        copy = self.path("loader.copy")
        subprocess.run(["mcopy", "-i", esp, "::/EFI/BOOT/BOOTX64.EFI", copy],
                       check=True, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        self.assertTrue(filecmp.cmp(copy, LOADER, shallow=False))
        return esp

    def boot_report(self, disk, sector_size=None):
        result = fx.bootfs_json([disk], "boot", sector_size=sector_size)
        self.assertNoCrash(result)
        self.assertEqual(result.returncode, 0, repr(result))
        return result.json()

    def partition_offset(self, report):
        fields = {f["name"]: f["values"] for f in report["boot_volume"]}
        return fields["partition offset"][0]

    def test_default_disk_passes_the_checks_and_boots(self):
        disk, summary = self.make_disk()
        verify = fx.run_tool("sgdisk", "-v", disk)
        self.assertIn("No problems found", verify)
        info = fx.run_tool("sgdisk", "-i", "1", disk)
        self.assertIn(ESP_TYPE, info)
        first_esp = int(re.search(r"First sector: (\d+)", info).group(1))
        info = fx.run_tool("sgdisk", "-i", "2", disk)
        self.assertIn(YFS_TYPE, info)
        first = int(re.search(r"First sector: (\d+)", info).group(1))
        last = int(re.search(r"Last sector: (\d+)", info).group(1))
        self.assertEqual(first_esp, 2048)
        self.assertEqual(first % 2048, 0)
        self.assertIn("system (YFS) %d MiB at offset %d"
                      % ((last - first + 1) * 512 // MIB, first * 512),
                      summary)

        self.check_esp(disk, first_esp * 512, (first - first_esp) * 512)
        report = self.boot_report(disk)
        self.assertEqual(report["kernel"]["name"], "kernel_x86_64")
        self.assertEqual([m["name"] for m in report["modules"]],
                         ["boot_module_a"])
        self.assertEqual(report["settings"],
                         [{"name": "kernel", "text": SETTINGS.decode()}])
        self.assertEqual(self.partition_offset(report), first * 512)
        self.assertNothingLeft()

    def test_4096_byte_sectors(self):
        disk, summary = self.make_disk("--sector-size", "4096")
        listing = fx.run_tool("fdisk", "-b", "4096", "-l", disk)
        rows = re.findall(r"^\S+img(\d)\s+(\d+)\s+(\d+)\s+(\d+)", listing,
                          re.M)
        self.assertEqual([r[0] for r in rows], ["1", "2"], listing)
        esp_first, esp_last = int(rows[0][1]), int(rows[0][2])
        self.assertEqual(esp_first * 4096, MIB)
        self.check_esp(disk, esp_first * 4096,
                       (esp_last - esp_first + 1) * 4096)
        report = self.boot_report(disk, sector_size=4096)
        self.assertEqual(report["kernel"]["name"], "kernel_x86_64")
        self.assertEqual(self.partition_offset(report), int(rows[1][1]) * 4096)

    def test_size_esp_size_data_partition_and_esp_files(self):
        notes = self.path("notes.txt")
        with open(notes, "w") as file:
            file.write("hello from the ESP\n")
        disk, _ = self.make_disk("--size", "200M", "--esp-size", "40M",
                                 "--data-partition", "16M",
                                 "--esp-file", notes + ":EFI/quelt/notes.txt",
                                 "--esp-file", notes + ":/startup.nsh")
        self.assertEqual(os.path.getsize(disk), 200 * MIB)
        self.assertIn("No problems found", fx.run_tool("sgdisk", "-v", disk))
        sizes = {}
        for number in (1, 2, 3):
            info = fx.run_tool("sgdisk", "-i", str(number), disk)
            first = int(re.search(r"First sector: (\d+)", info).group(1))
            last = int(re.search(r"Last sector: (\d+)", info).group(1))
            sizes[number] = (first, (last - first + 1) * 512)
        self.assertEqual(sizes[1][1], 40 * MIB)
        self.assertEqual(sizes[3][1], 16 * MIB)
        # the system partition gets the rest, short of the GPT's two MiB
        self.assertEqual(sizes[2][1], 200 * MIB - 40 * MIB - 16 * MIB
                         - 2 * MIB)
        esp = self.check_esp(disk, sizes[1][0] * 512, sizes[1][1])
        for path in ("::/EFI/quelt/notes.txt", "::/startup.nsh"):
            text = subprocess.run(["mtype", "-i", esp, path],
                                  stdout=subprocess.PIPE, check=True,
                                  env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
            self.assertEqual(text.stdout, b"hello from the ESP\n")
        report = self.boot_report(disk)
        self.assertEqual(self.partition_offset(report), sizes[2][0] * 512)

    def test_an_existing_output_file_is_replaced(self):
        disk = self.path("disk.img")
        with open(disk, "wb") as file:
            file.write(b"old contents")
        self.make_disk()
        self.assertGreater(os.path.getsize(disk), 64 * MIB)
        self.assertNothingLeft()

    def test_an_output_holding_a_disk_is_replaced_only_with_force(self):
        disk, _ = self.make_disk()
        with open(disk, "rb") as file:
            before = file.read()
        tree = self.path("tree")
        result = self.run_mkbootdisk("--size", str(96 * MIB), disk, tree)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "mkbootdisk: %s holds a GUID partition table with 2 "
                         "partitions; refusing to replace it (use --force)\n"
                         % disk)
        with open(disk, "rb") as file:
            self.assertEqual(file.read(), before)
        self.assertNothingLeft()

        result = self.run_mkbootdisk("--force", "--size", str(96 * MIB), disk,
                                     tree)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.path.getsize(disk), 96 * MIB)

    def test_errors_are_one_line_and_leave_nothing_behind(self):
        tree = self.make_tree()
        empty = self.path("empty")
        os.makedirs(os.path.join(empty, "home"))
        notes = self.path("notes.txt")
        with open(notes, "w") as file:
            file.write("x")
        kept = self.path("kept.img")
        with open(kept, "wb") as file:
            file.write(b"keep me")
        os.makedirs(self.path("a_directory"))
        cases = [
            # (arguments, exit status, text in the message)
            (["--sector-size", "1024", "out.img", tree], 2, "512 nor 4096"),
            (["--size", "12Q", "out.img", tree], 2, "not a byte count"),
            (["--bogus", "out.img", tree], 2, "unknown option"),
            (["out.img"], 2, "expected OUTPUT and TREE"),
            (["--esp-file", "nocolon", "out.img", tree], 2, "SRC:DEST"),
            (["out.img", self.path("missing")], 1, "No such file"),
            (["out.img", empty], 1, "no \"system\" directory"),
            (["--loader", notes, "out.img", tree], 1,
             "not an EFI application"),
            (["--esp-file", notes + ":efi/boot/bootx64.efi", "out.img",
              tree], 1, "where the loader goes"),
            (["--esp-file", notes + ":a/../b", "out.img", tree], 1,
             "not a file path"),
            (["--esp-file", notes + ":x.txt", "--esp-file",
              notes + ":X.TXT", "out.img", tree], 1, "named twice"),
            (["--esp-file", self.path("missing") + ":x", "out.img", tree],
             1, "No such file"),
            (["--esp-size", "20M", "out.img", tree], 1,
             "needs at least 33 MiB"),
            (["--size", "69M", "out.img", tree], 1, "no room"),
            # mkyfs itself finds the system partition too small
            (["--size", "71M", "out.img", self.make_big_tree()], 1,
             "does not fit"),
            ([self.path("a_directory"), tree], 1, "is a directory"),
            ([os.path.join(tree, "disk.img"), tree], 1, "inside the tree"),
            (["--esp-file", kept + ":kept.img", kept, tree], 1,
             "refusing to overwrite"),
            (["/dev/null", tree], 1, "not a regular file"),
            ([self.path("no/such/dir/out.img"), tree], 1, "No such file"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = self.run_mkbootdisk(*[
                    self.path(a) if a == "out.img" else a
                    for a in arguments])
                self.assertEqual(result.returncode, status, result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertTrue(lines and lines[0].startswith("mkbootdisk: "),
                                lines)
                self.assertEqual(len(lines), 1 if status == 1 else 2, lines)
                self.assertIn(message, lines[0])
                self.assertEqual(result.stdout, b"")
                self.assertFalse(os.path.exists(self.path("out.img")))
                self.assertNothingLeft()
        with open(kept, "rb") as file:
            self.assertEqual(file.read(), b"keep me")
        self.assertFalse(os.path.exists(os.path.join(tree, "disk.img")))

    def make_big_tree(self):
        tree = self.make_tree("big")
        with open(os.path.join(tree, "system/blob"), "wb") as file:
            file.write(os.urandom(8 * MIB))
        return tree

    def test_usage(self):
        result = self.run_mkbootdisk("--help")
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        for option in ("--size", "--loader", "--sector-size", "--esp-size",
                       "--esp-file", "--data-partition"):
            self.assertIn(option, text)


if __name__ == "__main__":
    fx.main()
