@ SRAM save test cartridge for the machine bus. The save library's signature
@ below makes the machine fit a 32 KiB SRAM: it starts erased (0xFF), keeps
@ bytes, repeats every 32 KiB across the save region, answers wider reads
@ with the byte repeated and stores only the low byte of wider writes.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    SRAM,   0x0E000000

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =SRAM
        ldrb    r0, [r9]
        EXPECT  r0, 0xFF, 1
        ldr     r1, =0x7FFF
        ldrb    r0, [r9, r1]
        EXPECT  r0, 0xFF, 2

        @ Bytes stay where they are written.
        mov     r4, #0
1:      and     r0, r4, #0xFF
        eor     r0, r0, #0xA5
        strb    r0, [r9, r4]
        add     r4, r4, #1
        cmp     r4, #256
        bne     1b
        mov     r4, #0
1:      ldrb    r0, [r9, r4]
        and     r1, r4, #0xFF
        eor     r1, r1, #0xA5
        cmp     r0, r1
        movne   r0, #3
        bne     fail
        add     r4, r4, #1
        cmp     r4, #256
        bne     1b
        ldr     r1, =0x7FFF
        mov     r0, #0x3C
        strb    r0, [r9, r1]
        ldrb    r0, [r9, r1]
        EXPECT  r0, 0x3C, 4

        @ 32 KiB mirrors across the 0x0E and 0x0F ranges.
        EXPECT_BYTE SRAM + 0x8000, 0xA5, 5
        EXPECT_BYTE SRAM + 0x10005, 0xA0, 6
        EXPECT_BYTE 0x0F000010, 0xB5, 7
        EXPECT_BYTE SRAM + 0xFFFF, 0x3C, 8
        ldr     r1, =SRAM + 0x8020
        mov     r0, #0x77
        strb    r0, [r1]
        ldrb    r0, [r9, #0x20]
        EXPECT  r0, 0x77, 9

        @ Wider reads repeat the byte; wider writes keep their low byte.
        ldrh    r0, [r9, #0x20]
        EXPECT  r0, 0x7777, 10
        ldr     r0, [r9, #0x20]
        EXPECT  r0, 0x77777777, 11
        ldr     r0, =0x12345678
        str     r0, [r9, #0x40]
        ldrb    r0, [r9, #0x40]
        EXPECT  r0, 0x78, 12
        ldrb    r0, [r9, #0x41]
        EXPECT  r0, 0xE4, 13
        ldr     r0, =0xABCD
        strh    r0, [r9, #0x42]
        ldrb    r0, [r9, #0x42]
        EXPECT  r0, 0xCD, 14
        ldrb    r0, [r9, #0x43]
        EXPECT  r0, 0xE6, 15

        mov     r0, #0
        VERDICT_ROUTINE

        .balign 4
        .ascii  "SRAM_V113"
