/* The demo cartridge: Thumb and ARM code and constants in ROM, one block of
   ARM code that runs from the start of IWRAM, initialised and zeroed data in
   IWRAM, and large zeroed buffers in EWRAM. The IWRAM code has a fixed place
   in ROM and in IWRAM, because the generator's configuration for this
   cartridge (tests/gen/demo.toml) names both: its 1 KiB window at
   0x03000000 is loaded from ROM at 0x08000400. */
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY
{
    rom        (rx)  : ORIGIN = 0x08000000, LENGTH = 16M
    ewram      (rw)  : ORIGIN = 0x02000000, LENGTH = 256K
    iwram_code (rwx) : ORIGIN = 0x03000000, LENGTH = 1K
    /* The stacks the BIOS sets up grow down from 0x03007F00. */
    iwram      (rw)  : ORIGIN = 0x03000400, LENGTH = 0x6C00
}

SECTIONS
{
    .header : { KEEP(*(.header)) . = 0x400; } > rom

    /* crt0.s copies this window with its addresses built from immediates. */
    .iwram : { *(.iwram .iwram.*) . = 0x400; } > iwram_code AT> rom
    ASSERT(LOADADDR(.iwram) == 0x08000400 && ADDR(.iwram) == 0x03000000 && SIZEOF(.iwram) == 0x400,
           "the IWRAM code's window moved")
    ASSERT(mix_frame == 0x03000000, "the mixer must open the IWRAM code")

    .text : {
        *(.text .text.*)
        *(.glue_7 .glue_7t .v4_bx .vfp11_veneer)
    } > rom
    /* Nothing refers to the save library's signature: it is there to be
       found in the image. */
    .rodata : { KEEP(*(.rodata.save_signature)) *(.rodata .rodata.*) . = ALIGN(4); } > rom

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
