@ Idle loop test cartridge (needs a BIOS): the loops games wait in, each a
@ bare load, compare and branch back that a runtime may skip ahead in: a RAM
@ flag set by the VBlank handler (ARM and Thumb), VCOUNT until a line (ARM
@ and Thumb), the DISPSTAT VBlank and VCOUNT-match flags. Each kind waits
@ three frames; each wait must end in its line, the three must take three
@ frames to within a few cycles (by a 32-bit cycle counter made of two
@ cascaded timers), and the handler must count three VBlanks.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    COUNTER, 0x03000100     @ interrupts entered
        .equ    VBLANKS, 0x03000104     @ VBlank interrupts entered
        .equ    FLAG,    0x03000108     @ set by the VBlank handler

        .equ    FRAME_CYCLES, 280896
        .equ    MATCH_LINE,   120       @ the DISPSTAT VCOUNT compare value
        .equ    SLACK,        16        @ cycles a wait may end off the mark (about two passes)

@ A first call of \wait to start in step, then three: check \n + 1 is VCOUNT
@ (\line) after each, \n + 2 the cycles of the three, \n + 3 the VBlanks.
        .macro  MEASURE wait, line, n
        bl      \wait
        bl      read_cycles
        mov     r5, r0
        ldr     r1, =VBLANKS
        ldr     r8, [r1]
        .rept   3
        bl      \wait
        ldrh    r0, [r9, #6]
        EXPECT  r0, \line, \n + 1
        .endr
        bl      read_cycles
        sub     r0, r0, r5
        ldr     r1, =3 * FRAME_CYCLES - SLACK
        sub     r0, r0, r1
        cmp     r0, #(2 * SLACK)
        movhs   r0, #(\n + 2)
        bhs     fail
        ldr     r1, =VBLANKS
        ldr     r0, [r1]
        sub     r0, r0, r8
        EXPECT  r0, 3, \n + 3
        .endm

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =IO
        add     r10, r9, #0x100         @ timers
        SET_IRQ_HANDLER irq_handler
        mov     r0, #0
        ldr     r1, =COUNTER
        str     r0, [r1]
        str     r0, [r1, #4]
        ldr     r0, =(MATCH_LINE << 8) | 0x0008     @ and VBlank interrupt requests
        strh    r0, [r9, #4]
        add     r1, r9, #0x200
        mov     r0, #1                  @ VBlank only
        strh    r0, [r1]
        ldr     r0, =0xFFFF
        strh    r0, [r1, #2]
        mov     r0, #1
        strh    r0, [r1, #8]
        TIMER_START 4, 0, 0x84, r10     @ timer 1 counts timer 0's overflows
        TIMER_START 0, 0, 0x80, r10     @ timer 0: one tick per cycle

        MEASURE wait_flag_arm, 160, 10
        MEASURE wait_flag_thumb, 160, 20
        MEASURE wait_vcount_arm, 100, 30
        MEASURE wait_vcount_thumb, 50, 40
        MEASURE wait_dispstat_vblank, 160, 50
        MEASURE wait_dispstat_match, MATCH_LINE, 60
        add     r1, r9, #0x200
        mov     r0, #0
        strh    r0, [r1, #8]
        strh    r0, [r9, #4]
        strh    r0, [r10, #2]
        strh    r0, [r10, #6]
        b       fail

@ r0 := cycles counted by timers 0 and 1 (r10 = TIMERS), read again when
@ the high half moved meanwhile. Clobbers r1, r2.
read_cycles:
        ldrh    r1, [r10, #4]
        ldrh    r0, [r10]
        ldrh    r2, [r10, #4]
        cmp     r1, r2
        bne     read_cycles
        orr     r0, r0, r1, lsl #16
        bx      lr

@ The waits. Each clobbers r0-r3 only; the Thumb ones are entered through
@ an ARM stub and return straight to the caller.
wait_flag_arm:
        ldr     r1, =FLAG
        mov     r0, #0
        str     r0, [r1]
1:      ldr     r0, [r1]
        cmp     r0, #0
        beq     1b
        bx      lr

@ Out of line 100 first, so that each call waits a whole frame.
wait_vcount_arm:
        ldr     r1, =IO
1:      ldrh    r0, [r1, #6]
        cmp     r0, #100
        beq     1b
2:      ldrh    r0, [r1, #6]
        cmp     r0, #100
        bne     2b
        bx      lr

@ Out of VBlank first, then until it starts.
wait_dispstat_vblank:
        ldr     r1, =IO
1:      ldrh    r0, [r1, #4]
        tst     r0, #0x01
        bne     1b
2:      ldrh    r0, [r1, #4]
        tst     r0, #0x01
        beq     2b
        bx      lr

@ Out of the matching line first, then until it comes.
wait_dispstat_match:
        ldr     r1, =IO
1:      ldrh    r0, [r1, #4]
        tst     r0, #0x04
        bne     1b
2:      ldrh    r0, [r1, #4]
        tst     r0, #0x04
        beq     2b
        bx      lr
        .ltorg

wait_flag_thumb:
        adr     r0, thumb_wait_flag + 1
        bx      r0

wait_vcount_thumb:
        adr     r0, thumb_wait_vcount + 1
        bx      r0

        .thumb
thumb_wait_flag:
        ldr     r1, =FLAG
        movs    r0, #0
        str     r0, [r1]
1:      ldr     r0, [r1]
        cmp     r0, #0
        beq     1b
        bx      lr

thumb_wait_vcount:
        ldr     r1, =IO
1:      ldrh    r0, [r1, #6]
        cmp     r0, #50
        beq     1b
2:      ldrh    r0, [r1, #6]
        cmp     r0, #50
        bne     2b
        bx      lr
        .ltorg
        .arm

@ Called by the BIOS in IRQ mode: counts, and raises FLAG at VBlank.
        .type   irq_handler, %function
irq_handler:
        ACK_AND_COUNT COUNTER
        tst     r1, #0x01
        movne   r3, #1
        strne   r3, [r2, #8]
        bx      lr
        .ltorg

        VERDICT_ROUTINE
