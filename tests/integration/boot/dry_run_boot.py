"""bootfs boot: the loader's whole boot run on disk images that hold a YFS
volume made by mkyfs, with the test kernel, test modules and settings files.
What it reports is checked against readelf and the files put on the volume.
"""

import os
import re
import shutil
import subprocess

import quelt_fixtures as fx

IMAGE_DIR = os.environ.get("QUELT_TEST_IMAGE_DIR", os.path.join(
    os.environ.get("QUELT_BIN_DIR", "build/bin"), "..", "tests", "kernel"))
MKYFS = os.path.join(os.environ.get("QUELT_BIN_DIR", "build/bin"), "mkyfs")
YFS_GPT_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"
KERNEL_LINK_ADDRESS = 0xffffffff80000000

KERNEL_SETTINGS = b"load_symbols true\n# a comment\ndisable_smp false\n"
VESA_SETTINGS = b"mode 1024 768 32\n"


def image_file(name):
    return os.path.join(IMAGE_DIR, name)


def readelf(*args):
    return fx.run_tool("readelf", "-W", *args)


def readelf_entry(path):
    match = re.search(r"Entry point address:\s+0x([0-9a-f]+)",
                      readelf("-h", path))
    return int(match.group(1), 16)


def readelf_symbol_count(path):
    match = re.search(r"Symbol table '\.symtab' contains (\d+) entries",
                      readelf("-s", path))
    return int(match.group(1))


