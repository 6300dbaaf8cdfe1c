@ BIOS arithmetic and decompression test cartridge: software interrupts 6
@ to 25 and 31 called with known inputs and checked against known answers,
@ in the registers they return and in the memory they write (and the word
@ after it, which they must leave alone). The open BIOS does not implement
@ these (it returns at once), so this cartridge passes only where the
@ runtime answers them itself.
@
@ The answers follow the BIOS algorithms: truncating division, the integer
@ square root, the arctangent polynomial in 1.14 fixed point (a full turn
@ is 0x10000), affine parameters in single precision truncated toward zero
@ (with inputs chosen far from rounding boundaries), and the compressed
@ formats as the BIOS reads them.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    DEST,  SCRATCH          @ EWRAM destination
        .equ    VDEST, 0x06010000       @ VRAM destination (16-bit writes only)
        .equ    FILL,  0xEEEEEEEE       @ what the destinations hold before

@ Fill 64 bytes at \addr with FILL. Clobbers r0-r2.
        .macro  PREFILL addr
        ldr     r0, =\addr
        ldr     r1, =FILL
        mov     r2, #64
1:      subs    r2, r2, #4
        str     r1, [r0, r2]
        bne     1b
        .endm

        .text
        .arm
        .type   start, %function
start:
        @ Div (6): r0 / r1; r0 quotient, r1 remainder, r3 |quotient|.
        ldr     r0, =7
        ldr     r1, =-2
        swi     0x060000
        EXPECT  r0, -3, 1
        EXPECT  r1, 1, 1
        EXPECT  r3, 3, 1
        ldr     r0, =-7
        ldr     r1, =2
        swi     0x060000
        EXPECT  r0, -3, 2
        EXPECT  r1, -1, 2
        EXPECT  r3, 3, 2
        ldr     r0, =0x80000000
        ldr     r1, =-1
        swi     0x060000
        EXPECT  r0, 0x80000000, 3
        EXPECT  r1, 0, 3
        EXPECT  r3, 0x80000000, 3
        @ By zero: 1 or -1 by the numerator's sign, which stays in r1.
        ldr     r0, =5
        mov     r1, #0
        swi     0x060000
        EXPECT  r0, 1, 4
        EXPECT  r1, 5, 4
        EXPECT  r3, 1, 4
        ldr     r0, =-5
        mov     r1, #0
        swi     0x060000
        EXPECT  r0, -1, 5
        EXPECT  r1, -5, 5
        EXPECT  r3, 1, 5
        @ DivArm (7): numerator in r1, denominator in r0.
        ldr     r0, =-2
        ldr     r1, =7
        swi     0x070000
        EXPECT  r0, -3, 6
        EXPECT  r1, 1, 6
        EXPECT  r3, 3, 6
        @ From Thumb: the number is the comment's low byte.
        adr     r0, .Lthumb_div + 1
        bx      r0
        .thumb
.Lthumb_div:
        ldr     r0, =1000000
        movs    r1, #7
        swi     6
        movs    r4, r0
        ldr     r0, =.Lthumb_div_done
        bx      r0
        .ltorg
        .arm
.Lthumb_div_done:
        EXPECT  r4, 142857, 7
        EXPECT  r1, 1, 7
        EXPECT  r3, 142857, 7

        @ Sqrt (8), unsigned.
        ldr     r4, =sqrt_cases
        ldr     r6, =sqrt_cases_end
.Lsqrt:
        ldmia   r4!, {r0, r5}
        swi     0x080000
        EXPECT_REG r0, r5, 8
        cmp     r4, r6
        blo     .Lsqrt

        @ ArcTan (9): r0 the angle, r1 and r3 what the polynomial leaves.
        ldr     r4, =atan_cases
        ldr     r6, =atan_cases_end
