@ Code in RAM that is run, rewritten and run again, with pauses a host may
@ use: an ARM routine in IWRAM rewritten in its middle by a store, and a
@ Thumb routine in EWRAM rewritten by DMA. Each is called twice before the
@ rewrite and twice after it; every call must give the answer of the code
@ in RAM at that moment.
@
@ At each pause the cartridge stores the pause number at PHASE and polls
@ ACK for a while (a few frames); a host that runs natively compiled RAM
@ code stores the same number at ACK once it has looked at its state. Run
@ without such a host, the polls simply run out and the cartridge goes on.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    IWRAM_CODE, 0x03000400
        .equ    EWRAM_CODE, 0x02000400
        .equ    PHASE,      0x02000000
        .equ    ACK,        0x02000004
        .equ    DMA3,       0x040000D4
        .equ    ACK_POLLS,  40000           @ several frames of polling

@ Call the routine at \reg (bit 0 chooses Thumb) and return here.
        .macro  CALL_REG reg
        mov     lr, pc
        bx      \reg
        .endm

@ Pause \n: publish it and poll ACK until it holds \n or the polls run out.
@ Clobbers r0, r1, r3.
        .macro  PAUSE n
        ldr     r1, =PHASE
        mov     r0, #\n
        str     r0, [r1]
        ldr     r3, =ACK_POLLS
1:      ldr     r0, [r1, #4]
        cmp     r0, #\n
        beq     2f
        subs    r3, r3, #1
        bne     1b
2:
        .endm

        .text
        .arm
@ Position-independent code that runs only from its copies in RAM.
        .balign 4
arm_block:
        mov     r0, #1
        add     r0, r0, #2              @ rewritten: add r0, r0, #0x20
        bx      lr
arm_block_end:

        .thumb
        .balign 4
thumb_block:
        movs    r0, #7                  @ rewritten: movs r0, #9
        bx      lr
        .balign 4
thumb_block_end:
        .arm

        .type   start, %function
start:
        ldr     r0, =arm_block
        ldr     r1, =IWRAM_CODE
        ldr     r2, =arm_block_end
        bl      copy_words
        ldr     r0, =thumb_block
        ldr     r1, =EWRAM_CODE
        ldr     r2, =thumb_block_end
        bl      copy_words
        ldr     r1, =PHASE
        mov     r0, #0
        str     r0, [r1]
        str     r0, [r1, #4]

        ldr     r4, =IWRAM_CODE
        ldr     r5, =EWRAM_CODE + 1
        CALL_REG r4
        EXPECT  r0, 3, 1
        CALL_REG r4
        EXPECT  r0, 3, 2
        CALL_REG r5
        EXPECT  r0, 7, 3
        CALL_REG r5
        EXPECT  r0, 7, 4
        PAUSE   1

        @ The ARM routine's second instruction, its entry unchanged.
        ldr     r0, =0xE2800020         @ add r0, r0, #0x20
        str     r0, [r4, #4]
        @ The Thumb routine by one 16-bit DMA transfer, which no CPU store sees.
        ldr     r1, =DMA3
        ldr     r0, =new_thumb_code
        str     r0, [r1]
        ldr     r0, =EWRAM_CODE
        str     r0, [r1, #4]
        ldr     r0, =0x80000001         @ one halfword, now
        str     r0, [r1, #8]

        CALL_REG r4
        EXPECT  r0, 0x21, 5
        CALL_REG r5
        EXPECT  r0, 9, 6
        PAUSE   2
        CALL_REG r4
        EXPECT  r0, 0x21, 7
        CALL_REG r5
        EXPECT  r0, 9, 8
        PAUSE   3

        mov     r0, #0
        b       fail

@ Copy the words from r0 up to r2 to r1 on. Clobbers r0, r1, r3.
copy_words:
        ldr     r3, [r0], #4
        str     r3, [r1], #4
        cmp     r0, r2
        blo     copy_words
        bx      lr
        .ltorg

        .balign 4
new_thumb_code:
        .hword  0x2009                  @ movs r0, #9
        .hword  0

        VERDICT_ROUTINE
