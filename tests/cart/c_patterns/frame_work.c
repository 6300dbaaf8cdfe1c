/* The speed cartridges' frame of work (frame_work.h): 48 sprites moved and
   written to OAM, BG0 scrolled and its whole map rewritten as a moving
   ripple, and 15 palette colours rotated; about ten thousand instructions,
   as much as a small game's frame of logic. */
#include "frame_work.h"

#define SPRITES 48
/* Positions in 8.8 fixed point; a sprite is 8 pixels square. */
#define MAX_X ((240 - 8) << 8)
#define MAX_Y ((160 - 8) << 8)
#define MAP_BLOCK 31
#define OBJ_HIDE 0x0200

struct sprite {
    s32 x, y, dx, dy;
};

static struct sprite sprites[SPRITES];
static u32 worked;
volatile u32 work_vblanks;

static u16 colour(u32 i) { return RGB15((i * 2) & 31, (i * 5 + 4) & 31, (31 - i * 2) & 31); }

static u32 triangle(u32 v) {
    v &= 31;
    return v < 16 ? v : 31 - v;
}

void work_set_up(void) {
    REG_WAITCNT = 0x4317;
    for (u32 i = 0; i < 16; ++i) {
        BG_PALETTE[i] = colour(i);
        OBJ_PALETTE[i] = RGB15(31, i * 2, 31 - i * 2);
    }
    BG_PALETTE[0] = RGB15(0, 0, 6);

    /* BG0's tiles 1-3 and one sprite tile per sprite colour (1-4). */
    volatile u32 *tiles = CHAR_BLOCK(0);
    for (u32 row = 0; row < 8; ++row) {
        tiles[8 + row] = row & 1 ? 0x12121212u : 0x21212121u;
        tiles[16 + row] = 0x33333333u + 0x11111111u * (row >> 1);
        tiles[24 + row] = row == 0 || row == 7 ? 0x99999999u : 0x9000000Au;
        for (u32 t = 1; t <= 4; ++t)
            OBJ_TILES[8 * t + row] = row == 0 || row == 7 ? 0x11111111u * t : 0x10000001u * t + 0x01111110u * (t + 4);
    }

    /* Sprites spread by a small linear congruential generator; the ones
       not used are hidden. */
    u32 seed = 12345;
    for (u32 i = 0; i < SPRITES; ++i) {
        struct sprite *s = &sprites[i];
        seed = seed * 1103515245u + 12345u;
        s->x = (s32)((seed >> 8) % (u32)MAX_X);
        seed = seed * 1103515245u + 12345u;
        s->y = (s32)((seed >> 8) % (u32)MAX_Y);
        s->dx = (s32)((seed >> 4) & 0x3FF) - 0x1FF;
        s->dy = (s32)((seed >> 16) & 0x1FF) - 0xFF;
    }
    for (u32 i = 0; i < 128; ++i) OAM[4 * i] = OBJ_HIDE;

    REG_BGCNT(0) = BG_PRIO(1) | BG_CHAR(0) | BG_SCREEN(MAP_BLOCK);
    REG_DISPCNT = DISP_MODE(0) | DISP_BG(0) | DISP_OBJ | DISP_OBJ_1D;
}

void work_count_vblank(void) { work_vblanks = work_vblanks + 1; }

/* A sprite that would leave the screen bounces off its edge. */
static s32 bounce(s32 *pos, s32 *speed, s32 max) {
    s32 p = *pos + *speed;
    if (p < 0) {
        p = -p;
        *speed = -*speed;
    } else if (p > max) {
        p = 2 * max - p;
        *speed = -*speed;
    }
    *pos = p;
    return p >> 8;
}

static void move_sprites(void) {
    for (u32 i = 0; i < SPRITES; ++i) {
        struct sprite *s = &sprites[i];
        const s32 x = bounce(&s->x, &s->dx, MAX_X);
        const s32 y = bounce(&s->y, &s->dy, MAX_Y);
        OAM[4 * i] = (u16)y;
        OAM[4 * i + 1] = (u16)x;
        OAM[4 * i + 2] = (u16)(1 + (i & 3));
    }
}

static void ripple(u32 f) {
    volatile u16 *map = SCREEN_BLOCK(MAP_BLOCK);
    for (u32 y = 0; y < 32; ++y) {
        const u32 phase = triangle(y + f) + f;
        for (u32 x = 0; x < 32; ++x) map[32 * y + x] = (u16)(((x + phase) >> 2) & 3);
    }
}

static void cycle_palette(void) {
    const u16 first = BG_PALETTE[1];
    for (u32 i = 1; i < 15; ++i) BG_PALETTE[i] = BG_PALETTE[i + 1];
    BG_PALETTE[15] = first;
}

void work_frame(void) {
    /* Once in every VBlank, none missed, and inside it, where OAM may be
       written. */
    expect(REG_VCOUNT >= VISIBLE_LINES, 1);
    expect(work_vblanks == worked + 1, 2);

    const u32 f = worked;
    move_sprites();
    ripple(f);
    cycle_palette();
    REG_BGHOFS(0) = (u16)f;
    REG_BGVOFS(0) = (u16)(f >> 1);

    /* What the picture unit will show: every sprite on the screen, and the
       palette back where it started every 15 frames. */
    for (u32 i = 0; i < SPRITES; ++i)
        expect((OAM[4 * i] & 0xFF) <= (MAX_Y >> 8) && (OAM[4 * i + 1] & 0x1FF) <= (MAX_X >> 8), 3);
    if (f % 15 == 14) expect(BG_PALETTE[1] == colour(1), 4);

    worked = f + 1;
    if (worked == WORK_FRAMES) cart_verdict();
}
