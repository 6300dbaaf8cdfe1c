@ Open replacement BIOS for development and test builds: the reset path that
@ leaves the machine as a cartridge expects it, the IRQ trampoline to the
@ game's handler, and software interrupts 0-5 (SoftReset, RegisterRamReset,
@ Halt, Stop, IntrWait, VBlankIntrWait). Every other SWI number returns at
@ once; the runtime answers the arithmetic and decompression ones natively.
@
@ Assembled with RETAIL_INTR_WAIT defined, IntrWait takes the retail BIOS's
@ shape instead: halt, then IME := 0 in the very next instruction, look at
@ the flags, IME := 1. It ends the wait only if the woken CPU entered the
@ interrupt before that write; test builds use it to check exactly that.

        .arch   armv4t
        .syntax unified
        .arm

        .equ    IO_BASE,      0x04000000
        .equ    IRQ_HANDLER,  0x03007FFC    @ game's IRQ handler address
        .equ    INTR_FLAGS,   0x03007FF8    @ interrupts the game's handler acknowledged
        .equ    RESET_TARGET, 0x03007FFA    @ nonzero: SoftReset restarts in EWRAM
        .equ    TOP_AREA,     0x03007E00    @ the 0x200 bytes reset clears
        .equ    STACK_SVC,    0x03007FE0
        .equ    STACK_IRQ,    0x03007FA0
        .equ    STACK_SYS,    0x03007F00
        .equ    MODE_IRQ_MASKED, 0xD2
        .equ    MODE_SVC_MASKED, 0xD3
        .equ    MODE_SYS_MASKED, 0xDF
        .equ    MODE_SYS,     0x1F
        .equ    SWI_COUNT,    6

        .section .vectors, "ax"
        .global _start
_start:
        b       reset                   @ 0x00
        b       .                       @ 0x04 undefined instruction: park where a debugger sees it
        b       swi_vector              @ 0x08
        b       .                       @ 0x0C prefetch abort
        b       .                       @ 0x10 data abort
        b       .                       @ 0x14 reserved
        b       irq_vector              @ 0x18
        b       .                       @ 0x1C FIQ

        .text

@ IRQ mode, I set. The game's handler may clobber the registers the ARM
@ procedure call standard lets a callee clobber; those are saved here.
        .type   irq_vector, %function
irq_vector:
        stmfd   sp!, {r0-r3, r12, lr}
        ldr     r0, =IRQ_HANDLER
        ldr     r0, [r0]
        adr     lr, .Lirq_return
        bx      r0
.Lirq_return:
        ldmfd   sp!, {r0-r3, r12, lr}
        subs    pc, lr, #4

@ Supervisor mode. The function runs in System mode on the caller's stack
@ with the caller's IRQ mask, so that IntrWait can take the interrupts it
@ waits for; the Supervisor stack holds what the return needs.
        .type   swi_vector, %function
