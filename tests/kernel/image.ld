/* Layout of the test kernel and the test modules: one read-execute segment
   (headers, dynamic symbols, relocations, code, constants) and one
   read-write segment (data, the dynamic section, the GOT, bss), each
   starting on its own page. IMAGE_BASE comes from the command line. */
PHDRS
{
	text PT_LOAD FILEHDR PHDRS FLAGS(5);
	data PT_LOAD FLAGS(6);
	dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS
{
	. = IMAGE_BASE + SIZEOF_HEADERS;
	.hash : { *(.hash) } :text
	.gnu.hash : { *(.gnu.hash) } :text
	.dynsym : { *(.dynsym) } :text
	.dynstr : { *(.dynstr) } :text
	.rela.dyn : {
		*(.rela.text .rela.text.*)
		*(.rela.rodata .rela.rodata.*)
		*(.rela.data.rel.ro .rela.data.rel.ro.*)
		*(.rela.data .rela.data.*)
		*(.rela.got)
		*(.rela.bss .rela.bss.*)
	} :text
	.rela.plt : { *(.rela.plt) } :text
	.plt : { *(.plt) *(.plt.*) } :text
	.text : { *(.text .text.*) } :text
	.rodata : { *(.rodata .rodata.*) } :text

	. = ALIGN(0x1000) + (. & 0xfff);
	.data : { *(.data .data.* .data.rel.ro .data.rel.ro.*) } :data
	.dynamic : { *(.dynamic) } :data :dynamic
	.got : { *(.got) } :data
	.got.plt : { *(.got.plt) } :data
	.bss : { *(.bss .bss.* COMMON) } :data

	/DISCARD/ : { *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.interp) }
}
