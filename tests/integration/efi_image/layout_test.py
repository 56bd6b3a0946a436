"""The firmware image's layout: stripped (no COFF symbol table, nothing
after the last section's raw data), zero-initialised data without bytes in
the file, and the unstripped ELF file kept beside it for debugging."""

import os
import struct
import unittest

EFI_DIR = os.path.join(os.environ.get("QUELT_BIN_DIR", "build/bin"), "..",
                       "efi")
IMAGE = os.path.join(EFI_DIR, "BOOTX64.EFI")
ELF = os.path.join(EFI_DIR, "BOOTX64.elf")

UNINITIALIZED_DATA = 0x80


def pe_sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    (_, count, _, symbols, symbol_count, optional_size,
     _) = struct.unpack_from("<HHIIIHH", data, pe + 4)
    table = pe + 24 + optional_size
    sections = []
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode()
        (virtual_size, virtual_address, raw_size, raw_offset) = \
            struct.unpack_from("<IIII", raw, 8)
        flags = struct.unpack_from("<I", raw, 36)[0]
        sections.append((name, virtual_address, virtual_size, raw_offset,
                         raw_size, flags))
    return sections, symbols, symbol_count


@unittest.skipUnless(os.path.exists(IMAGE), "firmware image not built")
class ImageLayoutTest(unittest.TestCase):
    def setUp(self):
        with open(IMAGE, "rb") as image:
            self.data = image.read()
        self.sections, self.symbols, self.symbol_count = \
            pe_sections(self.data)

    def test_no_symbol_table(self):
        self.assertEqual((self.symbols, self.symbol_count), (0, 0))

    def test_file_ends_with_the_last_section(self):
        end = max(offset + size for _, _, _, offset, size, _ in
                  self.sections if size > 0)
        self.assertEqual(end, len(self.data))

    def test_zeroed_data_has_no_bytes_in_the_file(self):
        bss = [s for s in self.sections if s[0] == ".bss"]
        self.assertEqual(len(bss), 1, self.sections)
        name, _, virtual_size, _, raw_size, flags = bss[0]
        self.assertGreater(virtual_size, 0)
        self.assertEqual(raw_size, 0)
        self.assertTrue(flags & UNINITIALIZED_DATA)
        # Nothing that occupies memory follows it.
        last = max(self.sections, key=lambda s: s[1])
        self.assertEqual(last[0], ".bss")

    def test_unstripped_elf_beside_it(self):
        with open(ELF, "rb") as elf:
            data = elf.read()
        self.assertEqual(data[:4], b"\x7fELF")
        section_offset = struct.unpack_from("<Q", data, 0x28)[0]
        entry_size, count, names_index = struct.unpack_from("<HHH", data,
                                                            0x3A)
        types = [struct.unpack_from("<I", data, section_offset
                                    + i * entry_size + 4)[0]
                 for i in range(count)]
        SYMTAB = 2
        self.assertIn(SYMTAB, types)


if __name__ == "__main__":
    unittest.main(verbosity=2)