.Latan:
        ldr     r0, [r4], #4
        swi     0x090000
        ldmia   r4!, {r5, r7, r8}
        EXPECT_REG r0, r5, 9
        EXPECT_REG r1, r7, 9
        EXPECT_REG r3, r8, 9
        cmp     r4, r6
        blo     .Latan

        @ ArcTan2 (10): r0 = x, r1 = y; r0 the angle, r1 the arctangent's
        @ (or y, on an axis), r3 0x170.
        ldr     r4, =atan2_cases
        ldr     r6, =atan2_cases_end
.Latan2:
        ldmia   r4!, {r0, r1}
        swi     0x0A0000
        ldmia   r4!, {r5, r7}
        EXPECT_REG r0, r5, 10
        EXPECT_REG r1, r7, 10
        EXPECT  r3, 0x170, 10
        cmp     r4, r6
        blo     .Latan2

        @ GetBiosChecksum (13).
        swi     0x0D0000
        EXPECT  r0, 0xBAAE187F, 11
        EXPECT  r1, 1, 11
        EXPECT  r3, 0x4000, 11

        @ CpuSet (11): 16-bit copy of 5 units, r0-r2 kept.
        PREFILL DEST
        ldr     r0, =copy_source
        ldr     r1, =DEST
        ldr     r2, =5
        swi     0x0B0000
        EXPECT  r0, copy_source, 12
        EXPECT  r1, DEST, 12
        EXPECT  r2, 5, 12
        EXPECT_WORD DEST, 0x22221111, 12
        EXPECT_WORD DEST + 4, 0x44443333, 12
        EXPECT_WORD DEST + 8, 0xEEEE5555, 12
        @ 16-bit fill of 3 units from the first source unit.
        PREFILL DEST
        ldr     r0, =copy_source
        ldr     r1, =DEST
        ldr     r2, =(1 << 24) | 3
        swi     0x0B0000
        EXPECT_WORD DEST, 0x11111111, 13
        EXPECT_WORD DEST + 4, 0xEEEE1111, 13
        @ 32-bit copy of 3 units.
        PREFILL DEST
        ldr     r0, =copy_source
        ldr     r1, =DEST
        ldr     r2, =(1 << 26) | 3
        swi     0x0B0000
        EXPECT_WORD DEST, 0x22221111, 14
        EXPECT_WORD DEST + 8, 0x66665555, 14
        EXPECT_WORD DEST + 12, FILL, 14
        @ 32-bit fill of 3 units.
        PREFILL DEST
        ldr     r0, =copy_source + 4
        ldr     r1, =DEST
        ldr     r2, =(1 << 26) | (1 << 24) | 3
        swi     0x0B0000
        EXPECT_WORD DEST, 0x44443333, 15
        EXPECT_WORD DEST + 8, 0x44443333, 15
        EXPECT_WORD DEST + 12, FILL, 15

        @ CpuFastSet (12): 32-bit copy and fill of 8 words.
        PREFILL DEST
        ldr     r0, =copy_source
        ldr     r1, =DEST
        ldr     r2, =8
        swi     0x0C0000
        EXPECT_WORD DEST, 0x22221111, 16
        EXPECT_WORD DEST + 28, 0x00FF00FF, 16
        EXPECT_WORD DEST + 32, FILL, 16
        PREFILL DEST
        ldr     r0, =copy_source + 28
        ldr     r1, =DEST
        ldr     r2, =(1 << 24) | 8
        swi     0x0C0000
        EXPECT_WORD DEST, 0x00FF00FF, 17
        EXPECT_WORD DEST + 28, 0x00FF00FF, 17
        EXPECT_WORD DEST + 32, FILL, 17

        @ BgAffineSet (14): three records, 16 bytes each.
        PREFILL DEST
        ldr     r0, =bg_affine_source
        ldr     r1, =DEST
        mov     r2, #3
        swi     0x0E0000
        ldr     r4, =DEST
        ldr     r5, =bg_affine_expected
        mov     r6, #12
