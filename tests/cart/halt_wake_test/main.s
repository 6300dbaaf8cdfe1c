@ Halt and wake test cartridge (needs a BIOS): a halted CPU wakes as soon as
@ an enabled interrupt is requested (IE AND IF), whatever IME and CPSR.I
@ say, and only then do IME and CPSR.I decide whether it is entered; a woken
@ CPU enters the pending interrupt before the instruction after the halt, in
@ ARM and in Thumb. The last checks wait through the BIOS, whose IntrWait may
@ halt and clear IME in the very next instruction: a one-shot interrupt must
@ end the wait in the frame it arrives, and VBlankIntrWait must return in
@ the VBlank it waited for, not one frame later.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    COUNTER,  0x03000100    @ interrupts entered
        .equ    VBLANKS,  0x03000104    @ VBlank interrupts entered
        .equ    RET_ADDR, 0x03000108    @ where the last one returned to

@ Timer 0 at one tick per cycle, interrupt on overflow, 0x1000 cycles away.
        .equ    WAKE_RELOAD, 0xF000
        .equ    TIMER_IRQ_1, 0xC0

@ Stop with verdict \n unless timer 0 read \reg shortly after its overflow
@ (the counter restarted from WAKE_RELOAD less than 0x40 cycles ago). A late
@ wake reads a counter much further on, an early one a counter below it.
        .macro  EXPECT_JUST_WOKEN reg, n
        sub     \reg, \reg, #WAKE_RELOAD
        cmp     \reg, #0x40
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
        bl      reset_counts
        IF_CLEAR_ALL
        mov     r0, #0x08               @ timer 0 only
        strh    r0, [r8]

        @ IME 0: the timer's request wakes the CPU, nothing is entered.
        mov     r0, #0
        strh    r0, [r8, #8]
        TIMER_START 0, WAKE_RELOAD, TIMER_IRQ_1, r10
        mov     r2, #0
        strb    r2, [r9, #0x301]
        ldrh    r4, [r10]
        strh    r2, [r10, #2]
        IF_READ r5
        EXPECT_JUST_WOKEN r4, 1
        EXPECT_REG r5, #0x08, 2
        EXPECT_WORD COUNTER, 0, 2

        @ IME 1 and CPSR.I set: woken, not entered until I is cleared.
        IF_CLEAR_ALL
        mov     r0, #1
        strh    r0, [r8, #8]
        msr     cpsr_c, #(MODE_SYS | 0x80)
        TIMER_START 0, WAKE_RELOAD, TIMER_IRQ_1, r10
        mov     r2, #0
        strb    r2, [r9, #0x301]
        ldrh    r4, [r10]
        EXPECT_JUST_WOKEN r4, 3
        EXPECT_WORD COUNTER, 0, 4
        msr     cpsr_c, #MODE_SYS
.Lentered_after_msr:
        EXPECT_WORD COUNTER, 1, 5
        EXPECT_WORD RET_ADDR, .Lentered_after_msr, 5

        @ All enabled: the handler runs before the write of IME := 0 that
        @ follows the halt, and returns to that write.
        bl      reset_counts
        TIMER_START 0, WAKE_RELOAD, TIMER_IRQ_1, r10
        mov     r2, #0
        strb    r2, [r9, #0x301]
.Lime_off_arm:
        strh    r2, [r8, #8]
        EXPECT_WORD COUNTER, 1, 6
        EXPECT_WORD RET_ADDR, .Lime_off_arm, 7

        @ The same in Thumb code.
        bl      reset_counts
        mov     r0, #1
        strh    r0, [r8, #8]
        mov     r5, r9
        mov     r6, r8
        TIMER_START 0, WAKE_RELOAD, TIMER_IRQ_1, r10
        adr     r0, .Lhalt_thumb + 1
        bx      r0
        .thumb
.Lhalt_thumb:
        movs    r2, #0
        ldr     r3, =0x301
        strb    r2, [r5, r3]
.Lime_off_thumb:
        strh    r2, [r6, #8]
        ldr     r0, =.Lback_in_arm
        bx      r0
        .ltorg
        .arm
.Lback_in_arm:
        EXPECT_WORD COUNTER, 1, 8
        EXPECT_WORD RET_ADDR, .Lime_off_thumb, 9

        @ VBlankIntrWait through the BIOS returns in the VBlank it waited
        @ for, three times in a row.
        bl      reset_counts
        mov     r0, #0x0008             @ VBlank interrupt requests
        strh    r0, [r9, #4]
        mov     r0, #0x09               @ VBlank and timer 0
        strh    r0, [r8]
        IF_CLEAR_ALL
        mov     r0, #1
        strh    r0, [r8, #8]
        mov     r7, #0
.Lvblank_waits:
        swi     0x050000
        add     r7, r7, #1
        ldrh    r0, [r9, #6]
        EXPECT  r0, 160, 10
        ldr     r1, =VBLANKS
        ldr     r0, [r1]
        EXPECT_REG r0, r7, 11
        cmp     r7, #3
        blo     .Lvblank_waits

        @ IntrWait for a one-shot timer interrupt 100 lines after the VBlank
        @ start ends the wait at line 32, before the next VBlank.
        swi     0x050000
        ldr     r1, =VBLANKS
        ldr     r7, [r1]
        TIMER_START 0, 0x10000 - 1925, 0xC1, r10   @ 1925 ticks of 64 cycles: 100 lines
        mov     r0, #1
        mov     r1, #0x08
        swi     0x040000
        ldrh    r4, [r9, #6]
        sub     r4, r4, #32
        cmp     r4, #2
        movhs   r0, #12
        bhs     fail
        ldr     r1, =VBLANKS
        ldr     r0, [r1]
        EXPECT_REG r0, r7, 13

        mov     r0, #0
        strh    r0, [r8, #8]
        strh    r0, [r9, #4]
        b       fail

@ Zero the handler's counters. Clobbers r0, r1.
reset_counts:
        mov     r0, #0
        ldr     r1, =COUNTER
        str     r0, [r1]
        str     r0, [r1, #4]
        str     r0, [r1, #8]
        bx      lr

@ Called by the BIOS in IRQ mode. Besides counting, stops timer 0 after its
@ overflow (its interrupts are one-shot) and records where the interrupted
@ code resumes: the BIOS pushed r0-r3, r12 and lr (resume address + 4) on
@ the IRQ stack.
        .type   irq_handler, %function
irq_handler:
        ACK_AND_COUNT COUNTER
        tst     r1, #0x08
        movne   r3, #0
        strhne  r3, [r0, #-0xFE]        @ timer 0 control (0x04000102)
        ldr     r3, [sp, #20]
        sub     r3, r3, #4
        str     r3, [r2, #8]
        bx      lr
        .ltorg

        VERDICT_ROUTINE
