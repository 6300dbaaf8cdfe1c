@ Picture cartridge: three 16 x 16 4-bit sprites (1D tile mapping) over the
@ backdrop, each cut by a screen edge.
@   sprite pixel (sx, sy): colour index (sx + sy) % 15 + 1, transparent on
@   the diagonal sx == sy
@   sprite 0: at (232, 20), only its left 8 columns on screen
@   sprite 1: at (-4, 100), flipped horizontally, palette bank 1
@   sprite 2: at (100, 150), flipped vertically, only its top 10 rows
@ The other 125 sprites are switched off.

        .include "scene_common.inc"

@ Colour index of sprite pixel (sx, sy) into nib_.
        .macro  NIBBLE sx, sy
        .if (\sx) == (\sy)
        .set    nib_, 0
        .else
        .set    nib_, (((\sx) + (\sy)) % 15) + 1
        .endif
        .endm

        SCENE_BEGIN
        COPY_WORDS palette, PAL_BG, 1
        COPY_WORDS palette + 32, PAL_OBJ, 16
        COPY_WORDS sprite_tiles, VRAM + 0x10000, 32
        @ Every sprite off (attribute 0 = 0x0200), then the three.
        ldr     r4, =OAM
        mov     r0, #0x0200
        mov     r1, #128
1:      strh    r0, [r4], #8
        subs    r1, r1, #1
        bne     1b
        COPY_WORDS oam_entries, OAM, 6
        @ Mode 0, sprites on, 1D mapping.
        ldr     r0, =0x1040
        strh    r0, [r9]
        SCENE_DONE

        .balign 4
palette:
        .hword  0x4210
        .rept   15
        .hword  0
        .endr
        PAL_BANK 0, 0
        PAL_BANK 1, 0
oam_entries:
        @ attribute 0 (y, 4-bit, square), 1 (x, flips, size 16 x 16), 2 (tile, bank)
        .hword  20, 232 | 0x4000, 0x0000, 0
        .hword  100, 508 | 0x4000 | 0x1000, 0x1000, 0
        .hword  150, 100 | 0x4000 | 0x2000, 0x0000, 0
sprite_tiles:
        @ Tiles 0-3: the four 8 x 8 quarters, left to right, top to bottom.
        .set    k_, 0
        .rept   4
        .set    py_, 0
        .rept   8
        .set    px_, 0
        .rept   4
        NIBBLE  (k_ & 1) * 8 + px_, (k_ >> 1) * 8 + py_
        .set    lo_, nib_
        NIBBLE  (k_ & 1) * 8 + px_ + 1, (k_ >> 1) * 8 + py_
        .byte   lo_ | (nib_ << 4)
        .set    px_, px_ + 2
        .endr
        .set    py_, py_ + 1
        .endr
        .set    k_, k_ + 1
        .endr
