@ Compare-to-r15 test cartridge: TST, TEQ, CMP and CMN whose Rd field is 15
@ (the old "P" forms). In System and User mode they only set the flags; in
@ every privileged mode (FIQ, IRQ, Supervisor, Abort, Undefined) they copy
@ the mode's SPSR into the CPSR, mode and flags, and the registers of the
@ new mode's bank appear, as on the hardware. The assembler has no
@ spelling for these, so they are written as words. User mode comes last:
@ nothing leads out of it.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    OP_TST, 8
        .equ    OP_TEQ, 9
        .equ    OP_CMP, 10
        .equ    OP_CMN, 11

@ \op rn, rm with Rd = 15 and S set.
        .macro  CMP_PC op, rn, rm
        .word   0xE010F000 | (\op << 21) | (\rn << 16) | \rm
        .endm
@ \op rn, #imm8 with Rd = 15 and S set.
        .macro  CMP_PC_IMM op, rn, imm
        .word   0xE210F000 | (\op << 21) | (\rn << 16) | \imm
        .endm

@ Flags-only form: r0 := \a, r1 := \b, NZCV := \before, then \op r0, r1
@ must leave NZCV = \after and the mode (\mode) as it was. Check \n.
        .macro  FLAGS_ONLY op, a, b, before, after, mode, n
        ldr     r0, =\a
        ldr     r1, =\b
        SET_FLAGS \before
        CMP_PC  \op, 0, 1
        mrs     r2, cpsr
        EXPECT  r2, (\after << 28) | \mode, \n
        .endm

        .text
        .arm
        .type   start, %function
start:
        msr     cpsr_c, #MODE_SYS
        FLAGS_ONLY OP_TST, 0xF0, 0x0F, 0x3, 0x7, MODE_SYS, 1
        FLAGS_ONLY OP_TEQ, 0x80000000, 0, 0x0, 0x8, MODE_SYS, 2
        FLAGS_ONLY OP_CMP, 5, 7, 0x6, 0x8, MODE_SYS, 3
        FLAGS_ONLY OP_CMN, 0x7FFFFFFF, 1, 0x0, 0x9, MODE_SYS, 4

        @ FIQ, TST into System: the flags are the SPSR's (V), not the
        @ result's (Z), and System's r8 and sp are back.
        ldr     r8, =0x5858
        msr     cpsr_c, #MODE_FIQ_MASKED
        ldr     r8, =0xF8F8
        ldr     r0, =0x1000001F
        msr     spsr_fsxc, r0
        mov     r0, #0xF0
        mov     r1, #0x0F
        CMP_PC  OP_TST, 0, 1
        mrs     r2, cpsr
        EXPECT  r2, 0x1000001F, 5
        EXPECT  r8, 0x5858, 5
        EXPECT  sp, STACK_SYS, 5

        @ IRQ, TEQ into Supervisor with C.
        msr     cpsr_c, #MODE_IRQ_MASKED
        ldr     r0, =0x200000D3
        msr     spsr_fsxc, r0
        mov     r0, #1
        mov     r1, #1
        CMP_PC  OP_TEQ, 0, 1
        mrs     r2, cpsr
        EXPECT  r2, 0x200000D3, 6
        EXPECT  sp, STACK_SVC, 6

        @ Supervisor, CMP into System with Z and I set.
        ldr     r0, =0x4000009F
        msr     spsr_fsxc, r0
        mov     r0, #5
        mov     r1, #7
        CMP_PC  OP_CMP, 0, 1
        mrs     r2, cpsr
        EXPECT  r2, 0x4000009F, 7
        EXPECT  sp, STACK_SYS, 7

        @ Abort, CMN into IRQ with N.
        msr     cpsr_c, #MODE_ABT_MASKED
        ldr     r0, =0x800000D2
        msr     spsr_fsxc, r0
        ldr     r0, =0x7FFFFFFF
        mov     r1, #1
        CMP_PC  OP_CMN, 0, 1
        mrs     r2, cpsr
        EXPECT  r2, 0x800000D2, 8
        EXPECT  sp, STACK_IRQ, 8

        @ Undefined, CMP with an immediate into System with every flag.
        msr     cpsr_c, #MODE_UND_MASKED
        ldr     r0, =0xF000001F
        msr     spsr_fsxc, r0
        mov     r0, #1
        CMP_PC_IMM OP_CMP, 0, 1
        mrs     r2, cpsr
        EXPECT  r2, 0xF000001F, 9
        EXPECT  sp, STACK_SYS, 9

        @ User mode: flags only, and still User.
        msr     cpsr_fc, #MODE_USR
        FLAGS_ONLY OP_CMP, 7, 5, 0x9, 0x2, MODE_USR, 10

        mov     r0, #0
        b       fail
        .ltorg

        VERDICT_ROUTINE
