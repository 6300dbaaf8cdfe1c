@ Benchmark cartridge: a guest that keeps the CPU busy, and guests that wait
@ for VBlank by spinning, so the runtime's speed can be measured without a
@ game. The host writes the mode into MODE before the run starts:
@   0  work for ever: Thumb and ARM loops of arithmetic, table loads, memory
@      copies, calls and multiplies, counting rounds at ROUNDS;
@   1  wait for each VBlank by reading VCOUNT until line 160 comes and goes;
@   2  the same by polling DISPSTAT's VBlank flag;
@   3  the same by polling a RAM flag that the VBlank interrupt handler sets.
@ Waits count frames at FRAMES.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    MODE,    0x02000000
        .equ    ROUNDS,  0x02000004
        .equ    FRAMES,  0x02000008
        .equ    FLAG,    0x0200000C
        .equ    BUFFER,  0x03000400     @ IWRAM scratch, 256 bytes
        .equ    EBUFFER, 0x02000400     @ EWRAM scratch, 256 bytes

        .text
        .arm
        .type   start, %function
start:
        ldr     r9, =IO
        ldr     r0, =MODE
        ldr     r0, [r0]
        cmp     r0, #1
        beq     wait_vcount
        cmp     r0, #2
        beq     wait_dispstat
        cmp     r0, #3
        beq     wait_flag

@ Mode 0: rounds of work.
work:
        ldr     r0, =work_thumb + 1
        mov     lr, pc
        bx      r0
        bl      work_arm
        ldr     r1, =ROUNDS
        ldr     r0, [r1]
        add     r0, r0, #1
        str     r0, [r1]
        b       work

@ ARM: a checksum over a ROM table with multiplies and conditionals, then a
@ copy between IWRAM and EWRAM.
        .type   work_arm, %function
work_arm:
        stmfd   sp!, {r4-r8, lr}
        ldr     r4, =table
        mov     r5, #64
        mov     r6, #0
        ldr     r7, =0x9E3779B9
1:      ldr     r0, [r4], #4
        eor     r6, r6, r0
        mul     r8, r6, r7
        adds    r6, r8, r6, ror #7
        addcs   r6, r6, #1
        tst     r6, #0x10
        eorne   r6, r6, r5
        subs    r5, r5, #1
        bne     1b
        ldr     r0, =BUFFER
        ldr     r1, =EBUFFER
        mov     r2, #8
2:      ldmia   r0!, {r3, r5, r7, r8}
        stmia   r1!, {r3, r5, r7, r8}
        subs    r2, r2, #1
        bne     2b
        ldr     r0, =BUFFER
        str     r6, [r0]
        ldmfd   sp!, {r4-r8, lr}
        bx      lr
        .ltorg

@ Thumb: a byte histogram of the IWRAM buffer, a bubble pass and a
@ recursive-free call chain.
        .thumb
        .type   work_thumb, %function
        .thumb_func
work_thumb:
        push    {r4-r7, lr}
        ldr     r4, =BUFFER
        movs    r5, #0
        movs    r6, #0
1:      ldrb    r0, [r4, r5]
        adds    r6, r6, r0
        lsls    r1, r6, #3
        eors    r6, r1
        adds    r5, #1
        cmp     r5, #128
        blt     1b
        strh    r6, [r4, #2]
        movs    r5, #0
2:      ldrh    r0, [r4, r5]
        adds    r5, #2
        ldrh    r1, [r4, r5]
        cmp     r0, r1
        bls     3f
        strh    r0, [r4, r5]
        subs    r5, #2
        strh    r1, [r4, r5]
        adds    r5, #2
3:      cmp     r5, #62
        blt     2b
        bl      leaf_a
        bl      leaf_b
        pop     {r4-r7}
        pop     {r0}
        bx      r0

        .type   leaf_a, %function
        .thumb_func
leaf_a:
        movs    r0, #7
        muls    r0, r6
        adds    r6, r0
        bx      lr

        .type   leaf_b, %function
        .thumb_func
leaf_b:
        lsrs    r0, r6, #5
        eors    r6, r0
        bx      lr
        .ltorg
        .arm

@ Mode 1: VCOUNT reaches 160, then leaves it.
wait_vcount:
1:      ldrh    r0, [r9, #0x006]
        cmp     r0, #160
        bne     1b
2:      ldrh    r0, [r9, #0x006]
        cmp     r0, #160
        beq     2b
        ldr     r1, =FRAMES
        ldr     r0, [r1]
        add     r0, r0, #1
        str     r0, [r1]
        b       1b

@ Mode 2: DISPSTAT's VBlank flag comes and goes.
wait_dispstat:
1:      ldrh    r0, [r9, #0x004]
        tst     r0, #1
        beq     1b
2:      ldrh    r0, [r9, #0x004]
        tst     r0, #1
        bne     2b
        ldr     r1, =FRAMES
        ldr     r0, [r1]
        add     r0, r0, #1
        str     r0, [r1]
        b       1b

@ Mode 3: the VBlank handler sets FLAG.
wait_flag:
        SET_IRQ_HANDLER vblank_handler
        mov     r0, #0x0008
        strh    r0, [r9, #4]
        add     r1, r9, #0x200
        mov     r0, #1
        strh    r0, [r1]
        strh    r0, [r1, #8]
        ldr     r4, =FLAG
1:      mov     r0, #0
        str     r0, [r4]
2:      ldr     r0, [r4]
        cmp     r0, #0
        beq     2b
        ldr     r1, =FRAMES
        ldr     r0, [r1]
        add     r0, r0, #1
        str     r0, [r1]
        b       1b

        .type   vblank_handler, %function
vblank_handler:
        ldr     r0, =IO + 0x200
        ldrh    r1, [r0, #2]
        strh    r1, [r0, #2]
        ldr     r0, =FLAG
        mov     r1, #1
        str     r1, [r0]
        bx      lr
        .ltorg

        .balign 4
table:
        .rept   64
        .word   (0x12345678 + (. - table) * 0x01010101) & 0xFFFFFFFF
        .endr

        VERDICT_ROUTINE
