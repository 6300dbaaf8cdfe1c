@ Picture cartridge: an affine background (mode 1, BG2, 128 x 128, wrapping)
@ turned a quarter: PA 0, PB -1, PC 1, PD 0, reference point (200, 10), so
@ screen pixel (x, y) samples the map at ((200 - y) & 127, (10 + x) & 127).
@   map entry (mx, my): tile 1 + (mx + 2 my) % 3
@   tile t pixel (px, py): colour index 8 t + (px XOR py)
@   palette entry i: red i % 32, green 3i % 32, blue 31 - i % 32

        .include "scene_common.inc"

        SCENE_BEGIN
        COPY_WORDS palette, PAL_BG, 128
        COPY_WORDS tiles, VRAM, 64
        COPY_WORDS map, VRAM + 0x4000, 64
        @ BG2: character base 0, screen base 8, wrap, 128 x 128.
        ldr     r0, =0x2800
        strh    r0, [r9, #0xC]
        mov     r0, #0
        strh    r0, [r9, #0x20]
        ldr     r0, =0xFF00
        strh    r0, [r9, #0x22]
        mov     r0, #0x100
        strh    r0, [r9, #0x24]
        mov     r0, #0
        strh    r0, [r9, #0x26]
        ldr     r0, =200 << 8
        str     r0, [r9, #0x28]
        ldr     r0, =10 << 8
        str     r0, [r9, #0x2C]
        @ Mode 1, BG2 on.
        ldr     r0, =0x0401
        strh    r0, [r9]
        SCENE_DONE

        .balign 4
palette:
        .set    i_, 0
        .rept   256
        .hword  (i_ & 31) | (((i_ * 3) & 31) << 5) | ((31 - (i_ & 31)) << 10)
        .set    i_, i_ + 1
        .endr
tiles:
        .set    t_, 0
        .rept   4
        .set    py_, 0
        .rept   8
        .set    px_, 0
        .rept   8
        .if t_ == 0
        .byte   0
        .else
        .byte   8 * t_ + (px_ ^ py_)
        .endif
        .set    px_, px_ + 1
        .endr
        .set    py_, py_ + 1
        .endr
        .set    t_, t_ + 1
        .endr
map:
        .set    my_, 0
        .rept   16
        .set    mx_, 0
        .rept   16
        .byte   1 + ((mx_ + 2 * my_) % 3)
        .set    mx_, mx_ + 1
        .endr
        .set    my_, my_ + 1
        .endr
