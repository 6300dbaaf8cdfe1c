/* Test cartridges: code and constants in ROM from 0x08000000, header first.
   They keep no initialised data in RAM; scratch memory is addressed directly. */
OUTPUT_ARCH(arm)
ENTRY(_start)
SECTIONS
{
    . = 0x08000000;
    .text : { KEEP(*(.header)) *(.text*) *(.rodata*) }
    ASSERT(. <= 0x09000000, "the cartridge does not fit in 16 MiB")
    /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
