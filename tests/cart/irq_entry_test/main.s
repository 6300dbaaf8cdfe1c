@ Interrupt entry test cartridge (needs a BIOS): interrupts taken from ARM
@ and from Thumb code return to the instruction they interrupted, with that
@ code's r0-r3, r12 and flags as they were, and the handler sees them in the
@ BIOS's frame; a handler that re-enables interrupts gets a nested one; IE,
@ IME and CPSR.I each hold a request back until they allow it, and it is
@ taken right after the instruction that does. Then a busy loop in each
@ instruction set, interrupted about a hundred times, must compute what it
@ computes undisturbed.

        .include "cart_common.inc"

        CART_HEADER start

@ What the handler records, from COUNTER on.
        .equ    COUNTER,   0x03000100   @ interrupts entered
        .equ    DEPTH,     0x03000104   @ handlers running now
        .equ    MAX_DEPTH, 0x03000108
        .equ    NEST,      0x0300010C   @ nonzero: the first handler lets others in
        .equ    LOG_POS,   0x03000110   @ entries in LOG
        .equ    FRAME,     0x03000120   @ the last entry: saved r0-r3, r12, resume address, SPSR
        .equ    LOG,       0x03000140   @ per entry: request bit, resume address (8 entries)
        .equ    RESULTS,   0x03000200   @ busy-loop results, undisturbed then interrupted

        .equ    IRQ_TIMER0, 0x08
        .equ    IRQ_TIMER1, 0x10

@ Stop with verdict \n unless the handler's last frame holds the markers
@ that set_markers leaves, the resume address \resume and the SPSR \spsr.
        .macro  EXPECT_FRAME resume, spsr, n
        ldr     r4, =FRAME
        ldmia   r4, {r0-r3, r5-r7}
        EXPECT  r0, 0xA0A0A0A0, \n
        EXPECT  r1, 0xA1A1A1A1, \n
        EXPECT  r2, 0xA2A2A2A2, \n
        EXPECT  r3, 0xA3A3A3A3, \n
        EXPECT  r5, 0xACACACAC, \n
        EXPECT  r6, \resume, \n
        EXPECT  r7, \spsr, \n
        .endm

