@ Code in RAM test cartridge: ARM and Thumb routines copied at run time to
@ IWRAM and EWRAM, entered from the cartridge with BX, calling each other
@ there with BL and BX and calling back into the cartridge; then code in
@ IWRAM rewritten after it ran (by a word, halfword and byte store, by DMA,
@ in the middle of a routine, and by the routine itself a few instructions
@ ahead of where it runs): the next call must run the new code.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    IWRAM_CODE, 0x03000400
        .equ    EWRAM_CODE, 0x02000400
        .equ    DMA3,       0x040000D4

@ The IWRAM (or EWRAM, with base \base) address of \label in the copied block.
        .macro  RAM_ADDR reg, label, base=IWRAM_CODE
        ldr     \reg, =\label - ram_block + \base
        .endm

@ Call the routine at \reg (bit 0 chooses Thumb) and return here.
        .macro  CALL_REG reg
        mov     lr, pc
        bx      \reg
        .endm

        .text
        .arm
@ Position-independent code that runs only from its copies in RAM. It comes
@ first because the assembler takes the offsets in RAM_ADDR's literals only
@ from labels it has already seen.
        .balign 4
ram_block:
ram_arm_entry:
        stmfd   sp!, {lr}
        bl      ram_arm_helper          @ r0 := 0x40
        add     r0, r0, #1
        adr     r1, ram_thumb_helper + 1
        CALL_REG r1                     @ r0 += 0x10
        ldr     r1, .Lrom_add_100
        CALL_REG r1                     @ r0 += 0x100
        ldmfd   sp!, {lr}
        bx      lr
.Lrom_add_100:
        .word   rom_add_100

ram_arm_helper:
        mov     r0, #0x40
        bx      lr

ram_patch_arm:
        mov     r0, #1
        bx      lr

ram_sum:
        mov     r0, #1
        b       1f
1:      add     r0, r0, #1
ram_sum_middle:
        add     r0, r0, #1
        bx      lr

ram_self_patch:
        ldr     r1, .Lnew_insn
        adr     r2, .Lpatched
        str     r1, [r2]
        mov     r0, #0
        mov     r0, #0
        mov     r0, #0
.Lpatched:
        mov     r0, #6
        bx      lr
.Lnew_insn:
        mov     r0, #7

        .thumb
ram_thumb_helper:
        adds    r0, #0x10
        bx      lr

ram_thumb_entry:
        push    {lr}
        bl      ram_thumb_helper        @ r0 += 0x10
        adds    r0, #0x12
        pop     {r1}
        bx      r1

ram_patch_thumb:
        movs    r0, #1
        bx      lr
        .balign 4
        .arm
ram_block_end:

        .type   start, %function
start:
        ldr     r0, =ram_block
        ldr     r1, =IWRAM_CODE
        ldr     r2, =ram_block_end
        bl      copy_words
        ldr     r0, =ram_block
        ldr     r1, =EWRAM_CODE
        ldr     r2, =ram_block_end
        bl      copy_words

        @ ARM code in IWRAM: a BL to an ARM helper, a BX to a Thumb one, a
        @ call into the cartridge, and the return here. Then the same block
        @ in EWRAM.
        mov     r0, #0
        RAM_ADDR r4, ram_arm_entry
        CALL_REG r4
        EXPECT  r0, 0x151, 1
        mov     r0, #0
        RAM_ADDR r4, ram_arm_entry, EWRAM_CODE
        CALL_REG r4
        EXPECT  r0, 0x151, 2

        @ Thumb code in IWRAM: a Thumb BL inside the block, BX back to ARM.
        mov     r0, #0
        RAM_ADDR r4, ram_thumb_entry + 1
        CALL_REG r4
        EXPECT  r0, 0x22, 3

        @ Rewritten after it ran: a whole word, then one byte of it.
        RAM_ADDR r4, ram_patch_arm
        CALL_REG r4
        EXPECT  r0, 1, 4
        ldr     r0, =0xE3A00002         @ mov r0, #2
        str     r0, [r4]
        CALL_REG r4
        EXPECT  r0, 2, 5
        mov     r0, #3
        strb    r0, [r4]
        CALL_REG r4
        EXPECT  r0, 3, 6

        @ A Thumb routine rewritten by a halfword store.
        RAM_ADDR r4, ram_patch_thumb + 1
        CALL_REG r4
        EXPECT  r0, 1, 7
        ldr     r0, =0x2004             @ movs r0, #4
        strh    r0, [r4, #-1]
        CALL_REG r4
        EXPECT  r0, 4, 8

        @ Rewritten by DMA, which the CPU's stores do not see.
        RAM_ADDR r4, ram_patch_arm
        ldr     r1, =DMA3
        ldr     r0, =new_code_word
        str     r0, [r1]
        str     r4, [r1, #4]
        ldr     r0, =0x84000001         @ one word, 32-bit, now
        str     r0, [r1, #8]
        CALL_REG r4
        EXPECT  r0, 5, 9

        @ The middle of a routine that already ran, its entry unchanged.
        RAM_ADDR r4, ram_sum
        CALL_REG r4
        EXPECT  r0, 3, 10
        ldr     r0, =0xE2800010         @ add r0, r0, #0x10
        RAM_ADDR r1, ram_sum_middle
        str     r0, [r1]
        CALL_REG r4
        EXPECT  r0, 0x12, 11

        @ A routine that rewrites an instruction four ahead of the store.
        RAM_ADDR r4, ram_self_patch
        CALL_REG r4
        EXPECT  r0, 7, 12
        CALL_REG r4
        EXPECT  r0, 7, 13

        mov     r0, #0
        b       fail

@ Copy the words from r0 up to r2 to r1 on. Clobbers r0, r1, r3.
copy_words:
        ldr     r3, [r0], #4
        str     r3, [r1], #4
        cmp     r0, r2
        blo     copy_words
        bx      lr

@ Called from RAM code: r0 += 0x100.
        .type   rom_add_100, %function
rom_add_100:
        add     r0, r0, #0x100
        bx      lr
        .ltorg

new_code_word:
        .word   0xE3A00005              @ mov r0, #5


        VERDICT_ROUTINE
