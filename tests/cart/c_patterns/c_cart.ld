/* The C test cartridges: code and constants in ROM; ARM code that start-up
   copies from ROM to the start of IWRAM, followed there by the initialised
   and the zeroed data; large zeroed buffers in EWRAM. The top of IWRAM is
   left to the stacks, the verdict words at 0x03007E00 and the BIOS's
   words. */
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY
{
    rom   (rx)  : ORIGIN = 0x08000000, LENGTH = 16M
    ewram (rw)  : ORIGIN = 0x02000000, LENGTH = 256K
    iwram (rwx) : ORIGIN = 0x03000000, LENGTH = 0x7000
}

SECTIONS
{
    .header : { KEEP(*(.header)) } > rom

    .text : {
        *(.text .text.*)
        *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)
    } > rom
    .rodata : { *(.rodata .rodata.*) . = ALIGN(4); } > rom

    .iwram : { *(.iwram .iwram.*) . = ALIGN(4); } > iwram AT> rom
    __iwram_lma = LOADADDR(.iwram);
    __iwram_start = ADDR(.iwram);
    __iwram_end = ADDR(.iwram) + SIZEOF(.iwram);

    .data : { *(.data .data.*) . = ALIGN(4); } > iwram AT> rom
    __data_lma = LOADADDR(.data);
    __data_start = ADDR(.data);
    __data_end = ADDR(.data) + SIZEOF(.data);

    .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) . = ALIGN(4); } > iwram
    __bss_start = ADDR(.bss);
    __bss_end = ADDR(.bss) + SIZEOF(.bss);

    .ewram_bss (NOLOAD) : { *(.ewram_bss .ewram_bss.*) . = ALIGN(4); } > ewram
    __ewram_bss_start = ADDR(.ewram_bss);
    __ewram_bss_end = ADDR(.ewram_bss) + SIZEOF(.ewram_bss);

    /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.ARM.exidx*) }
}