swi_vector:
        stmfd   sp!, {r11, r12, lr}
        @ The number byte sits at lr - 2 for both instruction sets: bits
        @ 16-23 of an ARM SWI, bits 0-7 of a Thumb one.
        ldrb    r12, [lr, #-2]
        cmp     r12, #SWI_COUNT
        bhs     .Lswi_exit
        adr     r11, swi_table
        ldr     r12, [r11, r12, lsl #2]
        mrs     r11, spsr
        stmfd   sp!, {r11}
        and     r11, r11, #0x80
        orr     r11, r11, #MODE_SYS
        msr     cpsr_c, r11
        stmfd   sp!, {r2, lr}
        adr     lr, .Lswi_function_done
        bx      r12
.Lswi_function_done:
        ldmfd   sp!, {r2, lr}
        mov     r12, #MODE_SVC_MASKED
        msr     cpsr_c, r12
        ldmfd   sp!, {r11}
        msr     spsr_fsxc, r11
.Lswi_exit:
        ldmfd   sp!, {r11, r12, lr}
        movs    pc, lr

        .type   swi_table, %object
swi_table:
        .word   soft_reset, register_ram_reset, halt, stop, intr_wait, vblank_intr_wait

@ SWI 0: restart the cartridge (or EWRAM, when the byte at RESET_TARGET is
@ set) from the state reset leaves.
        .type   soft_reset, %function
soft_reset:
        ldr     r0, =RESET_TARGET
        ldrb    r0, [r0]
        b       .Lboot

@ Power-on: Supervisor mode, interrupts masked.
        .type   reset, %function
reset:
        mov     r0, #0

@ r0 = 0 starts the cartridge, anything else EWRAM. The choice is kept in
@ the Z flag because every register must be 0 at the jump.
.Lboot:
        mov     r1, #MODE_IRQ_MASKED
        msr     cpsr_c, r1
        ldr     sp, =STACK_IRQ
        mov     lr, #0
        msr     spsr_fsxc, lr
        mov     r1, #MODE_SVC_MASKED
        msr     cpsr_c, r1
        ldr     sp, =STACK_SVC
        mov     lr, #0
        msr     spsr_fsxc, lr
        mov     r1, #MODE_SYS_MASKED
        msr     cpsr_c, r1
        ldr     sp, =STACK_SYS
        @ Clear the handler pointer, the interrupt flags and the reset
        @ target, so a restarted game does not see stale ones.
        ldr     r1, =TOP_AREA
        mov     r2, #0
        mov     r3, #0x200
1:      subs    r3, r3, #4
        str     r2, [r1, r3]
        bne     1b
        cmp     r0, #0
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        mov     r4, #0
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0
        mov     r12, #0
        mov     lr, #0
        bne     2f
        msr     cpsr_fc, #MODE_SYS
        mov     pc, #0x08000000
2:      msr     cpsr_fc, #MODE_SYS
        mov     pc, #0x02000000

@ SWI 1: r0 selects what to clear (see ram_reset_table). The display is
@ forced blank first, as it would show garbage while VRAM is cleared.
        .type   register_ram_reset, %function
register_ram_reset:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        mov     r12, #IO_BASE
        mov     r0, #0x80
        strh    r0, [r12]
        adr     r5, ram_reset_table
        mov     r0, #0
1:      ldmia   r5!, {r1, r2, r3}       @ flag bit, start, length in bytes
        cmp     r1, #0
        beq     3f
        tst     r4, r1
        beq     1b
2:      subs    r3, r3, #4
        str     r0, [r2, r3]
        bne     2b
        b       1b
3:      ldmfd   sp!, {r4, r5, lr}
        bx      lr

        .type   ram_reset_table, %object
ram_reset_table:
        .word   0x01, 0x02000000, 0x40000       @ EWRAM
        .word   0x02, 0x03000000, 0x7E00        @ IWRAM below the BIOS area
        .word   0x04, 0x05000000, 0x400         @ palette
        .word   0x08, 0x06000000, 0x18000       @ VRAM
        .word   0x10, 0x07000000, 0x400         @ OAM
        .word   0x20, 0x04000120, 0x10          @ serial data and control
        .word   0x20, 0x04000140, 0x20          @ serial joy-bus registers
        .word   0x40, 0x04000060, 0x48          @ sound, wave RAM, FIFOs
        .word   0x80, 0x04000004, 0x5C          @ display status and layers
        .word   0x80, 0x040000B0, 0x60          @ DMA and timers
        .word   0x80, 0x04000130, 0x04          @ key interrupt control
        .word   0x80, 0x04000200, 0x0C          @ interrupt enables, wait control, master enable
        .word   0

@ SWI 2 and 3: an 8-bit write to HALTCNT halts (bit 7 clear) or stops.
        .type   halt, %function
halt:
        mov     r12, #IO_BASE
        mov     r2, #0
        strb    r2, [r12, #0x301]
        bx      lr

        .type   stop, %function
stop:
        mov     r12, #IO_BASE
        mov     r2, #0x80
        strb    r2, [r12, #0x301]
        bx      lr

@ SWI 5: IntrWait(1, VBlank).
        .type   vblank_intr_wait, %function
vblank_intr_wait:
        mov     r0, #1
        mov     r1, #1

@ SWI 4: r0 = 0 returns at once when one of the interrupts in r1 was already
@ acknowledged by the game's handler; r0 = 1 discards those and waits for a
@ new one. The CPU halts between checks.
        .type   intr_wait, %function
intr_wait:
        stmfd   sp!, {r4, lr}
        mov     r12, #IO_BASE
        mov     r2, #0
        .ifdef  RETAIL_INTR_WAIT
        cmp     r0, #0
        beq     0f
        bl      take_intr_flags
        b       1f
0:      bl      take_intr_flags
        bne     2f
1:      strb    r2, [r12, #0x301]
        strb    r2, [r12, #0x208]
        bl      take_masked_intr_flags
        beq     1b
        .else
        cmp     r0, #0
        blne    take_intr_flags
1:      bl      take_intr_flags
        bne     2f
        strb    r2, [r12, #0x301]
        b       1b
        .endif
2:      ldmfd   sp!, {r4, lr}
        bx      lr

@ Removes the flags of r1 from INTR_FLAGS; Z set when none was there. IME is
@ off meanwhile so the handler cannot update the word between read and write
@ (take_masked_intr_flags: the caller has switched it off already).
@ Expects r12 = IO_BASE and r2 = 0; clobbers r0, r3, r4.
        .type   take_intr_flags, %function
take_intr_flags:
        strb    r2, [r12, #0x208]
take_masked_intr_flags:
        ldr     r4, =INTR_FLAGS
        ldrh    r0, [r4]
        ands    r3, r0, r1
        bicne   r0, r0, r3
        strhne  r0, [r4]
        mov     r0, #1
        strb    r0, [r12, #0x208]
        bx      lr

        .ltorg