.Lbg_affine:
        ldr     r0, [r4], #4
        ldr     r1, [r5], #4
        EXPECT_REG r0, r1, 18
        subs    r6, r6, #1
        bne     .Lbg_affine
        EXPECT_WORD DEST + 48, FILL, 18

        @ ObjAffineSet (15): two records to every 8th halfword (OAM's
        @ spacing), the halfwords between left alone.
        PREFILL DEST
        ldr     r0, =obj_affine_source
        ldr     r1, =DEST
        mov     r2, #2
        mov     r3, #8
        swi     0x0F0000
        EXPECT_HALF DEST, 0x0100, 19
        EXPECT_HALF DEST + 2, 0xEEEE, 19
        EXPECT_HALF DEST + 8, 0x0000, 19
        EXPECT_HALF DEST + 16, 0x0000, 19
        EXPECT_HALF DEST + 24, 0x0200, 19
        EXPECT_HALF DEST + 32, 0x00B5, 19
        EXPECT_HALF DEST + 40, 0xFF4B, 19
        EXPECT_HALF DEST + 48, 0x00B5, 19
        EXPECT_HALF DEST + 56, 0x00B5, 19
        EXPECT_HALF DEST + 58, 0xEEEE, 19

        @ BitUnPack (16): 2-bit units to 4 bits plus 1, zero units kept 0.
        PREFILL DEST
        ldr     r0, =unpack_source
        ldr     r1, =DEST
        ldr     r2, =unpack_2to4
        swi     0x100000
        EXPECT  r0, unpack_source + 2, 20
        EXPECT  r1, DEST + 4, 20
        EXPECT_WORD DEST, 0x43200234, 20
        EXPECT_WORD DEST + 4, FILL, 20
        @ 1-bit units to 8 bits plus 5, zero units too (offset bit 31).
        PREFILL DEST
        ldr     r0, =unpack_source + 2
        ldr     r1, =DEST
        ldr     r2, =unpack_1to8
        swi     0x100000
        EXPECT_WORD DEST, 0x06060606, 21
        EXPECT_WORD DEST + 4, 0x05050505, 21
        EXPECT_WORD DEST + 8, FILL, 21
        @ A source width of 3 writes nothing.
        PREFILL DEST
        ldr     r0, =unpack_source
        ldr     r1, =DEST
        ldr     r2, =unpack_bad_width
        swi     0x100000
        EXPECT_WORD DEST, FILL, 22

        @ LZ77 (17) to EWRAM: "ABCABCABCD" from three literals, one
        @ overlapping reference and a literal.
        PREFILL DEST
        ldr     r0, =lz77_source
        ldr     r1, =DEST
        swi     0x110000
        EXPECT  r0, lz77_source + 11, 23
        EXPECT  r1, DEST + 10, 23
        EXPECT  r3, 0, 23
        EXPECT_WORD DEST, 0x41434241, 23
        EXPECT_WORD DEST + 4, 0x42414342, 23
        EXPECT_WORD DEST + 8, 0xEEEE4443, 23
        @ LZ77 (18) to VRAM, by halfwords.
        PREFILL VDEST
        ldr     r0, =lz77_source
        ldr     r1, =VDEST
        swi     0x120000
        EXPECT  r1, VDEST + 10, 24
        EXPECT_WORD VDEST, 0x41434241, 24
        EXPECT_WORD VDEST + 4, 0x42414342, 24
        EXPECT_WORD VDEST + 8, 0xEEEE4443, 24

        @ Huffman (19), 8-bit data: A = 0, B = 10, C = 11.
        PREFILL DEST
        ldr     r0, =huffman_source
        ldr     r1, =DEST
        swi     0x130000
        EXPECT  r0, huffman_source + 16, 25
        EXPECT  r1, DEST + 8, 25
        EXPECT_WORD DEST, 0x41434241, 25
        EXPECT_WORD DEST + 4, 0x41424343, 25
        EXPECT_WORD DEST + 8, FILL, 25

        @ Run-length (20) to EWRAM: 5 x "X", "YZ", then one zero byte up to
        @ a multiple of 4.
        PREFILL DEST
        ldr     r0, =rl_source_7
        ldr     r1, =DEST
        swi     0x140000
        EXPECT  r0, rl_source_7 + 9, 26
        EXPECT  r1, DEST + 8, 26
        EXPECT_WORD DEST, 0x58585858, 26
        EXPECT_WORD DEST + 4, 0x005A5958, 26
        EXPECT_WORD DEST + 8, FILL, 26
        @ Run-length (21) to VRAM by halfwords: 5 x "X", "YZW".
        PREFILL VDEST
        ldr     r0, =rl_source_8
        ldr     r1, =VDEST
        swi     0x150000
        EXPECT  r1, VDEST + 8, 27
        EXPECT_WORD VDEST, 0x58585858, 27
        EXPECT_WORD VDEST + 4, 0x575A5958, 27
        EXPECT_WORD VDEST + 8, FILL, 27

        @ 8-bit unfilter (22) by bytes: running sums 1, 3, 6, 5, 0x15.
        PREFILL DEST
        ldr     r0, =diff8_source_5
        ldr     r1, =DEST
        swi     0x160000
        EXPECT  r0, diff8_source_5 + 9, 28
        EXPECT  r1, DEST + 5, 28
        EXPECT_WORD DEST, 0x05060301, 28
        EXPECT_WORD DEST + 4, 0xEEEEEE15, 28
        @ 8-bit unfilter (23) by halfwords, to VRAM: 1, 3, 6, 10.
        PREFILL VDEST
        ldr     r0, =diff8_source_4
        ldr     r1, =VDEST
        swi     0x170000
        EXPECT  r0, diff8_source_4 + 8, 29
        EXPECT  r1, VDEST + 4, 29
        EXPECT_WORD VDEST, 0x0A060301, 29
        EXPECT_WORD VDEST + 4, FILL, 29
        @ 16-bit unfilter (24): 0x1000, 0x0001, 0x0003 (the sum wraps).
        PREFILL DEST
        ldr     r0, =diff16_source
        ldr     r1, =DEST
        swi     0x180000
        EXPECT  r0, diff16_source + 10, 30
        EXPECT  r1, DEST + 6, 30
        EXPECT_WORD DEST, 0x00011000, 30
        EXPECT_WORD DEST + 4, 0xEEEE0003, 30

        @ SoundBias (25): 0 for r0 = 0, 0x200 otherwise.
        mov     r0, #0
        swi     0x190000
        EXPECT_HALF IO + 0x88, 0x0000, 31
        mov     r0, #1
        swi     0x190000
        EXPECT_HALF IO + 0x88, 0x0200, 31

        @ MidiKey2Freq (31): the wave's rate (45158400, 44100 Hz << 10)
        @ scaled by 2^-((180 - key - fine / 256) / 12).
        ldr     r4, =midi_cases
        ldr     r6, =midi_cases_end
