@ Start-up of the C test cartridges: the header the BIOS jumps over, the
@ stacks, the copy of the IWRAM code and the initialised data out of ROM,
@ the clearing of the zero-initialised sections, and the call of main in
@ Thumb state.

        .include "../cart_common.inc"
        .include "../crt0_common.inc"

        CART_HEADER crt0_start

        .text
        .arm
        .type   crt0_start, %function
crt0_start:
        @ No interrupt may arrive before main installs its handlers.
        mov     r0, #0x04000000
        add     r0, r0, #0x200
        mov     r1, #0
        strh    r1, [r0, #0x08]

        @ The IRQ stack where the BIOS keeps it; the System stack starts
        @ below the verdict words at 0x03007E00, which nested interrupt
        @ handlers on the usual 0x03007F00 stack would overwrite.
        msr     cpsr_c, #0xD2
        ldr     sp, =0x03007FA0
        msr     cpsr_c, #0x1F
        ldr     sp, =0x03007E00

        ldr     r0, =__iwram_lma
        ldr     r1, =__iwram_start
        ldr     r2, =__iwram_end
        bl      copy_words
        CRT0_DATA_BSS_MAIN
