/* The firmware refuses an image without base relocations. All real
   relocation is done by _relocate from the ELF table; this block holds a
   single padding entry that tells the firmware loader to change nothing. */
	.section .reloc, "a"
	.long	0		/* page address */
	.long	10		/* block size: this header and one entry */
	.word	0		/* type 0: padding */

	.section .note.GNU-stack, "", @progbits
