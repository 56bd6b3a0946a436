"""Boots a disk made by mkbootdisk on OVMF under QEMU and reads the
checking test kernel's report: one case of the QEMU matrix per run.

usage: kernel_check.py BUILD_DIR WORK_DIR CASE
Exits 77 (skipped) when QEMU, the firmware or a signing tool is missing.

The disk's "kernel" settings text tells the kernel what to expect (cpu
count, memory, modules and their checksums, microcode, where the boot
partition lies); the kernel checks those and everything else it can check
on its own, prints one line per check and its verdict, and ends QEMU
through isa-debug-exit. This script stops QEMU as soon as the verdict is in
and checks the values the kernel reports against the machine it asked for.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time

OVMF = "/usr/share/OVMF"
OVMF_CODE = os.path.join(OVMF, "OVMF_CODE_4M.fd")
OVMF_VARS = os.path.join(OVMF, "OVMF_VARS_4M.fd")
SNAKEOIL_CODE = os.path.join(OVMF, "OVMF_CODE_4M.snakeoil.fd")
SNAKEOIL_VARS = os.path.join(OVMF, "OVMF_VARS_4M.snakeoil.fd")
SNAKEOIL_KEY = "/usr/share/ovmf/PkKek-1-snakeoil.key"
SNAKEOIL_CERT = "/usr/share/ovmf/PkKek-1-snakeoil.pem"
SNAKEOIL_PASSPHRASE = "snakeoil"

MIB = 1 << 20
GIB = 1 << 30
ESP_BYTES = 64 * MIB
ESP_BYTES_4K = 288 * MIB
SYSTEM_BYTES = 16 * MIB
# isa-debug-exit: QEMU ends with (value << 1) | 1; the kernel writes 0x10
# when every check passed and 0x11 otherwise.
EXIT_PASSED = (0x10 << 1) | 1
VERDICT = re.compile(r"quelt test kernel: (PASS|FAIL)[^\n]*")
TIMEOUT = 150
SKIP = 77

# What each case asks of the machine and the disk.
CASES = {
    "smp1": {"smp": 1, "compare_dry_run": True},
    "smp4": {"smp": 4},
    # the safe-mode option read from the kernel settings keeps one processor
    "smp4_disable_smp": {"smp": 4, "cpus": 1,
                         "settings": "disable_smp true\n"},
    "memory_3g": {"memory": "3G", "memory_end": 0x140000000},
    "memory_6g": {"memory": "6G", "memory_end": 0x200000000},
    # q35 puts 2 GiB below 4 GiB once it has 2.75 GiB or more
    "memory_6g_limit": {"memory": "6G", "max_memory_end": 0x100000000,
                        "usable_memory": 2 * GIB,
                        "settings": "4gb_memory_limit true\n"},
    "second_disk": {"second_disk": True},
    "failing_disk": {"failing_disk": True},
    "sectors_4096": {"sector_size": 4096},
    "intel_microcode": {"cpu": "Skylake-Client", "ucode": 3000},
    "amd_no_microcode": {"ucode_file_for": "06-5e-03"},
    "damaged_kernel": {"damaged": True},
    "secure_boot_signed": {"secure": "signed"},
    "secure_boot_unsigned": {"secure": "unsigned"},
    "demo_boot_time": {"demo": True},
}

# Skylake-Client as QEMU models it: family 6, model 0x5e, stepping 3.
SKYLAKE_UCODE = "06-5e-03"


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def fnv1a32(data, value=0x811c9dc5):
    for byte in data:
        value = ((value ^ byte) * 0x01000193) & 0xffffffff
    return value


def elf_load_checksum(path):
    """FNV-1a over the file bytes of every PT_LOAD segment, in order."""
    with open(path, "rb") as file:
        data = file.read()
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    value = 0x811c9dc5
    for i in range(phnum):
        p_type, _, offset, _, _, filesz = struct.unpack_from(
            "<IIQQQQ", data, phoff + i * phentsize)
        if p_type == 1:
            value = fnv1a32(data[offset:offset + filesz], value)
    return value


def elf_symbol_count(path):
    """Entries of the .symtab section (the loader copies it whole)."""
    with open(path, "rb") as file:
        data = file.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3a)
    for i in range(shnum):
        sh_type, = struct.unpack_from("<I", data, shoff + i * shentsize + 4)
        if sh_type == 2:
            size, = struct.unpack_from("<Q", data, shoff + i * shentsize + 32)
            return size // 24
    return 0


def need_tool(name):
    if shutil.which(name) is None:
        raise Skip("%s is not installed" % name)


class Case:
    def __init__(self, build, work, name):
        self.build = build
        self.work = work
        self.name = name
        self.options = CASES[name]
        self.kernel_dir = os.path.join(build, "tests", "kernel")
        self.mkbootdisk = os.path.join(build, "tests", "bin", "mkbootdisk")
        if not os.path.exists(self.mkbootdisk):
            self.mkbootdisk = os.path.join(build, "bin", "mkbootdisk")
        self.loader = os.path.join(build, "efi", "BOOTX64.EFI")
        self.serial = os.path.join(work, "serial.log")
        self.sector_size = self.options.get("sector_size", 512)
        self.esp_bytes = ESP_BYTES if self.sector_size == 512 else ESP_BYTES_4K
        self.disk_bytes = MIB + self.esp_bytes + SYSTEM_BYTES + MIB
        self.expected_modules = {}
        self.ucode = b""

    def path(self, name):
        return os.path.join(self.work, name)

    # --- the disk -------------------------------------------------------

    def write_tree(self, tree):
        modules = os.path.join(tree, "system/add-ons/kernel/boot")
        drivers = os.path.join(tree, "home/config/settings/kernel/drivers")
        os.makedirs(modules)
        os.makedirs(drivers)
        kernel = os.path.join(self.kernel_dir, "kernel_x86_64")
        shutil.copy(kernel, os.path.join(tree, "system/kernel_x86_64"))
        for module in ("boot_module_a", "boot_module_b"):
            source = os.path.join(self.kernel_dir, module)
            shutil.copy(source, modules)
            self.expected_modules[module] = elf_load_checksum(source)
        ucode_name = None
        if "ucode" in self.options:
            ucode_name = SKYLAKE_UCODE
            self.ucode = bytes((i * 7 + 3) & 0xff
                               for i in range(self.options["ucode"]))
        elif "ucode_file_for" in self.options:
            ucode_name = self.options["ucode_file_for"]
        if ucode_name is not None:
            directory = os.path.join(tree, "system/data/firmware/intel-ucode")
            os.makedirs(directory)
            with open(os.path.join(directory, ucode_name), "wb") as file:
                file.write(self.ucode or b"\x01" * 2048)

        lines = ["# what the checking kernel expects", "load_symbols true",
                 "expect_cpus %d" % self.cpus(),
                 "expect_memory %d" % self.usable_memory(),
                 "expect_symbols %d" % elf_symbol_count(kernel),
                 "expect_modules",
                 "expect_settings kernel",
                 "expect_partition_offset %d" % (MIB + self.esp_bytes),
                 "expect_disk_size %d" % self.disk_bytes,
                 "expect_hpet 1",
                 "expect_physical_map_gib %d" % self.physical_map_gib(),
                 "expect_ucode_size %d" % len(self.ucode)]
        if self.ucode:
            lines.append("expect_ucode_checksum %#x" % fnv1a32(self.ucode))
        for module, checksum in sorted(self.expected_modules.items()):
            lines.append("expect_module %s %#x" % (module, checksum))
        for key in ("memory_end", "max_memory_end"):
            if key in self.options:
                lines.append("expect_%s %#x" % (key, self.options[key]))
        text = "\n".join(lines) + "\n" + self.options.get("settings", "")
        with open(os.path.join(drivers, "kernel"), "w") as file:
            file.write(text)

    def make_disk(self, name, loader=None, tree_name="tree"):
        tree = self.path(tree_name)
        if not os.path.isdir(tree):
            self.write_tree(tree)
        disk = self.path(name)
        # The case's disks of an earlier run are replaced.
        subprocess.run([self.mkbootdisk, "--force",
                        "--size", str(self.disk_bytes),
                        "--esp-size", str(self.esp_bytes),
                        "--sector-size", str(self.sector_size),
                        "--loader", loader or self.loader, disk, tree],
                       check=True, stdout=subprocess.DEVNULL)
        return disk

    def damage_kernel(self, tree):
        """Cuts the kernel short inside its program headers' segments."""
        kernel = os.path.join(tree, "system/kernel_x86_64")
        with open(kernel, "r+b") as file:
            file.truncate(3000)

    def wipe_system_partition(self, disk):
        with open(disk, "r+b") as file:
            file.seek(MIB + self.esp_bytes)
            file.write(b"\0" * MIB)

    def failing_disk(self):
        """A disk holding a whole boot volume whose superblock and more of
        the system partition cannot be read."""
        disk = self.make_disk("failing.img")
        system = (MIB + self.esp_bytes) // 512
        rules = self.path("blkdebug.conf")
        with open(rules, "w") as file:
            for sector in list(range(system, system + 8)) + [system + 4000]:
                file.write('[inject-error]\nevent = "read_aio"\n'
                           'errno = "5"\nsector = "%d"\n\n' % sector)
        return "format=raw,file=blkdebug:%s:%s" % (rules, disk)

    def cpus(self):
        return self.options.get("cpus", self.options.get("smp", 1))

    def physical_map_gib(self):
        """The loader maps all RAM, at least 4 GiB: q35 keeps RAM below
        2.75 GiB whole, and from 2.75 GiB on puts 2 GiB below 4 GiB and the
        rest above it."""
        memory = self.memory_bytes()
        end = memory if memory < 0xb0000000 else 4 * GIB + memory - 2 * GIB
        return max(4, (end + GIB - 1) // GIB)

    def usable_memory(self):
        return self.options.get("usable_memory", self.memory_bytes())

    def memory_bytes(self):
        text = self.options.get("memory", "512M")
        return int(text[:-1]) * (GIB if text[-1] == "G" else MIB)

    # --- QEMU -------------------------------------------------------------

    def firmware(self):
        if self.options.get("secure"):
            for file in (SNAKEOIL_CODE, SNAKEOIL_VARS):
                if not os.path.exists(file):
                    raise Skip("%s not found (package ovmf)" % file)
            code, variables = SNAKEOIL_CODE, SNAKEOIL_VARS
        else:
            code, variables = OVMF_CODE, OVMF_VARS
        copy = self.path("vars.fd")
        shutil.copy(variables, copy)
        return code, copy

    def disk_device(self, drive, disk_id, boot_index):
        device = "virtio-blk-pci,drive=%s,bootindex=%d" % (disk_id,
                                                           boot_index)
        if self.sector_size != 512:
            device += ",logical_block_size=%d,physical_block_size=%d" % (
                self.sector_size, self.sector_size)
        return ["-drive", "if=none,id=%s,%s" % (disk_id, drive),
                "-device", device]

    def qemu_command(self, disks):
        code, variables = self.firmware()
        machine = "q35,smm=on" if self.options.get("secure") else "q35"
        command = ["qemu-system-x86_64", "-machine", machine, "-accel", "tcg",
                   "-m", self.options.get("memory", "512M"),
                   "-smp", str(self.options.get("smp", 1)),
                   "-nodefaults", "-display", "none", "-no-reboot",
                   "-drive", "if=pflash,format=raw,unit=0,readonly=on,file="
                   + code,
                   "-drive", "if=pflash,format=raw,unit=1,file=" + variables,
                   "-serial", "file:" + self.serial,
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
        if self.options.get("secure"):
            command += ["-global",
                        "driver=cfi.pflash01,property=secure,value=on"]
        if "cpu" in self.options:
            command += ["-cpu", self.options["cpu"]]
        # OVMF connects only the disks with a boot index once any has one:
        # every disk gets one, in the order given.
        for index, drive in enumerate(disks):
            command += self.disk_device(drive, "disk%d" % index, index)
        return command

    def run_qemu(self, disks, stop_at):
        """Runs QEMU until a line matching stop_at is in the serial log
        and QEMU has ended (it is stopped after a short grace), or the
        time is up. Returns (exit status or None, serial text)."""
        open(self.serial, "w").close()
        with open(self.path("qemu.log"), "w") as log:
            qemu = subprocess.Popen(self.qemu_command(disks),
                                    stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT)
        start = time.monotonic()
        seen = None
        try:
            while True:
                status = qemu.poll()
                text = self.serial_text()
                if seen is None and re.search(stop_at, text):
                    seen = time.monotonic()
                if status is not None:
                    return status, self.serial_text()
                now = time.monotonic()
                if seen is not None and now - seen > 3:
                    return None, text
                if now - start > TIMEOUT:
                    raise Failure("no %r within %d s" % (stop_at, TIMEOUT))
                time.sleep(0.1)
        finally:
            if qemu.poll() is None:
                qemu.kill()
                qemu.wait()

    def serial_text(self):
        with open(self.serial, "rb") as file:
            return file.read().decode("utf-8", "replace").replace("\r", "")

    # --- the verdict and the values -------------------------------------

    def values(self, text):
        values = {}
        for key, value in re.findall(r"^value (\S+) (.*)$", text, re.M):
            values.setdefault(key, []).append(value)
        return values

    def expect(self, condition, message):
        if not condition:
            raise Failure(message)

    def check_kernel_report(self, status, text):
        verdict = VERDICT.search(text)
        self.expect(verdict is not None, "the kernel gave no verdict")
        failed = re.findall(r"^check .*: FAIL.*$", text, re.M)
        self.expect(verdict.group(1) == "PASS" and not failed,
                    "the kernel failed: %s" % "; ".join(failed))
        self.expect(status == EXIT_PASSED,
                    "QEMU ended with %s, not %d" % (status, EXIT_PASSED))
        values = self.values(text)
        self.expect(values.get("expectations") == ["found"],
                    "the kernel did not read its expectations")
        cpus = self.cpus()
        self.expect(values.get("cpu_count") == [str(cpus)]
                    and values.get("cpus_arrived") == [str(cpus)],
                    "cpu count %s" % values.get("cpu_count"))
        modules = sorted(v.split()[0] for v in values.get("module", []))
        self.expect(modules == sorted(self.expected_modules),
                    "modules %s" % modules)
        self.expect(values.get("ucode") == ["%d %#x" % (
            len(self.ucode), fnv1a32(self.ucode) if self.ucode else 0)],
            "microcode %s" % values.get("ucode"))
        end = int(values["memory_end"][0], 16)
        if "memory_end" in self.options:
            self.expect(end == self.options["memory_end"],
                        "memory ends at %#x" % end)
        if "max_memory_end" in self.options:
            self.expect(end <= self.options["max_memory_end"],
                        "memory ends at %#x" % end)
            self.expect(int(values["ignored_memory"][0]) >= 4 * GIB,
                        "ignored memory %s" % values["ignored_memory"])
        total = int(values["memory_total"][0])
        self.expect(self.usable_memory() - 64 * MIB < total
                    <= self.usable_memory(), "memory total %d" % total)
        self.expect(values.get("partition_offset") == [
            str(MIB + self.esp_bytes)], "partition offset %s"
            % values.get("partition_offset"))
        self.check_disk_samples(values)
        if self.options.get("compare_dry_run"):
            self.compare_with_dry_run(values)
        print("\n".join(line for line in text.splitlines()
                        if line.startswith(("value memory", "value physical",
                                            "value cpu", "value ucode",
                                            "quelt test kernel"))))

    def check_disk_samples(self, values):
        """The disk identifier's fixed samples (all but the last, which
        lies at a time-dependent place) sum the boot disk's own bytes."""
        disk = self.path("second.img" if self.options.get("second_disk")
                         or self.options.get("failing_disk") else "disk.img")
        samples = [v.split() for v in values.get("disk_sample", [])]
        self.expect(len(samples) == 5 and values.get("disk_size") == [
            str(os.path.getsize(disk))], "disk identifier %s" % samples)
        with open(disk, "rb") as file:
            for offset, reported in samples[:4]:
                file.seek(int(offset))
                words = struct.unpack("<128I", file.read(512))
                self.expect(int(reported, 16) == sum(words) & 0xffffffff,
                            "disk sample at %s sums %s" % (offset, reported))

    def compare_with_dry_run(self, values):
        """bootfs boot on the same disk hands the same kernel, modules and
        settings to the kernel as the firmware boot did."""
        bootfs = os.path.join(self.build, "tests", "bin", "bootfs")
        result = subprocess.run([bootfs, "--json", "-d", self.path("disk.img"),
                                 "boot"], stdout=subprocess.PIPE, check=True)
        report = json.loads(result.stdout)
        kernel = report["kernel"]
        self.expect(values["kernel_text"] == ["%s %#x" % (
            kernel["text_region"]["start"], kernel["text_region"]["size"])],
            "text region %s / %s" % (values["kernel_text"],
                                     kernel["text_region"]))
        self.expect(values["kernel_entry"] == [kernel["entry"]],
                    "entry %s / %s" % (values["kernel_entry"],
                                       kernel["entry"]))
        self.expect(values["kernel_symbols"] == [str(kernel["symbol_count"])],
                    "symbols %s / %d" % (values["kernel_symbols"],
                                         kernel["symbol_count"]))
        self.expect(sorted(v.split()[0] for v in values["module"])
                    == sorted(m["name"] for m in report["modules"]),
                    "modules differ from bootfs boot")
        reported = sorted(" ".join(v.split()[:2]) for v in values["settings"])
        dry = sorted("%s %d" % (s["name"], len(s["text"].encode()))
                     for s in report["settings"])
        self.expect(reported == dry, "settings %s / %s" % (reported, dry))

    # --- the cases ------------------------------------------------------

    def run(self):
        for name in ("qemu-system-x86_64",):
            need_tool(name)
        for file in (OVMF_CODE, OVMF_VARS):
            if not os.path.exists(file):
                raise Skip("%s not found" % file)
        if self.options.get("damaged"):
            return self.run_damaged()
        if self.options.get("secure"):
            return self.run_secure()
        if self.options.get("demo"):
            return self.run_demo_boot_time()
        # In boot order, which is also the order the loader scans them: the
        # disk the firmware starts the loader from comes first.
        disks = ["format=raw,file=" + self.make_disk("disk.img")]
        if self.options.get("second_disk") or self.options.get("failing_disk"):
            self.wipe_system_partition(self.path("disk.img"))
            if self.options.get("failing_disk"):
                disks.append(self.failing_disk())
            disks.append("format=raw,file=" + self.make_disk("second.img"))
        status, text = self.run_qemu(disks, VERDICT.pattern)
        self.check_kernel_report(status, text)
        if self.options.get("failing_disk"):
            self.expect("blockIo error reading from device" in text,
                        "the failing disk was never read")

    def run_damaged(self):
        tree = self.path("tree")
        self.write_tree(tree)
        self.damage_kernel(tree)
        disk = self.make_disk("disk.img")
        status, text = self.run_qemu(["format=raw,file=" + disk],
                                     r"loading kernel failed: |relocating "
                                     r"kernel failed: ")
        self.expect("quelt test kernel" not in text,
                    "the damaged kernel was entered")
        self.expect("load kernel kernel_x86_64..." in text,
                    "the loader did not try the kernel")
        del status

    def signed_loader(self):
        for tool in ("sbsign", "openssl"):
            need_tool(tool)
        for file in (SNAKEOIL_KEY, SNAKEOIL_CERT):
            if not os.path.exists(file):
                raise Skip("%s not found (package ovmf)" % file)
        key = self.path("snakeoil.pem")
        subprocess.run(["openssl", "rsa", "-in", SNAKEOIL_KEY, "-passin",
                        "pass:" + SNAKEOIL_PASSPHRASE, "-out", key],
                       check=True, stderr=subprocess.DEVNULL)
        signed = self.path("BOOTX64.signed.efi")
        subprocess.run(["sbsign", "--key", key, "--cert", SNAKEOIL_CERT,
                        "--output", signed, self.loader], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return signed

    def sbverify_list(self, image):
        """sbverify --list, which must not warn about the image's layout."""
        need_tool("sbverify")
        result = subprocess.run(["sbverify", "--list", image],
                                stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        text = result.stdout.decode("utf-8", "replace")
        self.expect("warning" not in text.lower() and "gap" not in text,
                    "sbverify --list warns: %s" % text)
        return text

    def run_secure(self):
        if self.options["secure"] == "signed":
            signed = self.signed_loader()
            self.expect("signature 1" in self.sbverify_list(signed),
                        "sbverify lists no signature")
            disk = self.make_disk("disk.img", loader=signed)
            status, text = self.run_qemu(["format=raw,file=" + disk],
                                         VERDICT.pattern)
            self.check_kernel_report(status, text)
            return
        self.expect("No signature table" in self.sbverify_list(self.loader),
                    "the build's loader is already signed")
        disk = self.make_disk("disk.img")
        status, text = self.run_qemu(["format=raw,file=" + disk],
                                     r"Security Violation|Welcome to the "
                                     r"Quelt boot loader!")
        self.expect("Welcome to the Quelt boot loader!" not in text,
                    "the firmware started the unsigned loader")
        self.expect("Security Violation" in text,
                    "the firmware did not refuse the unsigned loader")
        del status


    def run_demo_boot_time(self):
        """Boots the demo disk and prints where the time goes: firmware
        start to loader entry to kernel entry."""
        disk = self.path("demo-disk.img")
        subprocess.run([os.path.join(os.path.dirname(__file__), "..", "..",
                                     "scripts", "make-demo-disk.sh"),
                        "-e", self.loader, disk], check=True)
        status, text = self.run_qemu(["format=raw,file=" + disk],
                                     VERDICT.pattern)
        verdict = VERDICT.search(text)
        self.expect(verdict is not None and verdict.group(1) == "PASS"
                    and status == EXIT_PASSED, "the demo boot failed")
        split = boot_time_split(text)
        self.expect(split is not None, "no boot time lines")
        print(split)


def boot_time_split(text):
    """The split of a boot from the loader's "boot time:" lines and the
    kernel's entry time, or None when they are missing."""
    stamps = dict((name, int(value)) for name, value in re.findall(
        r"^boot time: (.+) at (\d+) us$", text, re.M))
    entry = re.search(r"^value kernel_entry_time (\d+) us$", text, re.M)
    if "loader start" not in stamps or entry is None:
        return None
    start = stamps["loader start"]
    kernel = int(entry.group(1))
    if not 0 < start <= kernel:
        return None
    lines = ["boot time split (microseconds since the machine started):",
             "  firmware start -> loader entry  %9.1f ms" % (start / 1000),
             "  loader entry   -> kernel entry  %9.1f ms  (%.1f %% of the "
             "boot)" % ((kernel - start) / 1000,
                        100.0 * (kernel - start) / kernel)]
    previous = start
    for name in ("menu decision", "kernel loaded", "hand-off"):
        if name in stamps:
            lines.append("    %-28s %9.1f ms" % (
                "... to " + name, (stamps[name] - previous) / 1000))
            previous = stamps[name]
    lines.append("    %-28s %9.1f ms" % ("... to kernel entry",
                                        (kernel - previous) / 1000))
    return "\n".join(lines)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print("usage: kernel_check.py BUILD_DIR WORK_DIR CASE (one of %s)"
              % ", ".join(CASES))
        return 2
    build, work, name = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    case = Case(os.path.abspath(build), os.path.abspath(work), name)
    try:
        case.run()
    except Skip as reason:
        print("skipped: %s" % reason)
        return SKIP
    except Failure as reason:
        print("FAIL: %s" % reason)
        if os.path.exists(case.serial):
            print("--- serial log (last 60 lines) ---")
            print("\n".join(case.serial_text().replace("\x1b", "")
                            .splitlines()[-60:]))
        return 1
    print("PASS: %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
