/* The metatile test cartridge: start-up code in the header block, the
   metatile routine and the two frame callbacks at fixed ROM addresses, the
   rest of the code and constants after them, the watched state at the start
   of IWRAM (addressed directly, see layout.h), other data after it, and the
   tilemap buffers in EWRAM. */
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY
{
    rom   (rx) : ORIGIN = 0x08000000, LENGTH = 16M
    ewram (rw) : ORIGIN = 0x02000000, LENGTH = 256K
    /* 0x03000000-0x030000FF: the state of layout.h. The stacks the BIOS sets
       up grow down from 0x03007F00. */
    iwram (rw) : ORIGIN = 0x03000100, LENGTH = 0x6E00
}

SECTIONS
{
    .header : { KEEP(*(.header)) } > rom
    .draw_metatile 0x08001000 : { KEEP(*(.text.draw_metatile)) } > rom
    .overworld_frame 0x08001400 : { KEEP(*(.text.overworld_frame)) } > rom
    .menu_frame 0x08001800 : { KEEP(*(.text.menu_frame)) } > rom

    .text : {
        *(.text .text.*)
        *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)
    } > rom
    .rodata : { *(.rodata .rodata.*) . = ALIGN(4); } > rom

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
