/* The open BIOS occupies the 16 KiB BIOS region from address 0. */
OUTPUT_ARCH(arm)
ENTRY(_start)
SECTIONS
{
    . = 0x00000000;
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) }
    ASSERT(. <= 0x4000, "the BIOS does not fit in 16 KiB")
    /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
