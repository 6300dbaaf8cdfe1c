@ Picture cartridge: two solid 4-bit backgrounds, BG0 (colour 1) over BG1
@ (colour 2), alpha-blended with EVA 6 and EVB 12 (BG0 first target, BG1
@ second). Window 0 (columns 40-119, lines 30-89) shows BG1 alone without
@ effects; window 1 (columns 160-199, lines 100-139) shows BG0 alone; the
@ rest of the screen shows both with effects.
@   colour 1: red 20, green 10, blue 5; colour 2: red 6, green 25, blue 18

        .include "scene_common.inc"

        SCENE_BEGIN
        COPY_WORDS palette, PAL_BG, 2
        COPY_WORDS tiles, VRAM + 32, 16
        @ BG0's map (screen base 8) all tile 1, BG1's (screen base 9) all tile 2.
        ldr     r4, =VRAM + 0x4000
        ldr     r5, =VRAM + 0x4800
        mov     r0, #1
        mov     r1, #2
        mov     r2, #1024
1:      strh    r1, [r5], #2
        strh    r0, [r4], #2
        subs    r2, r2, #1
        bne     1b
        mov     r0, #(8 << 8)
        strh    r0, [r9, #8]
        ldr     r0, =(9 << 8) | 1
        strh    r0, [r9, #0xA]
        @ Windows.
        ldr     r0, =(40 << 8) | 120
        strh    r0, [r9, #0x40]
        ldr     r0, =(160 << 8) | 200
        strh    r0, [r9, #0x42]
        ldr     r0, =(30 << 8) | 90
        strh    r0, [r9, #0x44]
        ldr     r0, =(100 << 8) | 140
        strh    r0, [r9, #0x46]
        ldr     r0, =0x0102
        strh    r0, [r9, #0x48]
        mov     r0, #0x23
        strh    r0, [r9, #0x4A]
        @ Alpha blending, BG0 over BG1.
        ldr     r0, =0x0241
        strh    r0, [r9, #0x50]
        ldr     r0, =0x0C06
        strh    r0, [r9, #0x52]
        @ Mode 0, BG0 and BG1, windows 0 and 1.
        ldr     r0, =0x6300
        strh    r0, [r9]
        SCENE_DONE

        .balign 4
palette:
        .hword  0x0000
        .hword  20 | (10 << 5) | (5 << 10)
        .hword  6 | (25 << 5) | (18 << 10)
        .hword  0
tiles:
        .rept   8
        .word   0x11111111
        .endr
        .rept   8
        .word   0x22222222
        .endr