.Lmidi:
        ldr     r0, =wave_header
        ldmia   r4!, {r1, r2, r5}
        swi     0x1F0000
        EXPECT_REG r0, r5, 32
        cmp     r4, r6
        blo     .Lmidi

        mov     r0, #0
        b       fail
        .ltorg

@ Inputs and answers.
        .balign 4
sqrt_cases:                             @ x, floor(sqrt(x))
        .word   0, 0,  1, 1,  2, 1,  4, 2,  99, 9,  100, 10
        .word   1000000, 1000,  0xFFFFFFFF, 0xFFFF
sqrt_cases_end:

atan_cases:                             @ tan in 1.14, then r0, r1, r3
        .word   0,           0,          0,          0xA2F9
        .word   0x4000,      0x2000,     0xFFFFC000, 0x8000
        .word   0xFFFFC000,  0xFFFFE000, 0xFFFFC000, 0x8000
        .word   0x2000,      0x12E4,     0xFFFFF000, 0x9720
atan_cases_end:

atan2_cases:                            @ x, y, then r0, r1
        .word   0, 1,            0x4000, 1
        .word   1, 0,            0x0000, 0
        .word   -1, 0,           0x8000, 0
        .word   0, -1,           0xC000, -1
        .word   1, 1,            0x2000, 0xFFFFC000
        .word   -1, 1,           0x6000, 0xFFFFC000
        .word   -1, -1,          0xA000, 0xFFFFC000
        .word   1, -1,           0xE000, 0xFFFFC000
        .word   0x100, 0x80,     0x12E4, 0xFFFFF000
        .word   -0x80, 0x100,    0x52E4, 0xFFFFF000
        .word   -0x100, -0x40,   0x89FB, 0xFFFFFC00
        .word   0x40, -0x100,    0xC9FC, 0xFFFFFC00
