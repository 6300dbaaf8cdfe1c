@ Picture cartridge: the 8-bit paletted bitmap (mode 4) showing its second
@ page. Page 0 is filled with index 1, page 1 has pixel (x, y) = index
@ (x XOR y) AND 255; palette entry i is red i % 32, green (i >> 2) % 32,
@ blue (255 - i) >> 3.

        .include "scene_common.inc"

        SCENE_BEGIN
        @ The palette by its rule.
        ldr     r4, =PAL_BG
        mov     r5, #0
1:      and     r0, r5, #31
        mov     r1, r5, lsr #2
        and     r1, r1, #31
        orr     r0, r0, r1, lsl #5
        rsb     r1, r5, #255
        mov     r1, r1, lsr #3
        orr     r0, r0, r1, lsl #10
        strh    r0, [r4], #2
        add     r5, r5, #1
        cmp     r5, #256
        bne     1b
        @ Page 0: index 1 everywhere.
        ldr     r4, =VRAM
        ldr     r0, =0x0101
        ldr     r1, =240 * 160 / 2
1:      strh    r0, [r4], #2
        subs    r1, r1, #1
        bne     1b
        @ Page 1, two pixels a halfword.
        ldr     r4, =VRAM + 0xA000
        mov     r6, #0                  @ y
.Lrow:
        mov     r5, #0                  @ x
.Lcol:
        eor     r0, r5, r6
        and     r0, r0, #255
        add     r1, r5, #1
        eor     r1, r1, r6
        and     r1, r1, #255
        orr     r0, r0, r1, lsl #8
        strh    r0, [r4], #2
        add     r5, r5, #2
        cmp     r5, #240
        bne     .Lcol
        add     r6, r6, #1
        cmp     r6, #160
        bne     .Lrow
        @ Mode 4, BG2 on, page 1.
        SHOW_BITMAP 0x0414
        SCENE_DONE
