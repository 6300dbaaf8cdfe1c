@ Tone cartridge for the sound path as a player hears it: channel 2 plays a
@ steady 512 Hz square wave (50% duty, full volume, both sides) for two
@ seconds at each rate SOUNDBIAS selects, 32,768, 65,536, 131,072 and
@ 262,144 Hz, then again at 32,768 Hz, and holds that. The wave's phase runs
@ on through every change, so a listener hears one unbroken note.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    SOUND2CNT_L, 0x068
        .equ    SOUND2CNT_H, 0x06C
        .equ    SOUNDCNT_L,  0x080
        .equ    SOUNDCNT_H,  0x082
        .equ    SOUNDCNT_X,  0x084
        .equ    SOUNDBIAS,   0x088
        .equ    PART_FRAMES, 120
        .equ    IRQ_COUNTS,  0x03000100  @ scratch: interrupts entered, VBlanks

        .arm
start:
        ldr     r9, =IO
        mov     r0, #0x80
        strh    r0, [r9, #SOUNDCNT_X]
        ldr     r0, =0x2277             @ channel 2 on both sides, master 7 / 7
        strh    r0, [r9, #SOUNDCNT_L]
        mov     r0, #2                  @ tone channels at 100%
        strh    r0, [r9, #SOUNDCNT_H]
        ldr     r0, =0xF080             @ volume 15, held; duty 1/2
        strh    r0, [r9, #SOUND2CNT_L]
        ldr     r0, =0x8000 | 1792      @ 131,072 / (2048 - 1792) = 512 Hz
        strh    r0, [r9, #SOUND2CNT_H]

        @ Frames are counted by waiting for VBlank in the BIOS, as games do:
        @ the CPU halts between them and the host paces the run.
        SET_IRQ_HANDLER irq_handler
        add     r8, r9, #0x200          @ IE, IF, IME
        mov     r0, #0x0008             @ VBlank interrupt requests
        strh    r0, [r9, #4]
        mov     r0, #1                  @ VBlank
        strh    r0, [r8]
        IF_CLEAR_ALL
        mov     r0, #1
        strh    r0, [r8, #8]

        ldr     r4, =biases
        mov     r5, #5
next_rate:
        ldrh    r0, [r4], #2
        strh    r0, [r9, #SOUNDBIAS]
        mov     r6, #PART_FRAMES
1:      swi     0x050000                @ VBlankIntrWait
        subs    r6, r6, #1
        bne     1b
        subs    r5, r5, #1
        bne     next_rate

        mov     r0, #0
        VERDICT_ROUTINE

@ Called by the BIOS in IRQ mode.
        .type   irq_handler, %function
irq_handler:
        ACK_AND_COUNT IRQ_COUNTS
        bx      lr
        .ltorg

        .align  1
biases:
        .hword  0x0200, 0x4200, 0x8200, 0xC200, 0x0200
