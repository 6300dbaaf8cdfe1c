@ Picture cartridge: the 15-bit bitmap (mode 3), pixel (x, y) coloured red
@ x % 32, green y % 32, blue ((x + y) >> 3) % 32.

        .include "scene_common.inc"

        SCENE_BEGIN
        ldr     r4, =VRAM
        mov     r6, #0                  @ y
.Lrow:
        mov     r5, #0                  @ x
.Lcol:
        and     r0, r5, #31
        and     r1, r6, #31
        orr     r0, r0, r1, lsl #5
        add     r1, r5, r6
        mov     r1, r1, lsr #3
        and     r1, r1, #31
        orr     r0, r0, r1, lsl #10
        strh    r0, [r4], #2
        add     r5, r5, #1
        cmp     r5, #240
        bne     .Lcol
        add     r6, r6, #1
        cmp     r6, #160
        bne     .Lrow
        @ Mode 3, BG2 on.
        SHOW_BITMAP 0x0403
        SCENE_DONE
