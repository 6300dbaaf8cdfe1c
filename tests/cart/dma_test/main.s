@ DMA test cartridge for the machine bus: immediate transfers with every
@ address control, unit size, alignment, count 0 and repeat; a VBlank
@ transfer; HBlank transfers on the visible lines only, with the destination
@ continuing or reloaded; the special timing that never starts channel 0;
@ and sound-FIFO refills driven by a timer.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    DMA0,    0x040000B0
        .equ    DMA1,    0x040000BC
        .equ    DMA2,    0x040000C8
        .equ    SRC,     0x02001000     @ 320 halfwords: 0x5A00 + index
        .equ    DST,     0x02002000

@ Channel at r11: SAD, DAD, CNT_L, then CNT_H (a 32-bit write of count and
@ control, as games do).
        .macro  DMA_RUN sad, dad, count, cnt_h
        ldr     r0, =\sad
        str     r0, [r11]
        ldr     r0, =\dad
        str     r0, [r11, #4]
        ldr     r0, =(\count) | ((\cnt_h) << 16)
        str     r0, [r11, #8]
        .endm

@ Fill \count halfwords at DST with 0xEEEE. Clobbers r0-r2.
        .macro  CLEAR_DST count
        ldr     r1, =DST
        ldr     r2, =\count
        ldr     r0, =0xEEEE
1:      strh    r0, [r1], #2
        subs    r2, r2, #1
        bne     1b
        .endm

@ Timer 0 (control at r1 + 2) runs for about 800 cycles, then stops.
        .macro  TIMER0_BURST
        mov     r0, #0x80
        strh    r0, [r1, #2]
        DELAY   200
        mov     r0, #0
        strh    r0, [r1, #2]
        .endm

@ Disable the channel at r11.
        .macro  DMA_STOP
        mov     r0, #0
        strh    r0, [r11, #10]
        .endm

@ Let the channel at r11, armed in VBlank, run through the visible lines of
@ one frame, then disable it.
        .macro  HBLANK_FRAME
        WAIT_LINE 0
        WAIT_LINE 160
        DMA_STOP
        .endm

        .macro  EXPECT_DST index, value, n
        EXPECT_HALF DST + 2 * \index, \value, \n
        .endm

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =IO
        ldr     r1, =SRC
        ldr     r0, =0x5A00
        mov     r2, #320
1:      strh    r0, [r1], #2
        add     r0, r0, #1
        subs    r2, r2, #1
        bne     1b
        IF_CLEAR_ALL

        @ Immediate, words, both incrementing, interrupt at the end.
        ldr     r11, =DMA0
        CLEAR_DST 16
        DMA_RUN SRC, DST, 4, 0xC400
        EXPECT_DST 0, 0x5A00, 1
        EXPECT_DST 7, 0x5A07, 2
        EXPECT_DST 8, 0xEEEE, 3
        ldrh    r0, [r11, #10]
        EXPECT  r0, 0x4400, 4
        IF_READ r0
        EXPECT  r0, 0x0100, 5
        @ Halfwords, source decrementing.
        CLEAR_DST 16
        DMA_RUN SRC + 6, DST, 4, 0x8080
        EXPECT_DST 0, 0x5A03, 10
        EXPECT_DST 3, 0x5A00, 11
        EXPECT_DST 4, 0xEEEE, 12
        @ Destination decrementing.
        CLEAR_DST 16
        DMA_RUN SRC, DST + 6, 4, 0x8020
        EXPECT_DST 3, 0x5A00, 13
        EXPECT_DST 0, 0x5A03, 14
        @ Destination fixed: the last unit stays.
        CLEAR_DST 16
        DMA_RUN SRC, DST, 4, 0x8040
        EXPECT_DST 0, 0x5A03, 15
        EXPECT_DST 1, 0xEEEE, 16
        @ Source fixed: the first unit everywhere.
        CLEAR_DST 16
        DMA_RUN SRC, DST, 4, 0x8100
        EXPECT_DST 3, 0x5A00, 17
        EXPECT_DST 4, 0xEEEE, 18
        @ Source control 3 increments for an immediate transfer.
        CLEAR_DST 16
        DMA_RUN SRC, DST, 4, 0x8180
        EXPECT_DST 3, 0x5A03, 19
        @ Misaligned addresses are aligned down to the unit.
        CLEAR_DST 16
        DMA_RUN SRC + 3, DST + 1, 2, 0x8000
        EXPECT_DST 0, 0x5A01, 20
        EXPECT_DST 1, 0x5A02, 21
        DMA_RUN SRC + 7, DST + 2, 1, 0x8400
        EXPECT_DST 0, 0x5A02, 22
        EXPECT_DST 1, 0x5A03, 23
        @ The cartridge as source, at an odd address.
        CLEAR_DST 16
        DMA_RUN rom_table + 1, DST, 2, 0x8000
        EXPECT_DST 0, 0xC0DE, 24
        EXPECT_DST 1, 0xBEEF, 25
        @ Repeat on an immediate transfer: the channel stays enabled, and
        @ enabling it again does not run it again.
        CLEAR_DST 16
        DMA_RUN SRC, DST, 2, 0x8200
        ldrh    r0, [r11, #10]
        EXPECT  r0, 0x8200, 26
        ldr     r1, =DST
        ldr     r0, =0x1111
        strh    r0, [r1]
        mov     r0, #0x8200
        strh    r0, [r11, #10]
        EXPECT_DST 0, 0x1111, 27
        DMA_STOP
        @ Count 0 on channel 0 moves 0x4000 units.
        ldr     r1, =0x02010000 + 0x8000
        ldr     r0, =0x7777
        strh    r0, [r1]
        ldr     r1, =0x03000000 + 0x7FFE
        ldrh    r4, [r1]
        DMA_RUN 0x03000000, 0x02010000, 0, 0x8000
        ldr     r1, =0x02010000 + 0x7FFE
        ldrh    r0, [r1]
        EXPECT_REG r0, r4, 28
        EXPECT_HALF 0x02010000 + 0x8000, 0x7777, 29

        @ VBlank timing: nothing until line 160, then one run, then disabled.
        ldr     r11, =DMA1
        CLEAR_DST 16
        WAIT_LINE 10
        DMA_RUN SRC, DST, 4, 0x9400
        WAIT_LINE 100
        EXPECT_DST 0, 0xEEEE, 30
        WAIT_LINE 161
        EXPECT_DST 0, 0x5A00, 31
        EXPECT_DST 7, 0x5A07, 32
        EXPECT_DST 8, 0xEEEE, 33
        ldrh    r0, [r11, #10]
        EXPECT  r0, 0x1400, 34

        @ HBlank timing with repeat, one unit a line: armed in VBlank, it runs
        @ at the HBlank of lines 0-159 only, the destination continuing.
        ldr     r11, =DMA2
        CLEAR_DST 200
        WAIT_LINE 170
        DMA_RUN SRC, DST, 1, 0xA200
        WAIT_LINE 200
        EXPECT_DST 0, 0xEEEE, 40
        HBLANK_FRAME
        EXPECT_DST 0, 0x5A00, 41
        EXPECT_DST 159, 0x5A00 + 159, 42
        EXPECT_DST 160, 0xEEEE, 43
        @ Destination control 3 reloads DAD each line; the source continues.
        CLEAR_DST 8
        WAIT_LINE 170
        DMA_RUN SRC, DST, 2, 0xA260
        HBLANK_FRAME
        EXPECT_DST 0, 0x5A00 + 318, 44
        EXPECT_DST 1, 0x5A00 + 319, 45
        EXPECT_DST 2, 0xEEEE, 46
        @ Source control 3 holds the source still on HBlank.
        CLEAR_DST 8
        WAIT_LINE 170
        DMA_RUN SRC + 10, DST, 1, 0xA380
        HBLANK_FRAME
        EXPECT_DST 0, 0x5A05, 47
        EXPECT_DST 1, 0x5A05, 48

        @ The special timing never starts channel 0; the channel stays armed.
        ldr     r11, =DMA0
        CLEAR_DST 8
        DMA_RUN SRC, DST, 4, 0xB000
        WAIT_LINE 0
        WAIT_LINE 161
        EXPECT_DST 0, 0xEEEE, 50
        ldrh    r0, [r11, #10]
        EXPECT  r0, 0xB000, 51
        DMA_STOP

        @ Sound FIFO A on timer 0: each overflow that leaves the FIFO low pulls
        @ four words through channel 1, which requests its interrupt and stays
        @ enabled.
        IF_CLEAR_ALL
        ldr     r1, =IO + 0x84
        mov     r0, #0x80
        strh    r0, [r1]
        ldr     r1, =IO + 0x82
        ldr     r0, =0x0B0E
        strh    r0, [r1]
        ldr     r11, =DMA1
        DMA_RUN SRC, 0x040000A0, 0, 0xF640
        ldr     r1, =IO + 0x100
        ldr     r0, =0xFF00
        strh    r0, [r1]
        TIMER0_BURST
        IF_READ r0
        EXPECT  r0, 0x0200, 60
        ldrh    r0, [r11, #10]
        EXPECT  r0, 0xF640, 61
        @ Halfword units are not a FIFO transfer: nothing is pulled.
        IF_CLEAR_ALL
        DMA_STOP
        ldr     r0, =0xF240
        strh    r0, [r11, #10]
        TIMER0_BURST
        IF_READ r0
        EXPECT  r0, 0, 62

        mov     r0, #0
        VERDICT_ROUTINE

        .balign 4
rom_table:
        .hword  0xC0DE, 0xBEEF
