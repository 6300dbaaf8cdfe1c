@ ARM data processing: every shifter form, r15 as an operand, flag rules of
@ the logical and arithmetic operations, and the multiplies.

        .include "cart_common.inc"

        .text
        .arm

@ With NZCV = \nzcv_in, \insn leaves r0 = \value and NZCV = \nzcv.
        .macro  CHECK_OP nzcv_in, insn, value, nzcv, n
        SET_FLAGS \nzcv_in
        \insn
        EXPECT_RF r0, \value, \nzcv, \n
        .endm

        .global arm_shift_tests
        .type   arm_shift_tests, %function
arm_shift_tests:
        ldr     r1, =0x80000001
        @ Immediate shifts; LSR/ASR #32 are the encodings of amount 0.
        CHECK_OP 0,   "movs r0, r1, lsl #1",    0x00000002, 0x2, 1
        CHECK_OP 0x2, "movs r0, r1, lsl #0",    0x80000001, 0xA, 2
        CHECK_OP 0,   "movs r0, r1, lsr #32",   0x00000000, 0x6, 3
        CHECK_OP 0,   "movs r0, r1, asr #32",   0xFFFFFFFF, 0xA, 4
        CHECK_OP 0x2, "movs r0, r1, ror #4",    0x18000000, 0x0, 5
        CHECK_OP 0,   "movs r0, r1, rrx",       0x40000000, 0x2, 6
        CHECK_OP 0x2, "movs r0, r1, rrx",       0xC0000000, 0xA, 7
        CHECK_OP 0,   "movs r0, r1, lsr #1",    0x40000000, 0x2, 8
        CHECK_OP 0,   "movs r0, r1, asr #1",    0xC0000000, 0xA, 9
        CHECK_OP 0,   "movs r0, r1, lsl #31",   0x80000000, 0x8, 10

        @ Register shifts: only the low byte counts; 0 keeps C, 32 and
        @ beyond have their own results.
        mov     r2, #0
        CHECK_OP 0x2, "movs r0, r1, lsl r2",    0x80000001, 0xA, 11
        CHECK_OP 0,   "movs r0, r1, lsr r2",    0x80000001, 0x8, 12
        mov     r2, #32
        CHECK_OP 0,   "movs r0, r1, lsl r2",    0x00000000, 0x6, 13
        mov     r2, #33
        CHECK_OP 0x2, "movs r0, r1, lsl r2",    0x00000000, 0x4, 14
        ldr     r2, =0x120
        CHECK_OP 0,   "movs r0, r1, lsr r2",    0x00000000, 0x6, 15
        mov     r2, #33
        CHECK_OP 0x2, "movs r0, r1, lsr r2",    0x00000000, 0x4, 16
        CHECK_OP 0,   "movs r0, r1, asr r2",    0xFFFFFFFF, 0xA, 17
        mov     r3, #0x40000000
        mov     r2, #40
        CHECK_OP 0x2, "movs r0, r3, asr r2",    0x00000000, 0x4, 18
        mov     r2, #32
        CHECK_OP 0,   "movs r0, r1, ror r2",    0x80000001, 0xA, 19
        mov     r2, #36
        CHECK_OP 0x2, "movs r0, r1, ror r2",    0x18000000, 0x0, 20
        mov     r2, #0
        CHECK_OP 0x2, "movs r0, r1, ror r2",    0x80000001, 0xA, 21
        mov     r2, #4
        CHECK_OP 0x2, "movs r0, r1, asr r2",    0xF8000000, 0x8, 22

        @ r15 reads 8 ahead, 12 ahead when the shift amount is a register.
        mov     r4, #0
.Lpc23: mov     r0, pc
        EXPECT  r0, .Lpc23 + 8, 23
.Lpc24: .word   0xE1A0041F              @ mov r0, pc, lsl r4 (the assembler refuses it)
        EXPECT  r0, .Lpc24 + 12, 24
.Lpc25: add     r0, pc, #4
        EXPECT  r0, .Lpc25 + 12, 25
.Lpc26: .word   0xE08F0414              @ add r0, pc, r4, lsl r4
        EXPECT  r0, .Lpc26 + 12, 26

        @ A rotated immediate gives its bit 31 as carry; an unrotated one keeps C.
        CHECK_OP 0,   "movs r0, #0x80000000",   0x80000000, 0xA, 27
        CHECK_OP 0x2, "movs r0, #0xFF",         0x000000FF, 0x2, 28
        CHECK_OP 0x1, "ands r0, r1, #0xF0000000", 0x80000000, 0xB, 29
        bx      lr

        .ltorg

        .global arm_alu_tests
        .type   arm_alu_tests, %function
