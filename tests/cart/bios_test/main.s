@ BIOS test cartridge: software interrupts through the BIOS's SWI vector
@ (unknown numbers from ARM and Thumb, RegisterRamReset, IntrWait, SoftReset)
@ and the IRQ vector's call of the game's handler. Needs a BIOS image; every
@ check is safe on a machine with working interrupts too (nothing halts).

        .include "cart_common.inc"

        .equ    RESET_TARGET, 0x03007FFA
        .equ    MARKER,       0x03000100

        CART_HEADER start

        .text
        .arm
        .type   start, %function
start:
        @ An unknown number returns at once with registers, flags and mode kept.
        mov     r0, #0x10
        mov     r1, #0x11
        mov     r2, #0x12
        mov     r3, #0x13
        mov     r4, #0x14
        mov     lr, #0x4C
        SET_FLAGS 0x9
        swi     0xFF0000
        mrs     r5, cpsr
        EXPECT  r5, 0x9000001F, 1
        EXPECT  r0, 0x10, 1
        EXPECT  r1, 0x11, 1
        EXPECT  r2, 0x12, 1
        EXPECT  r3, 0x13, 1
        EXPECT  r4, 0x14, 1
        EXPECT  lr, 0x4C, 1
        EXPECT  sp, STACK_SYS, 1

        @ The same from Thumb state, which must be kept.
        adr     r0, .Lthumb_swi + 1
        bx      r0
        .thumb
.Lthumb_swi:
        movs    r1, #0x21
        swi     0xFF
        adds    r1, #1
        bx      pc
        nop
        .arm
        EXPECT  r1, 0x22, 2

        @ RegisterRamReset clears what r0 selects and nothing else, and
        @ blanks the display.
        ldr     r9, =SCRATCH
        ldr     r1, =0x5555
        str     r1, [r9]
        mov     r2, #0x05000000
        str     r1, [r2]
        ldr     r3, =MARKER
        str     r1, [r3]
        mov     r0, #0x05               @ EWRAM and palette
        swi     0x010000
        EXPECT  r4, 0x14, 3
        ldr     r0, [r9]
        EXPECT  r0, 0, 3
        EXPECT_WORD 0x05000000, 0, 3
        EXPECT_WORD MARKER, 0x5555, 3
        EXPECT_HALF IO, 0x80, 3

        @ IntrWait with r0 = 0 returns at once when a wanted flag is already
        @ acknowledged, takes only the wanted ones and leaves IME on.
        ldr     r2, =INTR_FLAGS
        mov     r0, #5
        strh    r0, [r2]
        mov     r0, #0
        mov     r1, #3
        swi     0x040000
        EXPECT_HALF INTR_FLAGS, 4, 4
        EXPECT_HALF IO + 0x208, 1, 4
        EXPECT  r4, 0x14, 4

        @ The IRQ vector calls the handler at IRQ_HANDLER and returns to the
        @ interrupted code with r0-r3, r12, the flags and the mode restored.
        @ The entry the hardware makes is done by hand here.
        ldr     r0, =IRQ_HANDLER
        ldr     r1, =irq_handler
        str     r1, [r0]
        SET_FLAGS 0x6
        mrs     r4, cpsr
        msr     cpsr_c, #MODE_IRQ_MASKED
        msr     spsr_fsxc, r4
        adr     lr, .Lirq_resume + 4
        mov     r0, #0xA0
        mov     r1, #0xA1
        mov     r2, #0xA2
        mov     r3, #0xA3
        mov     r12, #0xAC
        mov     pc, #0x18
.Lirq_resume:
        mrs     r5, cpsr
        EXPECT_REG r12, #0xAC, 5
        EXPECT  r5, 0x6000001F, 5
        EXPECT  r0, 0xA0, 5
        EXPECT  r1, 0xA1, 5
        EXPECT  r2, 0xA2, 5
        EXPECT  r3, 0xA3, 5
        ldr     r1, =MARKER
        ldr     r0, [r1]
        EXPECT  r0, 0x99, 5
        ldr     r0, [r1, #4]
        and     r0, r0, #0x1F
        EXPECT  r0, 0x12, 5
        msr     cpsr_c, #MODE_IRQ_MASKED
        EXPECT  sp, STACK_IRQ, 5
        msr     cpsr_c, #MODE_SYS

        @ SoftReset restarts in EWRAM when RESET_TARGET is set, from the state
        @ reset leaves, with the top of IWRAM cleared.
        ldr     r0, =0xE51FF004         @ ldr pc, [pc, #-4]
        ldr     r1, =after_reset
        mov     r2, #0x02000000
        stmia   r2, {r0, r1}
        ldr     r0, =0x03007F80
        str     r0, [r0]
        ldr     r0, =RESET_TARGET
        mov     r1, #1
        strb    r1, [r0]
        mov     r4, #0x14
        SET_FLAGS 0xF
        swi     0x000000
        mov     r0, #6
        b       fail

after_reset:
        mrs     r5, cpsr
        EXPECT_REG r12, #0, 6
        EXPECT  r0, 0, 6
        EXPECT  r4, 0, 6
        EXPECT  lr, 0, 6
        EXPECT  sp, STACK_SYS, 6
        EXPECT  r5, 0x1F, 6
        EXPECT_WORD 0x03007F80, 0, 6
        EXPECT_BYTE RESET_TARGET, 0, 6
        msr     cpsr_c, #MODE_SVC_MASKED
        EXPECT  sp, STACK_SVC, 6
        msr     cpsr_c, #MODE_IRQ_MASKED
        EXPECT  sp, STACK_IRQ, 6
        msr     cpsr_c, #MODE_SYS

        mov     r0, #0
        b       fail

@ The game's interrupt handler: clobbers what a handler may and records
@ that it ran and in which mode.
        .type   irq_handler, %function
irq_handler:
        ldr     r0, =MARKER
        mov     r1, #0x99
        str     r1, [r0]
        mrs     r1, cpsr
        str     r1, [r0, #4]
        mov     r2, #0
        mov     r3, #0
        mov     r12, #0
        bx      lr

        VERDICT_ROUTINE
