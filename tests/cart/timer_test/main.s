@ Timer and wait-state test cartridge for the machine bus. A free-running
@ timer at one tick per cycle prices single loads and stores in every region
@ and DMA transfers (a 16-halfword copy from the cartridge to EWRAM costs 100
@ cycles); then the timers themselves: reload on enable, prescalers, count-up
@ cascade, overflow reload and their interrupt requests.
@
@ Costs follow the fixed wait-state table: a load costs 2 plus its access, a
@ store 1 plus its access, a data-processing operation 1, a taken branch 3;
@ instruction fetches are free. I/O accesses cost 1.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    TM0CNT, 0x0
        .equ    TM1CNT, 0x4
        .equ    TM2CNT, 0x8
        .equ    TM3CNT, 0xC

@ Cycles that \insn costs, by the timer-2 counter read before and after it:
@ the first read's 3 cycles are taken off. r9 = TIMERS.
        .macro  TIME insn, expected, n
        ldrh    r1, [r9, #TM2CNT]
        \insn
        ldrh    r2, [r9, #TM2CNT]
        sub     r0, r2, r1
        mov     r0, r0, lsl #16
        mov     r0, r0, lsr #16
        sub     r0, r0, #3
        EXPECT  r0, \expected, \n
        .endm

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =TIMERS
        TIMER_START TM2CNT, 0, 0x80
        ldr     r4, =rom_data
        ldr     r5, =0x02000200
        ldr     r6, =0x03001000
        ldr     r7, =0x06000000
        ldr     r8, =0x07000000
        ldr     r10, =0x05000000

        @ Single accesses, non-sequential: ROM 8/5, EWRAM 6/3, VRAM and
        @ palette 2/1, IWRAM and OAM 1.
        TIME    "mov r3, r3", 1, 1
        TIME    "ldr r3, [r4]", 10, 2
        TIME    "ldrh r3, [r4]", 7, 3
        TIME    "ldrb r3, [r4]", 7, 4
        TIME    "ldr r3, [r5]", 8, 5
        TIME    "ldrh r3, [r5]", 5, 6
        TIME    "ldr r3, [r6]", 3, 7
        TIME    "ldr r3, [r7]", 4, 8
        TIME    "ldrh r3, [r7]", 3, 9
        TIME    "ldr r3, [r8]", 3, 10
        TIME    "ldr r3, [r10]", 4, 11
        TIME    "str r3, [r5]", 7, 12
        TIME    "strh r3, [r5]", 4, 13
        TIME    "str r3, [r6]", 2, 14
        TIME    "str r3, [r7]", 3, 15
        @ Block transfers: the first access non-sequential, the rest sequential.
        TIME    "ldmia r4, {r0, r3, r11, r12}", 2 + 8 + 3 * 6, 16
        TIME    "ldmia r5, {r0, r3, r11, r12}", 2 + 4 * 6, 17
        TIME    "ldmia r6, {r0, r3, r11, r12}", 2 + 4, 18
        TIME    "b 1f; 1:", 3, 19
        TIME    "movs r0, #0; 1:", 1, 20
        @ A condition that fails costs 1 whatever the instruction.
        TIME    "ldrne r3, [r4]", 1, 21

        @ DMA 3, cartridge to EWRAM, 16 halfwords: 5 + 3 + 2 + 15 * (3 + 3).
        ldr     r11, =IO + 0xD4
        str     r4, [r11]
        str     r5, [r11, #4]
        mov     r0, #16
        strh    r0, [r11, #8]
        mov     r12, #0x8000
        TIME    "strh r12, [r11, #10]", 2 + 100, 30
        ldrh    r0, [r5, #30]
        EXPECT  r0, 0x1F1E, 31
        ldrh    r0, [r11, #10]
        EXPECT  r0, 0, 32
        @ The same copy of words: 8 + 6 + 2 + 15 * (6 + 6).
        mov     r12, #0x8400
        TIME    "strh r12, [r11, #10]", 2 + 196, 33
        ldr     r0, [r5, #60]
        EXPECT  r0, 0x3F3E3D3C, 34
        @ IWRAM to IWRAM, 16 words: 1 + 1 + 2 + 15 * 2.
        str     r6, [r11]
        add     r0, r6, #0x100
        str     r0, [r11, #4]
        mov     r12, #0x8400
        TIME    "strh r12, [r11, #10]", 2 + 34, 35
        @ A disabled channel costs only the store.
        mov     r12, #0
        TIME    "strh r12, [r11, #10]", 2, 36

        @ Enabling loads the reload value; rewriting the control of a running
        @ timer does not. Prescaler 1024 keeps the counter still meanwhile.
        TIMER_START TM3CNT, 0x1234, 0x83
        ldrh    r0, [r9, #TM3CNT]
        EXPECT  r0, 0x1234, 40
        ldr     r0, =0x5555
        strh    r0, [r9, #TM3CNT]
        mov     r0, #0x83
        strh    r0, [r9, #(TM3CNT + 2)]
        ldrh    r0, [r9, #TM3CNT]
        EXPECT  r0, 0x1234, 41
        mov     r0, #0
        strh    r0, [r9, #(TM3CNT + 2)]
        mov     r0, #0x83
        strh    r0, [r9, #(TM3CNT + 2)]
        ldrh    r0, [r9, #TM3CNT]
        EXPECT  r0, 0x5555, 42
        @ An 8-bit control write stores the byte and starts nothing.
        TIMER_START TM1CNT, 0x0100, 0
        mov     r0, #0x80
        strb    r0, [r9, #(TM1CNT + 2)]
        DELAY   50
        ldrh    r0, [r9, #TM1CNT]
        EXPECT  r0, 0, 43

        @ Cascade: timer 0 overflows every 256 cycles into count-up timer 1.
        @ Timer 3 (prescaler 64) and timer 2 (1) bracket timer 0 by one store
        @ on each side, so timer 2 counts timer 0's cycles + 4 and timer 3
        @ timer 2's + 4.
        TIMER_START TM1CNT, 0, 0x84
        TIMER_START TM0CNT, 0xFF00, 0
        mov     r0, #0
        strh    r0, [r9, #(TM2CNT + 2)]
        strh    r0, [r9, #TM2CNT]
        strh    r0, [r9, #(TM3CNT + 2)]
        strh    r0, [r9, #TM3CNT]
        mov     r0, #0x81
        strh    r0, [r9, #(TM3CNT + 2)]
        mov     r0, #0x80
        strh    r0, [r9, #(TM2CNT + 2)]
        strh    r0, [r9, #(TM0CNT + 2)]
        DELAY   1000
        mov     r0, #0
        strh    r0, [r9, #(TM0CNT + 2)]
        strh    r0, [r9, #(TM2CNT + 2)]
        strh    r0, [r9, #(TM3CNT + 2)]
        ldrh    r1, [r9, #TM0CNT]
        ldrh    r2, [r9, #TM1CNT]
        ldrh    r3, [r9, #TM2CNT]
        ldrh    r4, [r9, #TM3CNT]
        @ Timer 0 ran 2 + 1 + (1000 * 4 - 2) + 1 = 4002 cycles.
        EXPECT  r2, 15, 50
        EXPECT  r1, 0xFF00 + 4002 - 15 * 256, 51
        EXPECT  r3, 4006, 52
        EXPECT  r4, 4010 / 64, 53
        @ The same relation without the absolute cost model.
        add     r0, r1, r2, lsl #8
        sub     r0, r0, #0xFF00
        add     r0, r0, #4
        EXPECT_REG r0, r3, 54

        @ Overflow reloads the counter and requests the timer's interrupt.
        TIMER_START TM1CNT, 0, 0
        IF_CLEAR_ALL
        TIMER_START TM0CNT, 0xFFF0, 0xC0
        DELAY   100
        mov     r0, #0
        strh    r0, [r9, #(TM0CNT + 2)]
        ldrh    r1, [r9, #TM0CNT]
        ldr     r12, =0xFFF0
        cmp     r1, r12
        movlo   r0, #61
        blo     fail
        IF_READ r0
        EXPECT  r0, 0x0008, 62
        @ Count-up timer 1 overflows on each overflow of timer 0 (which
        @ requests nothing now) and requests interrupt 4.
        TIMER_START TM1CNT, 0xFFFF, 0xC4
        TIMER_START TM0CNT, 0xFFF0, 0x80
        DELAY   40
        IF_READ r0
        EXPECT  r0, 0x0018, 63
        @ Acknowledge: a 16-bit one clears its bit; an 8-bit write to the
        @ high byte clears bits 8-15 only.
        mov     r0, #0
        strh    r0, [r9, #(TM0CNT + 2)]
        mov     r0, #0x08
        IF_OP   strh, r0
        IF_READ r0
        EXPECT  r0, 0x0010, 64
        mov     r0, #0x10
        IF_OP   strb, r0, 1
        IF_READ r0
        EXPECT  r0, 0x0010, 65
        IF_OP   strb, r0
        IF_READ r0
        EXPECT  r0, 0, 66

        mov     r0, #0
        VERDICT_ROUTINE

        .balign 4
rom_data:
        .byte   0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .byte   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
        .byte   32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47
        .byte   48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63