arm_alu_tests:
        mov     r4, lr
        SET_FLAGS 0
        ldr     r1, =0x7FFFFFFF
        adds    r0, r1, #1
        EXPECT_RF r0, 0x80000000, 0x9, 30
        mvn     r1, #0
        adds    r0, r1, #1
        EXPECT_RF r0, 0x00000000, 0x6, 31
        mov     r1, #0
        subs    r0, r1, #1
        EXPECT_RF r0, 0xFFFFFFFF, 0x8, 32
        mov     r1, #5
        subs    r0, r1, #5
        EXPECT_RF r0, 0x00000000, 0x6, 33
        mov     r1, #0x80000000
        subs    r0, r1, #1
        EXPECT_RF r0, 0x7FFFFFFF, 0x3, 34
        SET_FLAGS 0x2
        mov     r1, #1
        mov     r2, #2
        adc     r0, r1, r2
        EXPECT_RF r0, 4, 0x2, 35
        SET_FLAGS 0
        mov     r1, #10
        mov     r2, #3
        sbc     r0, r1, r2
        EXPECT  r0, 6, 36
        SET_FLAGS 0x2
        sbc     r0, r1, r2
        EXPECT  r0, 7, 37
        SET_FLAGS 0
        rsc     r0, r2, #10
        EXPECT  r0, 6, 38
        CHECK_OP 0,   "rsbs r0, r2, #0",        0xFFFFFFFD, 0x8, 39
        SET_FLAGS 0x2
        ldr     r1, =0x7FFFFFFF
        mov     r2, #0
        adcs    r0, r1, r2
        EXPECT_RF r0, 0x80000000, 0x9, 40
        SET_FLAGS 0
        mov     r1, #0
        sbcs    r0, r1, r2
        EXPECT_RF r0, 0xFFFFFFFF, 0x8, 41

        ldr     r1, =0xF0F0F0F0
        ldr     r2, =0xFF00FF00
        and     r0, r1, r2
        EXPECT  r0, 0xF000F000, 42
        eor     r0, r1, r2
        EXPECT  r0, 0x0FF00FF0, 43
        orr     r0, r1, r2
        EXPECT  r0, 0xFFF0FFF0, 44
        bic     r0, r1, r2
        EXPECT  r0, 0x00F000F0, 45
        mvn     r0, r2
        EXPECT  r0, 0x00FF00FF, 46

        @ Compares write nothing but the flags.
        mov     r0, #0x55
        mvn     r1, #0
        CHECK_OP 0,   "cmn r1, #1",             0x55, 0x6, 47
        SET_FLAGS 0x2
        teq     r2, r2
        EXPECT_FLAGS 0x6, 48
        SET_FLAGS 0
        tst     r2, #0x80000000
        EXPECT_FLAGS 0xA, 49
        mov     r1, #3
        SET_FLAGS 0x1
        cmp     r1, #5
        EXPECT_FLAGS 0x8, 50
        mov     r1, #1
        mov     r2, #0x10
        add     r0, r1, r2, lsl #4
        EXPECT  r0, 0x101, 51

        @ Every condition under two flag sets: bit n of r0 is set when
        @ condition n passed. NV (15) never executes.
        SET_FLAGS 0xA
        bl      collect_conditions
        EXPECT  r0, 0x6996, 52
        SET_FLAGS 0x5
        bl      collect_conditions
        EXPECT  r0, 0x6A69, 88
        bx      r4

        .type   collect_conditions, %function
collect_conditions:
        mov     r0, #0
        orreq   r0, r0, #0x0001
        orrne   r0, r0, #0x0002
        orrcs   r0, r0, #0x0004
        orrcc   r0, r0, #0x0008
        orrmi   r0, r0, #0x0010
        orrpl   r0, r0, #0x0020
        orrvs   r0, r0, #0x0040
        orrvc   r0, r0, #0x0080
        orrhi   r0, r0, #0x0100
        orrls   r0, r0, #0x0200
        orrge   r0, r0, #0x0400
        orrlt   r0, r0, #0x0800
        orrgt   r0, r0, #0x1000
        orrle   r0, r0, #0x2000
        orr     r0, r0, #0x4000
        .word   0xF3800902              @ orrnv r0, r0, #0x8000
        bx      lr

        .ltorg

        .global arm_mul_tests
        .type   arm_mul_tests, %function
arm_mul_tests:
        ldr     r1, =0x12345678
        mov     r2, #0x10
        mul     r0, r1, r2
        EXPECT  r0, 0x23456780, 53
        mov     r1, #3
        mov     r2, #4
        mov     r3, #5
        mla     r0, r1, r2, r3
        EXPECT  r0, 17, 54
        @ C after a multiply is not architecturally meaningful; only N, Z, V are checked.
        SET_FLAGS 0x1
        mov     r1, #0
        muls    r0, r1, r2
        EXPECT_FLAGS 0x5, 55, 0xD
        mvn     r1, #0
        mvn     r2, #0
        smull   r0, r3, r1, r2
        EXPECT  r0, 1, 56
        EXPECT  r3, 0, 56
        mov     r1, #0x80000000
        mov     r2, #2
        smull   r0, r3, r1, r2
        EXPECT  r0, 0, 57
        EXPECT  r3, 0xFFFFFFFF, 57
        mvn     r1, #0
        mvn     r2, #0
        umull   r0, r3, r1, r2
        EXPECT  r0, 1, 58
        EXPECT  r3, 0xFFFFFFFE, 58
        mvn     r0, #0
        mov     r3, #1
        mov     r1, #1
        mov     r2, #1
        umlal   r0, r3, r1, r2
        EXPECT  r0, 0, 59
        EXPECT  r3, 2, 59
        mov     r0, #0
        mov     r3, #0
        mvn     r1, #1
        mov     r2, #3
        smlal   r0, r3, r1, r2
        EXPECT  r0, 0xFFFFFFFA, 60
        EXPECT  r3, 0xFFFFFFFF, 60
        @ Long multiplies take N from bit 63 and Z from all 64 bits.
        SET_FLAGS 0x4
        mov     r1, #0x80000000
        mov     r2, #2
        umulls  r0, r3, r1, r2
        EXPECT_FLAGS 0x0, 61, 0xC
        EXPECT  r3, 1, 61
        SET_FLAGS 0
        mvn     r1, #0
        mov     r2, #1
        smulls  r0, r3, r1, r2
        EXPECT_FLAGS 0x8, 62, 0xC
        SET_FLAGS 0
        mov     r1, #0
        smulls  r0, r3, r1, r2
        EXPECT_FLAGS 0x4, 63, 0xC
        bx      lr

        .ltorg