class DryRunBoot(fx.TemporaryImages):
    def make_tree(self, kernel=True, modules=("boot_module_a",
                                              "boot_module_b"),
                  settings=None):
        tree = self.path("tree")
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(os.path.join(tree, "system/add-ons/kernel/boot"))
        drivers = os.path.join(tree, "home/config/settings/kernel/drivers")
        os.makedirs(drivers)
        if kernel:
            shutil.copy(image_file("kernel_x86_64"),
                        os.path.join(tree, "system/kernel_x86_64"))
        for module in modules:
            shutil.copy(image_file(module), os.path.join(
                tree, "system/add-ons/kernel/boot", module))
        if settings is None:
            settings = {"kernel": KERNEL_SETTINGS, "vesa": VESA_SETTINGS}
        for name, text in settings.items():
            with open(os.path.join(drivers, name), "wb") as file:
                file.write(text)
        return tree

    def make_gpt_disk(self, tree):
        """A GPT disk whose second partition is the YFS volume."""
        disk = fx.make_blank_image(self.path("disk.img"), 24 << 20)
        fx.sgdisk(disk, "-n", "1:2048:+2M", "-t", "1:ef00",
                  "-n", "2:0:+16M", "-t", "2:" + YFS_GPT_TYPE,
                  "-c", "2:Quelt")
        info = fx.run_tool("sgdisk", "-i", "2", disk)
        first = int(re.search(r"First sector: (\d+)", info).group(1))
        fx.run_tool(MKYFS, "--name", "Quelt", "--size", "16M",
                    "--offset", str(first * 512), disk, tree)
        return disk, first * 512

    def make_plain_volume(self, tree, name="volume.img"):
        image = self.path(name)
        fx.run_tool(MKYFS, "--name", "Plain", image, tree)
        return image

    def boot_json(self, image):
        result = fx.bootfs_json([image], "boot")
        self.assertNoCrash(result)
        return result

    def test_boot_reports_kernel_modules_and_settings(self):
        disk, offset = self.make_gpt_disk(self.make_tree())
        result = self.boot_json(disk)
        self.assertEqual(result.returncode, 0, repr(result))
        report = result.json()
        self.assertTrue(report["started"])
        self.assertFalse(report["menu"])
        self.assertEqual(report["kernel_args"]["version"], 1)
        self.assertEqual(report["kernel_args"]["size"], 3732)

        kernel = report["kernel"]
        self.assertEqual(kernel["name"], "kernel_x86_64")
        self.assertEqual(kernel["elf_class"], 2)
        self.assertEqual(int(kernel["text_region"]["start"], 16),
                         KERNEL_LINK_ADDRESS)
        self.assertEqual(int(kernel["entry"], 16),
                         readelf_entry(image_file("kernel_x86_64")))
        self.assertEqual(kernel["symbol_count"],
                         readelf_symbol_count(image_file("kernel_x86_64")))
        self.assertGreater(kernel["string_table_size"], 0)

        # one directory, read in name order, each module put at the front
        modules = report["modules"]
        self.assertEqual([m["name"] for m in modules],
                         ["boot_module_b", "boot_module_a"])
        for module in modules:
            self.assertNotEqual(int(module["text_region"]["start"], 16), 0)
            entry = readelf_entry(image_file(module["name"]))
            self.assertEqual(int(module["entry"], 16),
                             int(module["text_region"]["start"], 16) + entry)
        self.assertNotEqual(modules[0]["inode"], modules[1]["inode"])

        settings = {s["name"]: s["text"] for s in report["settings"]}
        self.assertEqual(settings, {"kernel": KERNEL_SETTINGS.decode(),
                                    "vesa": VESA_SETTINGS.decode()})

        fields = {f["name"]: f for f in report["boot_volume"]}
        self.assertEqual(fields["partition offset"]["type"], "int64")
        self.assertEqual(fields["partition offset"]["values"], [offset])
        self.assertNotIn("packaged", fields)

        self.assertGreater(len(report["memory"]["kernel_args_ranges"]), 0)
        kernel_regions = [r for r in report["regions"]
                          if r["kernel_address"] is not None
                          and int(r["kernel_address"], 16)
                          == KERNEL_LINK_ADDRESS]
        self.assertEqual(len(kernel_regions), 1)
        self.assertIn("load kernel kernel_x86_64...", report["log"])

    def test_text_output_names_what_was_loaded(self):
        image = self.make_plain_volume(self.make_tree())
        result = fx.run_bootfs("-d", image, "boot")
        self.assertNoCrash(result)
        self.assertEqual(result.returncode, 0, repr(result))
        text = result.text
        self.assertIn("kernel: kernel_x86_64", text)
        self.assertIn("text region      0xffffffff80000000", text)
        self.assertIn("module: boot_module_a", text)
        self.assertIn("settings kernel (%d bytes)" % len(KERNEL_SETTINGS),
                      text)
        self.assertIn("    mode 1024 768 32", text)
        self.assertIn("partition offset", text)
        self.assertIn("Welcome to the Quelt boot loader!", text)
        self.assertEqual(result.stderr, b"")

    def test_symbols_are_left_out_when_the_kernel_settings_say_so(self):
        tree = self.make_tree(settings={"kernel": b"load_symbols off\n"})
        report = self.boot_json(self.make_plain_volume(tree)).json()
        self.assertTrue(report["started"])
        self.assertEqual(report["kernel"]["symbol_count"], 0)
        self.assertEqual(report["kernel"]["string_table_size"], 0)
        for module in report["modules"]:
            self.assertEqual(module["symbol_count"], 0)

    def test_volume_without_kernel_fails_with_the_log(self):
        image = self.make_plain_volume(self.make_tree(kernel=False))
        result = fx.run_bootfs("-d", image, "boot")
        self.assertFailsCleanly(result)
        self.assertIn("no kernel on the boot volume", result.error_text)
        self.assertIn("boot menu", result.text)
        self.assertIn("Welcome to the Quelt boot loader!", result.text)

        result = self.boot_json(image)
        self.assertEqual(result.returncode, 1)
        report = result.json()
        self.assertFalse(report["started"])
        self.assertTrue(report["menu"])
        self.assertEqual(report["reason"], "no kernel on the boot volume")
        self.assertNotIn("kernel", report)

    def test_broken_kernel_is_reported_by_the_loader(self):
        tree = self.make_tree()
        kernel = os.path.join(tree, "system/kernel_x86_64")
        with open(kernel, "r+b") as file:
            file.truncate(700)
        report = self.boot_json(self.make_plain_volume(tree)).json()
        self.assertFalse(report["started"])
        # The cause as the loader logged it, its status by the message.
        self.assertEqual(report["reason"], "the kernel could not be loaded "
                         "(kernel_x86_64: error reading in seg 0; loading "
                         "kernel failed: Bad data)")
        self.assertIn("load kernel kernel_x86_64...", report["log"])
        self.assertTrue(any(line.startswith("loading kernel failed: ")
                            for line in report["log"]), report["log"])

    def test_kernel_settings_beyond_32_kib_reach_kernel_and_loader(self):
        # A long kernel settings file whose only option, at the very end,
        # turns the symbol tables on.
        kernel = b"# " + b"x" * 40000 + b"\nload_symbols true\n"
        tree = self.make_tree(settings={"kernel": kernel})
        report = self.boot_json(self.make_plain_volume(tree)).json()
        self.assertTrue(report["started"], report.get("reason"))
        settings = {s["name"]: s["text"] for s in report["settings"]}
        self.assertEqual(settings, {"kernel": kernel.decode()})
        self.assertEqual(report["kernel"]["symbol_count"],
                         readelf_symbol_count(image_file("kernel_x86_64")))
        self.assertFalse(any(line.startswith("Could not load")
                             for line in report["log"]), report["log"])

    def test_unloadable_first_kernel_path_does_not_hide_the_64_bit_one(self):
        tree = self.make_tree()
        with open(image_file("kernel_x86_64"), "rb") as file:
            kernel = bytearray(file.read())
        kernel[4] = 1   # ELFCLASS32
        with open(os.path.join(tree, "system/kernel_x86"), "wb") as file:
            file.write(kernel)
        report = self.boot_json(self.make_plain_volume(tree)).json()
        self.assertTrue(report["started"], report.get("reason"))
        self.assertEqual(report["kernel"]["name"], "kernel_x86_64")
        self.assertEqual(report["kernel"]["elf_class"], 2)
        log = report["log"]
        for line in ("load kernel kernel_x86...",
                     "load kernel kernel_x86_64...",
                     "using kernel system/kernel_x86_64 instead"):
            self.assertIn(line, log)
        self.assertLess(log.index("load kernel kernel_x86..."),
                        log.index("load kernel kernel_x86_64..."))

    def test_disk_without_a_volume(self):
        image = fx.make_blank_image(self.path("blank.img"), 4 << 20)
        result = fx.run_bootfs("-d", image, "boot")
        self.assertFailsCleanly(result)
        self.assertIn("no boot volume found", result.error_text)


if __name__ == "__main__":
    fx.main()
