@ The master interrupt handler, in the shape the usual GBA C libraries give
@ it: ARM code run from IWRAM, entered from the BIOS in IRQ mode with r0-r3,
@ r12 and lr saved. It acknowledges the lowest pending request in IF and in
@ the BIOS's flag word (which IntrWait reads), and runs that request's
@ handler from irq_table in System mode with interrupts enabled, so that
@ another interrupt may nest inside it; then it returns to the BIOS.

        .arch   armv4t
        .syntax unified

        .section .iwram, "ax", %progbits
        .arm
        .align  2
        .global irq_master
        .type   irq_master, %function
irq_master:
        mov     r12, #0x04000000
        add     r12, r12, #0x200
        ldrh    r0, [r12]               @ IE
        ldrh    r1, [r12, #2]           @ IF
        ands    r0, r0, r1
        bxeq    lr
        @ Only the request served is acknowledged; the others interrupt
        @ again as soon as interrupts are enabled.
        rsb     r1, r0, #0
        and     r0, r0, r1
        strh    r0, [r12, #2]
        ldr     r1, =0x03007FF8
        ldrh    r2, [r1]
        orr     r2, r2, r0
        strh    r2, [r1]

        ldr     r1, =irq_table
1:      movs    r0, r0, lsr #1
        addne   r1, r1, #4
        bne     1b
        ldr     r1, [r1]
        cmp     r1, #0
        bxeq    lr

        @ A nested interrupt takes IRQ mode's lr and SPSR: keep them.
        mrs     r2, spsr
        stmfd   sp!, {r2, lr}
        msr     cpsr_c, #0x1F           @ System mode, IRQ enabled
        stmfd   sp!, {r2, lr}           @ the interrupted code's lr
        mov     lr, pc
        bx      r1
        ldmfd   sp!, {r2, lr}
        msr     cpsr_c, #0x92           @ IRQ mode, IRQ disabled
        ldmfd   sp!, {r2, lr}
        msr     spsr_cf, r2
        bx      lr

        .ltorg
