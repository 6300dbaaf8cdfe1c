@ Thumb: shifts, ALU operations and their flags, high registers, r15-relative
@ forms, loads and stores of every width, the stack, block transfers, the
@ long branch with link, and BX in both directions. Entered by BX from ARM,
@ returns by BX lr to ARM.

        .include "cart_common.inc"

        .text
        .thumb

        .global thumb_tests
        .thumb_func
thumb_tests:
        push    {lr}
        ldr     r1, =0x80000001
        T_CLRC
        lsls    r0, r1, #1
        T_REQUIRE cs, 120
        T_EXPECT r0, 2, 120
        lsrs    r0, r1, #32
        T_REQUIRE cs, 121
        T_REQUIRE eq, 121
        asrs    r0, r1, #32
        T_REQUIRE cs, 122
        T_REQUIRE mi, 122
        T_EXPECT r0, 0xFFFFFFFF, 122
        T_CLRC
        movs    r0, r1                  @ LSL #0 keeps C
        T_REQUIRE cc, 123
        T_REQUIRE mi, 123
        T_EXPECT r0, 0x80000001, 123
        movs    r2, #33
        movs    r0, r1
        T_SETC
        lsls    r0, r2
        T_REQUIRE cc, 124
        T_REQUIRE eq, 124
        movs    r2, #32
        movs    r0, r1
        T_CLRC
        lsrs    r0, r2
        T_REQUIRE cs, 125
        T_REQUIRE eq, 125
        ldr     r2, =0x121              @ only the low byte (33) counts
        movs    r0, r1
        T_CLRC
        asrs    r0, r2
        T_REQUIRE cs, 126
        T_EXPECT r0, 0xFFFFFFFF, 126
        movs    r2, #36
        movs    r0, r1
        T_SETC
        rors    r0, r2
        T_REQUIRE cc, 127
        T_EXPECT r0, 0x18000000, 127
        movs    r2, #0
        movs    r0, r1
        T_SETC
        rors    r0, r2
        T_REQUIRE cs, 128
        T_EXPECT r0, 0x80000001, 128

        movs    r1, #1
        adds    r0, r1, #7
        T_EXPECT r0, 8, 129
        subs    r0, r1, #2
        T_REQUIRE cc, 130
        T_REQUIRE mi, 130
        T_EXPECT r0, 0xFFFFFFFF, 130
        movs    r0, #255
        adds    r0, #1
        T_EXPECT r0, 256, 131
        negs    r0, r1
        T_EXPECT r0, 0xFFFFFFFF, 132
        ldr     r0, =0x10001
        ldr     r2, =0x10001
        muls    r0, r2, r0
        T_EXPECT r0, 0x00020001, 133
        movs    r0, #1
        movs    r2, #2
        T_SETC
        adcs    r0, r2
        T_EXPECT r0, 4, 134
        movs    r0, #10
        movs    r2, #3
        T_CLRC
        sbcs    r0, r2
        T_EXPECT r0, 6, 135
        ldr     r0, =0xF0F0F0F0
        ldr     r2, =0xFF00FF00
        bics    r0, r2
        T_EXPECT r0, 0x00F000F0, 136
        mvns    r0, r2
        T_EXPECT r0, 0x00FF00FF, 137
        tst     r0, r2
        T_REQUIRE eq, 138
        mvns    r1, r1                  @ 0xFFFFFFFE
        movs    r3, #2
        cmn     r1, r3
        T_REQUIRE eq, 138
        T_REQUIRE cs, 138

        @ High registers.
        ldr     r1, =0x12345678
        mov     r8, r1
        add     r8, r8
        mov     r0, r8
        T_EXPECT r0, 0x2468ACF0, 139
        cmp     r8, r0
        T_REQUIRE eq, 140

        @ ADD Rd, pc (Rd += pc) reads pc + 4 as it is; ADD Rd, pc, #imm and the literal
        @ load word-align it first.
        movs    r0, #0
        .balign 4
        nop
.Lt141: add     r0, pc
        T_EXPECT r0, .Lt141 + 4, 141
        .balign 4
        nop
.Lt142: add     r0, pc, #4
        T_EXPECT r0, .Lt142 + 6, 142
        .balign 4
        nop
        ldr     r0, .Lt143_word
        T_EXPECT r0, 0xA5A5A5A5, 143
        b       .Lt143_done
        .balign 4
.Lt143_word:
        .word   0xA5A5A5A5
.Lt143_done:

        @ Loads and stores.
        ldr     r3, =SCRATCH
        ldr     r1, =0x11223344
        str     r1, [r3, #0]
        ldr     r1, =0x7F018001
        str     r1, [r3, #4]
        movs    r2, #1
        ldr     r0, [r3, r2]
        T_EXPECT r0, 0x44112233, 144
        ldrh    r0, [r3, r2]
        T_EXPECT r0, 0x44000033, 145
        movs    r2, #5
        ldrsh   r0, [r3, r2]
        T_EXPECT r0, 0xFFFFFF80, 146
        ldrsb   r0, [r3, r2]
        T_EXPECT r0, 0xFFFFFF80, 147
        ldrb    r0, [r3, #7]
        T_EXPECT r0, 0x7F, 148
        ldrh    r0, [r3, #4]
        T_EXPECT r0, 0x8001, 149
        movs    r0, #0
        str     r0, [r3, #8]
        ldr     r1, =0xBEEF
        strh    r1, [r3, #8]
        strb    r1, [r3, #11]
        ldr     r0, [r3, #8]
        T_EXPECT r0, 0xEF00BEEF, 150
        sub     sp, #8
        str     r1, [sp, #4]
        ldr     r0, [sp, #4]
        add     sp, #8
        T_EXPECT r0, 0xBEEF, 151
        movs    r4, #0x44
        push    {r4}
        movs    r4, #0
        pop     {r4}
        T_EXPECT r4, 0x44, 152

        @ BL and a POP of pc stay in Thumb state.
        movs    r5, #0
        bl      thumb_sub
.Lt_sub_ret:
        T_EXPECT r5, 0x55, 153
        T_EXPECT r0, .Lt_sub_ret + 1, 154

        ldr     r0, =SCRATCH + 0x20
        movs    r1, #1
        movs    r2, #2
        stmia   r0!, {r1, r2}
        ldr     r1, =SCRATCH + 0x28
        T_EXPECT r0, SCRATCH + 0x28, 155
        subs    r0, #8
        ldmia   r0!, {r4, r5}
        T_EXPECT r4, 1, 155
        T_EXPECT r5, 2, 155

        @ BX pc from a word-aligned Thumb instruction enters ARM state 4 on.
        .balign 4
        bx      pc
        nop
        .arm
        mov     r0, #0x5A
        adr     r1, .Lt_back + 1
        bx      r1
        .thumb
.Lt_back:
        T_EXPECT r0, 0x5A, 156
        pop     {r0}
        bx      r0

        .thumb_func
thumb_sub:
        push    {lr}
        mov     r0, lr
        movs    r5, #0x55
        pop     {pc}

        .ltorg
