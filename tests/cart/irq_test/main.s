@ Interrupt test cartridge for the machine bus with a BIOS: display and
@ timer interrupts reach the handler registered at 0x03007FFC through the
@ BIOS's IRQ vector only while IE, IME and the CPSR allow them, and a halted
@ CPU sleeps until one arrives.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    COUNTER,  0x03000100    @ interrupts handled
        .equ    LAST_IF,  0x03000104    @ IF bits the last one acknowledged

@ Spin until the handler count reaches \count; verdict \n on timeout.
        .macro  WAIT_COUNT count, n
        ldr     r3, =TIMEOUT
        ldr     r2, =COUNTER
1:      subs    r3, r3, #1
        moveq   r0, #\n
        beq     fail
        ldr     r0, [r2]
        cmp     r0, #\count
        blo     1b
        .endm

        .macro  SET_COUNT value
        ldr     r2, =COUNTER
        mov     r0, #\value
        str     r0, [r2]
        .endm

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =IO
        SET_IRQ_HANDLER irq_handler
        SET_COUNT 0
        add     r1, r9, #0x200
        ldr     r0, =0xFFFF
        strh    r0, [r1, #2]

        @ VBlank interrupts, all enables on.
        mov     r0, #0x0008
        strh    r0, [r9, #4]
        mov     r0, #1
        strh    r0, [r1]
        strh    r0, [r1, #8]
        WAIT_COUNT 3, 1
        EXPECT_WORD LAST_IF, 1, 2

        @ Halt: the next instruction runs after the VBlank handler, in line 160.
        SET_COUNT 0
        mov     r0, #0
        strb    r0, [r9, #0x301]
        EXPECT_WORD COUNTER, 1, 3
        ldrh    r0, [r9, #6]
        EXPECT  r0, 160, 4

        @ IME off: requested in IF, not taken; IME on again: taken at once.
        add     r1, r9, #0x200
        mov     r0, #0
        strh    r0, [r1, #8]
        SET_COUNT 0
        DELAY   80000
        EXPECT_WORD COUNTER, 0, 5
        add     r1, r9, #0x200
        ldrh    r0, [r1, #2]
        EXPECT  r0, 1, 6
        mov     r0, #1
        strh    r0, [r1, #8]
        mov     r0, r0
        EXPECT_WORD COUNTER, 1, 7

        @ CPSR I set: not taken until it is cleared.
        mrs     r4, cpsr
        orr     r0, r4, #0x80
        msr     cpsr_c, r0
        SET_COUNT 0
        DELAY   80000
        EXPECT_WORD COUNTER, 0, 8
        msr     cpsr_c, r4
        mov     r0, r0
        EXPECT_WORD COUNTER, 1, 9

        @ IE decides which requests interrupt: timer 0 overflows only.
        add     r1, r9, #0x200
        mov     r0, #0x0008
        strh    r0, [r1]
        SET_COUNT 0
        add     r1, r9, #0x100
        ldr     r0, =0xFF00
        strh    r0, [r1]
        mov     r0, #0xC0
        strh    r0, [r1, #2]
        WAIT_COUNT 2, 10
        mov     r0, #0
        strh    r0, [r1, #2]
        EXPECT_WORD LAST_IF, 8, 11

        add     r1, r9, #0x200
        mov     r0, #0
        strh    r0, [r1, #8]
        mov     r0, #0
        VERDICT_ROUTINE

@ Called by the BIOS in IRQ mode: acknowledge what IE lets through, count.
        .type   irq_handler, %function
irq_handler:
        ldr     r0, =IO + 0x200
        ldrh    r1, [r0, #2]
        ldrh    r2, [r0]
        and     r1, r1, r2
        strh    r1, [r0, #2]
        ldr     r2, =LAST_IF
        str     r1, [r2]
        ldr     r2, =COUNTER
        ldr     r3, [r2]
        add     r3, r3, #1
        str     r3, [r2]
        bx      lr
        .ltorg
