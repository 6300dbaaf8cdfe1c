/* Speed pattern: the VBlankIntrWait pattern's frame, plus an HBlank handler
   that runs on every line and sets the next line's BG2 affine parameters (a
   perspective floor under BG0 and the sprites). The handler is ARM code that
   start-up copies to IWRAM, where C libraries put such handlers;
   bench_hblank_rom.c builds the same cartridge with the handler left in
   ROM, so that the two places can be priced against each other. */
#include "frame_work.h"

#ifndef HBLANK_HANDLER
#define HBLANK_HANDLER IWRAM_CODE
#endif

#define HORIZON 24

/* The floor's scale per line, 8.8 fixed point: far lines shrink. */
static s32 floor_scale[VISIBLE_LINES];
/* Written by the HBlank handler, checked in the VBlank handler: the handler
   is ARM code and cannot reach the checks' Thumb code in ROM. */
static volatile u32 hblanks, hblanks_at_vblank, next_line, lines_out_of_order, phase;

HBLANK_HANDLER void on_hblank(void) {
    const u32 line = REG_VCOUNT;
    if (hblanks != 0 && line != next_line) lines_out_of_order = lines_out_of_order + 1;
    hblanks = hblanks + 1;
    const u32 next = line + 1 == LINES_PER_FRAME ? 0 : line + 1;
    next_line = next;
    if (next >= VISIBLE_LINES) return;
    const s32 s = floor_scale[next];
    const s32 p = (s32)phase;
    REG_BG2PA = (u16)s;
    REG_BG2PC = (u16)(((s32)next - HORIZON) >> 2);
    REG_BG2X = (u32)((p << 8) - 120 * s);
    REG_BG2Y = (u32)((p << 9) + 32 * s);
}

static void on_vblank(void) {
    work_count_vblank();
    /* A whole frame of HBlanks, every line's in order. */
    if (work_vblanks > 1 && work_vblanks <= WORK_FRAMES) {
        expect(hblanks - hblanks_at_vblank == LINES_PER_FRAME, 5);
        expect(lines_out_of_order == 0, 6);
    }
    hblanks_at_vblank = hblanks;
    phase = work_vblanks;
}

static void set_up_floor(void) {
    for (u32 i = 16; i < 256; ++i) BG_PALETTE[i] = RGB15(i & 31, (i >> 2) & 31, (i >> 4) + 8);
    /* Tile t: a diagonal gradient from colour 16 * (t + 1). */
    volatile u16 *tiles = (volatile u16 *)CHAR_BLOCK(1);
    for (u32 t = 0; t < 4; ++t)
        for (u32 p = 0; p < 64; p += 2) {
            const u32 x = p & 7, y = p >> 3;
            const u32 lo = 16 * (t + 1) + ((x + y) & 15), hi = 16 * (t + 1) + ((x + 1 + y) & 15);
            tiles[t * 32 + p / 2] = (u16)(lo | (hi << 8));
        }
    volatile u16 *map = SCREEN_BLOCK(30);
    for (u32 i = 0; i < 32 * 32; i += 2) {
        const u32 x = i & 31, y = i >> 5;
        map[i / 2] = (u16)(((x ^ y) & 3) | ((((x + 1) ^ y) & 3) << 8));
    }
    for (u32 y = 0; y < VISIBLE_LINES; ++y)
        floor_scale[y] = y < HORIZON + 8 ? 0x300 : (s32)(0x100 * 48 / (y - HORIZON));
    REG_BGCNT(2) = BG_PRIO(2) | BG_CHAR(1) | BG_SCREEN(30) | BG_WRAP | BG_SIZE(1);
    REG_BG2PB = 0;
    REG_BG2PD = 0x100;
    REG_DISPCNT = DISP_MODE(1) | DISP_BG(0) | DISP_BG(2) | DISP_OBJ | DISP_OBJ_1D;
}

int main(void) {
    work_set_up();
    set_up_floor();
    irq_init();
    irq_add(IRQ_VBLANK, on_vblank);
    irq_add(IRQ_HBLANK, on_hblank);
    while (1) {
        bios_vblank_intr_wait();
        work_frame();
    }
}