atan2_cases_end:

copy_source:
        .hword  0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666
        .word   0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 0x00FF00FF

@ Centre x, y (8 fractional bits), display x, y, scale x, y (8.8), angle.
bg_affine_source:
        .word   0x1000, 0x800
        .hword  4, 2, 0x100, 0x100, 0x0000, 0
        .word   0x1000, 0x800
        .hword  0, 0, 0x200, 0x80, 0x4000, 0
        .word   0x2000, 0x1000
        .hword  -8, 6, 0x180, 0x100, 0x2000, 0
@ pa, pb, pc, pd (halfwords), start x, start y: 0 degrees scale 1; 90
@ degrees scale 2 and 0.5; 45 degrees scale 1.5 and 1 (271.53, -271.53,
@ 181.02, 181.02, 11993.41, 4458.04).
bg_affine_expected:
        .hword  0x0100, 0x0000, 0x0000, 0x0100
        .word   0x0C00, 0x0600
        .hword  0x0000, 0xFE00, 0x0080, 0x0000
        .word   0x1000, 0x0800
        .hword  0x010F, 0xFEF1, 0x00B5, 0x00B5
        .word   0x2ED9, 0x116A

@ Scale x, y, angle: 0 degrees scale 1 and 2; 45 degrees scale 1.
obj_affine_source:
        .hword  0x100, 0x200, 0x0000, 0
        .hword  0x100, 0x100, 0x2000, 0

unpack_source:
        .byte   0x1B, 0xE4, 0x0F, 0
@ Source length, source width, destination width, offset.
unpack_2to4:
        .hword  2
        .byte   2, 4
        .word   1
unpack_1to8:
        .hword  1
        .byte   1, 8
        .word   0x80000005
unpack_bad_width:
        .hword  2
        .byte   3, 8
        .word   0

lz77_source:
        .word   0x10 | (10 << 8)
        .byte   0x10, 0x41, 0x42, 0x43, 0x30, 0x02, 0x44
        .balign 4

huffman_source:
        .word   0x28 | (8 << 8)
        .byte   3                       @ tree size: the stream is at +12
        .byte   0x80                    @ root: left data, right node at +7
        .byte   0x41, 0xC0              @ A; the node: both children data
        .byte   0x42, 0x43, 0, 0        @ B, C
        .word   0x5BE00000              @ 0 10 11 0 11 11 10 0

rl_source_7:
        .word   0x30 | (7 << 8)
        .byte   0x82, 0x58, 0x01, 0x59, 0x5A
        .balign 4
rl_source_8:
        .word   0x30 | (8 << 8)
        .byte   0x82, 0x58, 0x02, 0x59, 0x5A, 0x57
        .balign 4

diff8_source_5:
        .word   0x81 | (5 << 8)
        .byte   1, 2, 3, 0xFF, 0x10
        .balign 4
diff8_source_4:
        .word   0x81 | (4 << 8)
        .byte   1, 2, 3, 4
diff16_source:
        .word   0x82 | (6 << 8)
        .hword  0x1000, 0xF001, 0x0002
        .balign 4

@ A wave header whose rate word (at +4) is 44100 Hz << 10.
wave_header:
        .hword  0, 0
        .word   45158400
midi_cases:                             @ key, fine adjust, answer
        .word   180, 0,   45158400
        .word   168, 0,   22579200
        .word   60, 0,    44100
        .word   60, 128,  45392         @ 45392.23
        .word   69, 0,    74167         @ 74167.06
midi_cases_end:

        VERDICT_ROUTINE
