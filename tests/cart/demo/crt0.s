@ Start-up of the demo cartridge: the header the BIOS jumps over, then the
@ copy of IWRAM code and initialised data out of ROM, the clearing of the
@ zero-initialised sections, and the call of main in Thumb state. The BIOS
@ has already set up the stacks and left System mode.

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

        @ The IWRAM code: 1 KiB from ROM 0x08000400 to 0x03000000 (fixed by
        @ demo.ld). Its ROM address is built from immediates because a
        @ literal holding it would read like a pointer to an ARM function.
        mov     r0, #0x08000000
        orr     r0, r0, #0x400
        mov     r1, #0x03000000
        orr     r2, r1, #0x400
        bl      copy_words
        CRT0_DATA_BSS_MAIN
