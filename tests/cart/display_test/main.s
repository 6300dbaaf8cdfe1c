@ Display-timing test cartridge for the machine bus: VCOUNT runs through
@ lines 0-227, DISPSTAT shows VBlank on lines 160-227, HBlank within every
@ line and the VCount match, the three display interrupts are requested in IF
@ only while enabled in DISPSTAT (HBlank on blank lines too), and a line and
@ a frame take 1,232 and 280,896 cycles.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    DISPSTAT, 0x004
        .equ    VCOUNT, 0x006
        .equ    TM2CNT, 0x108

@ Stop with verdict \n unless the timer counted from r4 to r5 (16 bits, so
@ across its wrap too) \low to \low + \span - 1 ticks.
        .macro  EXPECT_TICKS low, span, n
        sub     r0, r5, r4
        mov     r0, r0, lsl #16
        mov     r0, r0, lsr #16
        ldr     r12, =\low
        sub     r0, r0, r12
        cmp     r0, #\span
        movhs   r0, #\n
        bhs     fail
        .endm

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =IO
        @ VCOUNT moves.
        ldrh    r4, [r9, #VCOUNT]
        ldr     r3, =TIMEOUT
1:      subs    r3, r3, #1
        moveq   r0, #1
        beq     fail
        ldrh    r0, [r9, #VCOUNT]
        cmp     r0, r4
        beq     1b

        @ The stored DISPSTAT keeps bits 3-15; bits 0-2 are the display's.
        ldr     r0, =(100 << 8) | 0x3F
        strh    r0, [r9, #DISPSTAT]
        ldrh    r0, [r9, #DISPSTAT]
        bic     r0, r0, #7
        EXPECT  r0, (100 << 8) | 0x38, 2

        @ One whole frame of samples, from line 0 to line 0: every sample's
        @ flags agree with its line. r5 = highest line seen, r6 = flags seen
        @ (bit 0 HBlank set, bit 1 HBlank clear, bit 2 match, bit 3 VBlank).
        WAIT_LINE 227
        WAIT_LINE 0
        mov     r5, #0
        mov     r6, #0
        ldr     r3, =TIMEOUT
.Lsample:
        subs    r3, r3, #1
        moveq   r0, #3
        beq     fail
        ldr     r0, [r9, #DISPSTAT]
        mov     r1, r0, lsr #16
        cmp     r1, #228
        movhs   r0, #4
        bhs     fail
        cmp     r1, r5
        movhi   r5, r1
        @ VBlank bit = line in 160..227.
        and     r2, r0, #1
        cmp     r1, #160
        eorhs   r2, r2, #1
        cmp     r2, #0
        movne   r0, #5
        bne     fail
        orrhs   r6, r6, #8
        @ VCount match bit = line 100.
        and     r2, r0, #4
        cmp     r1, #100
        eoreq   r2, r2, #4
        cmp     r2, #0
        movne   r0, #6
        bne     fail
        cmp     r1, #100
        orreq   r6, r6, #4
        tst     r0, #2
        orrne   r6, r6, #1
        orreq   r6, r6, #2
        @ Done when the frame wrapped back to line 0 after line 227.
        cmp     r5, #227
        bne     .Lsample
        cmp     r1, #0
        bne     .Lsample
        EXPECT  r6, 0xF, 7

        @ Interrupt requests while enabled (bits 3-5): lines 100 and 160 and
        @ every HBlank on the way.
        IF_CLEAR_ALL
        WAIT_LINE 161
        IF_READ r0
        EXPECT  r0, 0x7, 10
        @ HBlank requests on blank lines as well.
        ldr     r0, =(100 << 8) | 0x10
        strh    r0, [r9, #DISPSTAT]
        WAIT_LINE 170
        IF_CLEAR_ALL
        WAIT_LINE 172
        IF_READ r0
        EXPECT  r0, 0x2, 11
        @ Nothing is requested while the enables are clear.
        ldr     r0, =(100 << 8)
        strh    r0, [r9, #DISPSTAT]
        IF_CLEAR_ALL
        WAIT_LINE 0
        WAIT_LINE 161
        IF_READ r0
        EXPECT  r0, 0, 12

        @ A line and a frame by the clock: timer 2 at 1 tick per cycle for a
        @ line, at 64 cycles per tick for a frame. The poll loop takes 7
        @ cycles, so each edge is seen up to 6 cycles late.
        ldr     r10, =IO + TM2CNT
        mov     r0, #0
        strh    r0, [r10, #2]
        strh    r0, [r10]
        mov     r0, #0x80
        strh    r0, [r10, #2]
        WAIT_LINE 20
        ldrh    r4, [r10]
        WAIT_LINE 21
        ldrh    r5, [r10]
        EXPECT_TICKS 1232 - 8, 16, 20
        mov     r0, #0
        strh    r0, [r10, #2]
        mov     r0, #0x81
        strh    r0, [r10, #2]
        WAIT_LINE 30
        ldrh    r4, [r10]
        WAIT_LINE 29
        WAIT_LINE 30
        ldrh    r5, [r10]
        @ 280,896 / 64 = 4389 ticks, give or take one.
        EXPECT_TICKS 4389 - 1, 3, 21

        mov     r0, #0
        VERDICT_ROUTINE
