@ Interrupt wait test cartridge (needs a BIOS): VBlankIntrWait and IntrWait
@ through the BIOS, with the game's handler reporting to the flag word at
@ 0x03007FF8, and halts (a HALTCNT write, SWI 2) woken by VBlank, from ARM
@ and from Thumb. Each wait must end in the line and the frame it waited
@ for: checked against VCOUNT, a frame count kept by the handler and a
@ free-running timer.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    COUNTER, 0x03000100     @ interrupts entered
        .equ    VBLANKS, 0x03000104     @ VBlank interrupts entered

        .equ    IRQ_VBLANK, 0x01
        .equ    IRQ_TIMER1, 0x10

@ r0 := the VBlank count. Clobbers r1.
        .macro  VBLANK_COUNT
        ldr     r1, =VBLANKS
        ldr     r0, [r1]
        .endm

@ Stop with verdict \n unless VCOUNT is \first or the line after it.
        .macro  EXPECT_LINE_NEAR first, n
        ldrh    r0, [r9, #6]
        sub     r0, r0, #\first
        cmp     r0, #2
        movhs   r0, #\n
        bhs     fail
        .endm

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =IO
        add     r10, r9, #0x100         @ timers
        add     r8, r9, #0x200          @ IE, IF, IME
        SET_IRQ_HANDLER irq_handler
        mov     r0, #0
        strh    r0, [r8, #8]
        ldr     r1, =COUNTER
        str     r0, [r1]
        str     r0, [r1, #4]
        ldr     r1, =INTR_FLAGS
        strh    r0, [r1]
        mov     r0, #0x0008             @ VBlank interrupt requests
        strh    r0, [r9, #4]
        mov     r0, #(IRQ_VBLANK | IRQ_TIMER1)
        strh    r0, [r8]
        IF_CLEAR_ALL
        mov     r0, #1
        strh    r0, [r8, #8]
        TIMER_START 8, 0, 0x83, r10     @ timer 2: one tick per 1024 cycles

        @ VBlankIntrWait, three times after a first one: each returns in
        @ line 160 of the next frame, and the three take 3 frames
        @ (842688 cycles, 822.9 ticks of timer 2).
        swi     0x050000
        ldrh    r5, [r10, #8]
        VBLANK_COUNT
        mov     r6, r0
        mov     r7, #0
.Lvblank_waits:
        swi     0x050000
        add     r7, r7, #1
        ldrh    r0, [r9, #6]
        EXPECT  r0, 160, 1
        VBLANK_COUNT
        sub     r0, r0, r6
        EXPECT_REG r0, r7, 2
        cmp     r7, #3
        blo     .Lvblank_waits
        ldrh    r0, [r10, #8]
        sub     r0, r0, r5
        mov     r0, r0, lsl #16
        mov     r0, r0, lsr #16
        ldr     r1, =822
        sub     r0, r0, r1
        cmp     r0, #2
        movhs   r0, #3
        bhs     fail

        @ IntrWait(0, VBlank) with the flag already set returns at once and
        @ takes the flag; IntrWait(1, VBlank) discards it and waits a frame.
        VBLANK_COUNT
        mov     r6, r0
        ldr     r4, =INTR_FLAGS
        mov     r0, #IRQ_VBLANK
        strh    r0, [r4]
        mov     r0, #0
        mov     r1, #IRQ_VBLANK
        swi     0x040000
        VBLANK_COUNT
        EXPECT_REG r0, r6, 4
        ldrh    r0, [r4]
        EXPECT  r0, 0, 4
        mov     r0, #IRQ_VBLANK
        strh    r0, [r4]
        mov     r0, #1
        mov     r1, #IRQ_VBLANK
        swi     0x040000
        ldrh    r0, [r9, #6]
        EXPECT  r0, 160, 5
        VBLANK_COUNT
        sub     r0, r0, r6
        EXPECT  r0, 1, 5

        @ IntrWait(1, timer 1) is not ended by the VBlanks on the way: timer
        @ 1 fires 10973 ticks of 64 cycles (570 lines) after line 160, in
        @ line 46 two frames on. The VBlank flags stay for a later wait.
        VBLANK_COUNT
        mov     r6, r0
        TIMER_START 4, 0x10000 - 10973, 0xC1, r10
        mov     r0, #1
        mov     r1, #IRQ_TIMER1
        swi     0x040000
        mov     r0, #0
        strh    r0, [r10, #6]
        EXPECT_LINE_NEAR 46, 6
        VBLANK_COUNT
        sub     r0, r0, r6
        EXPECT  r0, 2, 7
        ldrh    r0, [r4]
        EXPECT  r0, IRQ_VBLANK, 8

        @ IntrWait(1, VBlank or timer 1) ends at the first of the two:
        @ timer 1, 100 lines (1925 ticks) after line 160.
        swi     0x050000
        VBLANK_COUNT
        mov     r6, r0
        TIMER_START 4, 0x10000 - 1925, 0xC1, r10
        mov     r0, #1
        mov     r1, #(IRQ_VBLANK | IRQ_TIMER1)
        swi     0x040000
        mov     r0, #0
        strh    r0, [r10, #6]
        EXPECT_LINE_NEAR 32, 9
        VBLANK_COUNT
        EXPECT_REG r0, r6, 9

        @ Halts woken by the next VBlank, whose handler has run when the
        @ instruction after the halt does: a HALTCNT write, then SWI 2.
        VBLANK_COUNT
        mov     r6, r0
        mov     r0, #0
        strb    r0, [r9, #0x301]
        VBLANK_COUNT
        sub     r0, r0, r6
        EXPECT  r0, 1, 10
        ldrh    r0, [r9, #6]
        EXPECT  r0, 160, 10
        swi     0x020000
        VBLANK_COUNT
        sub     r0, r0, r6
        EXPECT  r0, 2, 11
        ldrh    r0, [r9, #6]
        EXPECT  r0, 160, 11

        @ From Thumb: VBlankIntrWait, then Halt, each one frame.
        VBLANK_COUNT
        mov     r6, r0
        mov     r5, r9
        adr     r0, .Lthumb_waits + 1
        bx      r0
        .thumb
.Lthumb_waits:
        swi     5
        ldrh    r0, [r5, #6]
        T_EXPECT r0, 160, 12
        ldr     r1, =VBLANKS
        ldr     r0, [r1]
        subs    r0, r0, r6
        T_EXPECT r0, 1, 12
        swi     2
        ldrh    r0, [r5, #6]
        T_EXPECT r0, 160, 13
        ldr     r1, =VBLANKS
        ldr     r0, [r1]
        subs    r0, r0, r6
        T_EXPECT r0, 2, 13
        ldr     r0, =.Lthumb_done
        bx      r0
        .ltorg
        .arm
.Lthumb_done:
        mov     r0, #0
        strh    r0, [r8, #8]
        strh    r0, [r9, #4]
        strh    r0, [r10, #10]
        b       fail

@ Called by the BIOS in IRQ mode.
        .type   irq_handler, %function
irq_handler:
        ACK_AND_COUNT COUNTER
        bx      lr
        .ltorg

        VERDICT_ROUTINE
