@ Memory-map test cartridge for the machine bus: the mirrors of every
@ region, byte stores to palette RAM, VRAM and OAM, the VRAM hole, reads past
@ the cartridge image, the save region without a save chip, the locked BIOS,
@ open-bus reads from ARM and Thumb code, and the unmirrored I/O block.

        .include "cart_common.inc"

        CART_HEADER start

        .macro  PUT_WORD addr, value
        ldr     r1, =\addr
        ldr     r2, =\value
        str     r2, [r1]
        .endm

        .text
        .arm
        .type   start, %function
start:
        @ EWRAM repeats every 256 KiB across its 16 MiB window.
        PUT_WORD    0x02000100, 0xA1B2C3D4
        EXPECT_WORD 0x02040100, 0xA1B2C3D4, 1
        EXPECT_WORD 0x02FC0100, 0xA1B2C3D4, 2
        PUT_WORD    0x02F40104, 0x11223344
        EXPECT_WORD 0x02000104, 0x11223344, 3
        @ IWRAM every 32 KiB.
        PUT_WORD    0x03001000, 0x55667788
        EXPECT_WORD 0x03009000, 0x55667788, 4
        EXPECT_WORD 0x03FF9000, 0x55667788, 5
        PUT_WORD    0x03AB1004, 0x99AABBCC
        EXPECT_WORD 0x03001004, 0x99AABBCC, 6
        @ Palette RAM and OAM every 1 KiB.
        PUT_WORD    0x05000020, 0x7FFF001F
        EXPECT_WORD 0x05000420, 0x7FFF001F, 7
        EXPECT_WORD 0x05FFFC20, 0x7FFF001F, 8
        PUT_WORD    0x07000008, 0x01234567
        EXPECT_WORD 0x07000408, 0x01234567, 9
        EXPECT_WORD 0x07FFFC08, 0x01234567, 10
        @ VRAM every 128 KiB; the last 32 KiB of each repetition hold nothing.
        PUT_WORD    0x06000040, 0xCAFEF00D
        EXPECT_WORD 0x06020040, 0xCAFEF00D, 11
        EXPECT_WORD 0x06FE0040, 0xCAFEF00D, 12
        PUT_WORD    0x06030044, 0x0BADBEEF
        EXPECT_WORD 0x06010044, 0x0BADBEEF, 13
        PUT_WORD    0x06018040, 0x12345678
        EXPECT_WORD 0x06018040, 0, 14
        EXPECT_WORD 0x06038040, 0, 15
        EXPECT_WORD 0x06010040, 0, 16
        EXPECT_WORD 0x06000040, 0xCAFEF00D, 17
        EXPECT_HALF 0x06017FFE, 0, 18

        @ The cartridge shows at 0x08, 0x0A and 0x0C.
        ldr     r1, =rom_marker
        ldr     r3, [r1]
        EXPECT  r3, 0x600DF00D, 20
        add     r1, r1, #0x02000000
        ldr     r0, [r1]
        EXPECT  r0, 0x600DF00D, 21
        add     r1, r1, #0x02000000
        ldr     r0, [r1]
        EXPECT  r0, 0x600DF00D, 22
        @ Past the 16 MiB image a read answers its own halfword index.
        EXPECT_HALF 0x09001234, 0x091A, 23
        EXPECT_WORD 0x09001234, 0x091B091A, 24
        EXPECT_BYTE 0x09001234, 0x1A, 25
        EXPECT_BYTE 0x09001235, 0x09, 26
        EXPECT_HALF 0x0B001234, 0x091A, 27
        EXPECT_WORD 0x09000000, 0x00010000, 28
        EXPECT_HALF 0x0DFFFFFE, 0xFFFF, 29

        @ No save chip: the save region reads 0 and keeps nothing.
        ldr     r1, =0x0E000000
        mov     r2, #0x5A
        strb    r2, [r1]
        ldrb    r0, [r1]
        EXPECT  r0, 0, 30
        EXPECT_WORD 0x0E000010, 0, 31

        @ Byte stores to palette RAM, VRAM and OAM store exactly one byte.
        ldr     r4, =byte_targets
        mov     r5, #4
.Lbyte_loop:
        ldr     r1, [r4], #4
        ldr     r2, =0xAAAA1234
        str     r2, [r1]
        mov     r2, #0x56
        strb    r2, [r1, #1]
        ldrh    r0, [r1]
        EXPECT  r0, 0x5634, 40
        mov     r2, #0x78
        strb    r2, [r1]
        ldr     r0, [r1]
        EXPECT  r0, 0xAAAA5678, 41
        mov     r2, #0xBB
        strb    r2, [r1, #3]
        ldr     r0, [r1]
        EXPECT  r0, 0xBBAA5678, 42
        subs    r5, r5, #1
        bne     .Lbyte_loop

        @ The locked BIOS answers its latch whatever the address.
        mov     r1, #0
        ldr     r3, [r1]
        ldr     r0, [r1, #0x10]
        EXPECT_REG r0, r3, 50
        ldr     r1, =0x3FFC
        ldr     r0, [r1]
        EXPECT_REG r0, r3, 51
        mov     r1, #0
        ldrh    r0, [r1, #2]
        EXPECT_REG r0, "r3, lsr #16", 52
        ldrb    r0, [r1, #1]
        mov     r2, r3, lsr #8
        and     r2, r2, #0xFF
        EXPECT_REG r0, r2, 53

        @ Open bus from ARM code: the word two instructions ahead.
        ldr     r1, =0x00004000
        ldr     r0, [r1]
        b       1f
        .word   0x5AA5C33C
1:      EXPECT  r0, 0x5AA5C33C, 60
        ldr     r1, =0x01000002
        ldrh    r0, [r1]
        b       1f
        .word   0x9876ABCD
1:      EXPECT  r0, 0x9876, 61
        ldr     r1, =0x10000003
        ldrb    r0, [r1]
        b       1f
        .word   0x42000000
1:      EXPECT  r0, 0x42, 62
        mvn     r1, #3
        ldr     r0, [r1]
        b       1f
        .word   0x13579BDF
1:      EXPECT  r0, 0x13579BDF, 63

        @ From Thumb code: the halfword after the next, in both halves.
        ldr     r0, =thumb_open_bus + 1
        mov     lr, pc
        bx      r0
        EXPECT  r0, 0xBEEFBEEF, 64
        EXPECT  r1, 0xA55AA55A, 65

        @ The I/O block is not mirrored: past its 1 KiB everything reads 0.
        EXPECT_HALF 0x04000130, 0x03FF, 70
        EXPECT_HALF 0x04000530, 0, 71
        EXPECT_HALF 0x04FF0130, 0, 72
        EXPECT_HALF 0x04000088, 0x0200, 73

        mov     r0, #0
        VERDICT_ROUTINE

        .thumb
        .type   thumb_open_bus, %function
        .thumb_func
thumb_open_bus:
        ldr     r2, =0x00004000
        ldr     r0, [r2]
        b       1f
        .hword  0xBEEF
        .hword  0
1:      ldr     r2, =0x20000000
        ldr     r1, [r2]
        b       1f
        .hword  0xA55A
        .hword  0
1:      bx      lr
        .ltorg

        .balign 4
rom_marker:
        .word   0x600DF00D
byte_targets:
        .word   0x05000100, 0x06000080, 0x06014000, 0x07000100
