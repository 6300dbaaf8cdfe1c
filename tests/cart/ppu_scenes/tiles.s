@ Picture cartridge: a 4-bit text background of two tiles in a pattern of
@ flips and palette banks, scrolled by (5, 3), over a backdrop colour.
@   tile 1: pixel (px, py) has colour index px + 1
@   tile 2: pixel (px, py) has colour index py (row 0 transparent)
@   map entry (tx, ty): tile 1 + ((tx + ty) & 1), horizontal flip when
@   tx % 3 == 0, vertical flip when ty % 4 == 1, palette bank (tx >> 2) & 1.

        .include "scene_common.inc"

        SCENE_BEGIN
        COPY_WORDS palette, PAL_BG, 16
        COPY_WORDS tile_data, VRAM + 32, 16
        @ The 32 x 32 map at screen base 8 (0x06004000).
        ldr     r4, =VRAM + 0x4000
        mov     r6, #0                  @ ty
.Lrow:
        mov     r5, #0                  @ tx
.Lcol:
        add     r0, r5, r6
        and     r0, r0, #1
        add     r0, r0, #1
        @ tx % 3 == 0: subtract 3 until below 3.
        mov     r1, r5
1:      cmp     r1, #3
        subhs   r1, r1, #3
        bhs     1b
        cmp     r1, #0
        orreq   r0, r0, #0x0400
        and     r1, r6, #3
        cmp     r1, #1
        orreq   r0, r0, #0x0800
        tst     r5, #4
        orrne   r0, r0, #0x1000
        strh    r0, [r4], #2
        add     r5, r5, #1
        cmp     r5, #32
        bne     .Lcol
        add     r6, r6, #1
        cmp     r6, #32
        bne     .Lrow
        @ BG0: priority 0, character base 0, screen base 8, 16 colours, 256 x 256.
        mov     r0, #(8 << 8)
        strh    r0, [r9, #8]
        mov     r0, #5
        strh    r0, [r9, #0x10]
        mov     r0, #3
        strh    r0, [r9, #0x12]
        @ Mode 0, BG0 on.
        mov     r0, #0x0100
        strh    r0, [r9]
        SCENE_DONE

        .balign 4
palette:
        PAL_BANK 0, 0x2108
        PAL_BANK 1, 0x2108
tile_data:
        .rept   8
        .word   0x87654321
        .endr
        .word   0x00000000, 0x11111111, 0x22222222, 0x33333333
        .word   0x44444444, 0x55555555, 0x66666666, 0x77777777
