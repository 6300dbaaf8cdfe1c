@ Start-up of the metatile test cartridge: the header the BIOS jumps over,
@ the copy of initialised data out of ROM, the clearing of the
@ zero-initialised sections, and the call of main in Thumb state.

        .arch   armv4t
        .syntax unified
        .include "crt0_common.inc"

        .section .header, "ax"
        .arm
        .global _start
_start:
        b       crt0_start
        @ Logo, title, codes and checksum: the build's header fixer fills
        @ in what the BIOS checks.
        .fill   0xC0 - 4, 1, 0

        .type   crt0_start, %function
crt0_start:
        @ No interrupt may arrive before main installs its handler.
        mov     r0, #0x04000000
        add     r0, r0, #0x200
        mov     r1, #0
        strh    r1, [r0, #0x08]

        CRT0_DATA_BSS_MAIN
