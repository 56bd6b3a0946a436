/* Layout of the loader's ELF link, which objcopy turns into the PE32+
   image. The image base is 0, so every link address is an offset from the
   load address; _relocate adds the load address to each word listed in
   .rela at entry. Every section is page-aligned, as the firmware's PE
   loader wants. */
OUTPUT_FORMAT("elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(_start)

SECTIONS
{
	. = 0;
	__image_base = .;

	/* The first page holds the PE headers. */
	. = 0x1000;
	.text : {
		*(.text .text.* .gnu.linkonce.t.*)
	}

	. = ALIGN(4096);
	.reloc : {
		KEEP(*(.reloc))
	}

	. = ALIGN(4096);
	.data : {
		*(.rodata .rodata.* .gnu.linkonce.r.*)
		*(.data.rel.ro .data.rel.ro.*)
		*(.got .got.plt)
		. = ALIGN(8);
		__ctor_list = .;
		KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
		KEEP(*(.init_array))
		__ctor_end = .;
		*(.data .data.* .gnu.linkonce.d.*)
	}

	. = ALIGN(4096);
	.dynamic : {
		*(.dynamic)
	}

	. = ALIGN(4096);
	.rela : {
		*(.rela .rela.*)
	}

	. = ALIGN(4096);
	.dynsym : {
		*(.dynsym)
	}

	. = ALIGN(4096);
	.dynstr : {
		*(.dynstr)
	}

	. = ALIGN(4096);
	.hash : {
		*(.hash .gnu.hash)
	}

	/* Zero-initialised data takes no room in the file: the firmware's PE
	   loader fills a section's memory beyond its raw data with zeros. Last,
	   so that no section with contents follows it in the ELF segment. */
	. = ALIGN(4096);
	.bss (NOLOAD) : {
		*(.bss .bss.* .gnu.linkonce.b.*)
		*(COMMON)
	}

	/DISCARD/ : {
		*(.eh_frame .eh_frame_hdr)
		*(.note .note.*)
		*(.comment)
		*(.interp)
		*(.fini_array .fini_array.* .dtors .dtors.*)
	}
}