@ Stop with verdict \n unless r0-r3 and r12 still hold the markers.
        .macro  EXPECT_MARKERS n
        ldr     r4, =0xACACACAC
        EXPECT_REG r12, r4, \n
        EXPECT  r0, 0xA0A0A0A0, \n
        EXPECT  r1, 0xA1A1A1A1, \n
        EXPECT  r2, 0xA2A2A2A2, \n
        EXPECT  r3, 0xA3A3A3A3, \n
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
        IF_CLEAR_ALL

        @ ARM: a request held back by IME is taken right after IME := 1
        @ and returns there with registers and flags as they were.
        bl      reset_record
        mov     r0, #IRQ_TIMER0
        strh    r0, [r8]
        mov     r0, #IRQ_TIMER0
        bl      pend_timers
        mov     r4, #1
        bl      set_markers
        SET_FLAGS 0xA
        strh    r4, [r8, #8]
.Larm_resume:
        mrs     r11, cpsr
        EXPECT_MARKERS 1
        EXPECT  r11, 0xA000001F, 2
        EXPECT_WORD COUNTER, 1, 3
        EXPECT_FRAME .Larm_resume, 0xA000001F, 4

        @ Thumb: the same, the SPSR with T set.
        bl      reset_record
        mov     r0, #0
        strh    r0, [r8, #8]
        mov     r0, #IRQ_TIMER0
        bl      pend_timers
        mov     r4, #1
        mov     r5, r8
        bl      set_markers
        SET_FLAGS 0x5
        adr     r6, .Lthumb_ime + 1
        bx      r6
        .thumb
.Lthumb_ime:
        strh    r4, [r5, #8]
.Lthumb_resume:
        ldr     r6, =.Lthumb_back
        bx      r6
        .ltorg
        .arm
.Lthumb_back:
        mrs     r11, cpsr
        EXPECT_MARKERS 5
        EXPECT  r11, 0x5000001F, 6
        EXPECT_WORD COUNTER, 1, 7
        EXPECT_FRAME .Lthumb_resume, 0x5000003F, 8

        @ IE: a request it does not enable waits for it, whatever IME says,
        @ and is taken right after the write that enables it.
        bl      reset_record
        mov     r0, #0
        strh    r0, [r8, #8]
        mov     r0, #IRQ_TIMER1
        strh    r0, [r8]
        mov     r0, #IRQ_TIMER0
        bl      pend_timers
        mov     r0, #1
        strh    r0, [r8, #8]
        DELAY   200
        EXPECT_WORD COUNTER, 0, 9
        mov     r4, #(IRQ_TIMER0 | IRQ_TIMER1)
        bl      set_markers
        strh    r4, [r8]
.Lie_resume:
        EXPECT_MARKERS 10
        EXPECT_WORD COUNTER, 1, 10
        EXPECT_WORD LOG + 4, .Lie_resume, 10

        @ CPSR.I: masked until cleared, then taken right after the MSR.
        bl      reset_record
        mov     r0, #0
        strh    r0, [r8, #8]
        mov     r0, #IRQ_TIMER0
        bl      pend_timers
        msr     cpsr_c, #(MODE_SYS | 0x80)
        mov     r0, #1
        strh    r0, [r8, #8]
        DELAY   200
        EXPECT_WORD COUNTER, 0, 11
        bl      set_markers
        msr     cpsr_c, #MODE_SYS
.Li_resume:
        EXPECT_MARKERS 12
        EXPECT_WORD COUNTER, 1, 12
        EXPECT_WORD LOG + 4, .Li_resume, 12

        @ Nesting: the first handler takes the lowest request (timer 0) and
        @ re-enables interrupts in System mode; the second request (timer 1)
        @ is taken there at once, and both return where they interrupted.
        bl      reset_record
        mov     r0, #0
        strh    r0, [r8, #8]
        mov     r0, #1
        ldr     r1, =NEST
        str     r0, [r1]
        mov     r0, #(IRQ_TIMER0 | IRQ_TIMER1)
        bl      pend_timers
        mov     r4, #1
        bl      set_markers
        SET_FLAGS 0x3
        strh    r4, [r8, #8]
.Lnest_resume:
        mrs     r11, cpsr
        EXPECT_MARKERS 13
        EXPECT  r11, 0x3000001F, 13
        EXPECT_WORD COUNTER, 2, 14
        EXPECT_WORD MAX_DEPTH, 2, 14
        EXPECT_WORD DEPTH, 0, 14
        EXPECT_WORD LOG, IRQ_TIMER0, 15
        EXPECT_WORD LOG + 4, .Lnest_resume, 15
        EXPECT_WORD LOG + 8, IRQ_TIMER1, 16
        EXPECT_WORD LOG + 12, .Lnested_resume, 16
        ldr     r1, =NEST
        mov     r0, #0
        str     r0, [r1]

        @ Busy loops in ARM and Thumb: undisturbed (IME 0), then under a
        @ timer interrupt every 512 cycles; the results must agree.
        mov     r0, #0
        strh    r0, [r8, #8]
        IF_CLEAR_ALL
        ldr     r4, =RESULTS
        bl      run_busy_loops
        bl      reset_record
        mov     r0, #IRQ_TIMER0
        strh    r0, [r8]
        TIMER_START 0, 0xFE00, 0xC0, r10
        mov     r0, #1
        strh    r0, [r8, #8]
        ldr     r4, =RESULTS + 0x40
        bl      run_busy_loops
        mov     r0, #0
        strh    r0, [r8, #8]
        strh    r0, [r10, #2]
        ldr     r1, =COUNTER
        ldr     r0, [r1]
        cmp     r0, #150
        movlo   r0, #17
        blo     fail
        ldr     r4, =RESULTS
        mov     r5, #0
.Lcompare:
        ldr     r0, [r4, r5]
        add     r6, r5, #0x40
        ldr     r1, [r4, r6]
        EXPECT_REG r0, r1, 18
        add     r5, r5, #4
        cmp     r5, #40
        blo     .Lcompare

        IF_CLEAR_ALL
        mov     r0, #0
        strh    r0, [r8]
        b       fail

@ r0-r3 and r12 := the markers the checks look for. Keeps the flags.
set_markers:
        ldr     r0, =0xA0A0A0A0
        ldr     r1, =0xA1A1A1A1
        ldr     r2, =0xA2A2A2A2
        ldr     r3, =0xA3A3A3A3
        ldr     r12, =0xACACACAC
        bx      lr

@ Zero the handler's record. Clobbers r0-r2.
reset_record:
        ldr     r1, =COUNTER
        mov     r0, #0
        mov     r2, #0x40
1:      subs    r2, r2, #4
        str     r0, [r1, r2]
        bne     1b
        ldr     r1, =LOG
        mov     r2, #0x40
2:      subs    r2, r2, #4
        str     r0, [r1, r2]
        bne     2b
        bx      lr

@ Request the timer interrupts in r0 (IRQ_TIMER0, IRQ_TIMER1) by letting
@ those timers overflow, with IME 0, then stop them. r10 = TIMERS,
@ r8 = IE. Verdict 98 when a request never shows in IF. Clobbers r0-r3, r12.
pend_timers:
        mov     r2, r0
        tst     r2, #IRQ_TIMER0
        ldrne   r0, =0xFFF0
        strhne  r0, [r10]
        movne   r0, #0xC0
        strhne  r0, [r10, #2]
        tst     r2, #IRQ_TIMER1
        ldrne   r0, =0xFFF0
        strhne  r0, [r10, #4]
        movne   r0, #0xC0
        strhne  r0, [r10, #6]
        ldr     r3, =TIMEOUT
1:      subs    r3, r3, #1
        moveq   r0, #98
        beq     fail
        ldrh    r0, [r8, #2]
        and     r0, r0, r2
        cmp     r0, r2
        bne     1b
        mov     r0, #0
        strh    r0, [r10, #2]
        strh    r0, [r10, #6]
        bx      lr

@ Both busy loops, their results stored from r4 on (ten words). The loops
@ carry flags from one instruction to one a few instructions later and keep
@ values in r0-r3 and r12, so an interrupt that disturbs any of them changes
@ a result. Clobbers r0-r7, r12.
run_busy_loops:
        stmfd   sp!, {lr}
        ldr     r12, =3000
        bl      busy_arm
        stmia   r4!, {r0-r3, r12}
        ldr     r0, =busy_thumb + 1
        mov     lr, pc
        bx      r0
        stmia   r4!, {r0-r3, r12}
        ldmfd   sp!, {lr}
        bx      lr

busy_arm:
        mov     r0, #1
        ldr     r1, =0x9E3779B9
        mov     r2, #0
        mov     r3, #0
1:      adds    r0, r0, r1
        eor     r1, r1, r0, ror #7
        adc     r2, r2, r0
        movvs   r3, r3, ror #1
        addmi   r3, r3, #1
        subs    r12, r12, #1
        add     r12, r12, r0, lsl #20
        sub     r12, r12, r0, lsl #20
        bne     1b
        add     r12, r2, r3
        bx      lr
        .ltorg

        .thumb
busy_thumb:
        movs    r7, #0
        mov     r12, r7
        ldr     r7, =3000
        movs    r0, #1
        ldr     r1, =0x9E3779B9
        movs    r2, #0
        movs    r3, #0
1:      adds    r0, r0, r1
        add     r12, r0
        adcs    r2, r0
        bvc     2f
        adds    r3, #1
2:      eors    r1, r0
        bcc     3f
        adds    r3, #2
3:      subs    r7, #1
        bne     1b
        bx      lr
        .ltorg
        .arm

@ Called by the BIOS in IRQ mode with sp at the frame it pushed: r0-r3,
@ r12, then lr (the resume address + 4). Takes the lowest enabled request,
@ records it and the frame, and when NEST is set lets a second interrupt in
@ while it runs.
        .type   irq_handler, %function
irq_handler:
        ldr     r0, =COUNTER
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        ldr     r1, [r0, #4]
        add     r1, r1, #1
        str     r1, [r0, #4]
        ldr     r2, [r0, #8]
        cmp     r1, r2
        strhi   r1, [r0, #8]
        ldr     r3, =IO + 0x200
        ldrh    r1, [r3, #2]
        ldrh    r2, [r3]
        and     r1, r1, r2
        rsb     r2, r1, #0
        and     r1, r1, r2
        strh    r1, [r3, #2]
        @ The frame: five saved registers, the resume address, the SPSR.
        add     r2, r0, #(FRAME - COUNTER)
        ldr     r3, [sp]
        str     r3, [r2]
        ldr     r3, [sp, #4]
        str     r3, [r2, #4]
        ldr     r3, [sp, #8]
        str     r3, [r2, #8]
        ldr     r3, [sp, #12]
        str     r3, [r2, #12]
        ldr     r3, [sp, #16]
        str     r3, [r2, #16]
        ldr     r3, [sp, #20]
        sub     r3, r3, #4
        str     r3, [r2, #20]
        mrs     r3, spsr
        str     r3, [r2, #24]
        @ The log entry: request bit and resume address.
        ldr     r2, [r0, #(LOG_POS - COUNTER)]
        add     r3, r2, #1
        and     r3, r3, #7
        str     r3, [r0, #(LOG_POS - COUNTER)]
        add     r2, r0, r2, lsl #3
        add     r2, r2, #(LOG - COUNTER)
        ldr     r3, [sp, #20]
        sub     r3, r3, #4
        stmia   r2, {r1, r3}
        @ Nest when asked, in the outermost handler only.
        ldr     r1, [r0, #4]
        cmp     r1, #1
        ldreq   r1, [r0, #(NEST - COUNTER)]
        cmpeq   r1, #1
        bne     .Lhandler_done
        mrs     r3, spsr
        stmfd   sp!, {r3, lr}
        msr     cpsr_c, #MODE_SYS
.Lnested_resume:
        msr     cpsr_c, #MODE_IRQ_MASKED
        ldmfd   sp!, {r3, lr}
        msr     spsr_fsxc, r3
.Lhandler_done:
        ldr     r1, [r0, #4]
        sub     r1, r1, #1
        str     r1, [r0, #4]
        bx      lr
        .ltorg

        VERDICT_ROUTINE
