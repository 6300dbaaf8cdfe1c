/* Raster effects from an HBlank interrupt, in a program whose main loop is
   `while (1);` once it has set up: the VBlank handler does all the work
   (animation, checks, the verdict). On every line the HBlank handler writes
   the next line's display mode, BG0 control and scroll, and BG2's affine
   parameters and reference point: a text band on top, then a perspective
   floor under a text layer in mode 1, then the floor alone in mode 2. */
#include "c_cart.h"

/* Frames animated and checked before the verdict; the picture stands still
   after it. */
#define FRAMES 40
#define HUD_LINES 32
#define MODE2_LINE 96
#define HORIZON 16

struct line_regs {
    u16 dispcnt;
    u16 bg0cnt;
    u16 bg0hofs;
    s16 pa;
    s16 pc;
    u16 pad;
    s32 x;
    s32 y;
};

static struct line_regs lines[VISIBLE_LINES];
/* The floor's scale per line, 8.8 fixed point: far lines shrink. */
static s32 scale[VISIBLE_LINES];
static volatile u32 frames, hblanks, hblanks_at_vblank;

static u32 triangle(u32 v) {
    v &= 63;
    return v < 32 ? v : 63 - v;
}

static void build_lines(u32 phase) {
    for (u32 y = 0; y < VISIBLE_LINES; ++y) {
        struct line_regs *l = &lines[y];
        if (y < HUD_LINES) {
            l->dispcnt = DISP_MODE(0) | DISP_BG(0);
            l->bg0cnt = BG_PRIO(0) | BG_CHAR(0) | BG_SCREEN(y < HUD_LINES / 2 ? 28 : 29);
            l->bg0hofs = (u16)(triangle(y * 2 + phase) + phase);
        } else {
            l->dispcnt = y < MODE2_LINE ? DISP_MODE(1) | DISP_BG(0) | DISP_BG(2) : DISP_MODE(2) | DISP_BG(2);
            l->bg0cnt = BG_PRIO(0) | BG_CHAR(0) | BG_SCREEN(29);
            l->bg0hofs = (u16)(triangle(y + phase * 2) * 4);
        }
        const s32 s = scale[y];
        l->pa = (s16)s;
        l->pc = (s16)(((s32)y - MODE2_LINE) / 4);
        l->x = (s32)(phase * 256) - 120 * s;
        l->y = (s32)(phase * 512) + s * 64;
    }
}

static void on_hblank(void) {
    /* Counting stops with the verdict, so that the state left behind does
       not depend on the line at which a run is stopped. */
    if (frames <= FRAMES) hblanks = hblanks + 1;
    u32 next = REG_VCOUNT + 1;
    if (next == LINES_PER_FRAME) next = 0;
    if (next >= VISIBLE_LINES) return;
    const struct line_regs *l = &lines[next];
    REG_DISPCNT = l->dispcnt;
    REG_BGCNT(0) = l->bg0cnt;
    REG_BGHOFS(0) = l->bg0hofs;
    REG_BG2PA = (u16)l->pa;
    REG_BG2PC = (u16)l->pc;
    REG_BG2X = (u32)l->x;
    REG_BG2Y = (u32)l->y;
}

static void on_vblank(void) {
    const u32 f = frames;
    if (f > 0 && f <= FRAMES) {
        /* A full frame of HBlanks, and the last visible line's registers
           as its HBlank wrote them. */
        expect(hblanks - hblanks_at_vblank == LINES_PER_FRAME, 1);
        expect(REG_DISPCNT == lines[VISIBLE_LINES - 1].dispcnt, 2);
        expect(REG_BGCNT(0) == lines[VISIBLE_LINES - 1].bg0cnt, 3);
    }
    hblanks_at_vblank = hblanks;
    if (f < FRAMES) build_lines(f + 1);
    if (f == FRAMES) cart_verdict();
    if (f <= FRAMES) frames = f + 1;
}

static void set_up_video(void) {
    /* 256 colours in gradients; colour 0 (the backdrop) dark blue. */
    for (u32 i = 0; i < 256; ++i) BG_PALETTE[i] = RGB15(i & 31, (i * 3 + 8) & 31, (i >> 3) & 31);
    BG_PALETTE[0] = RGB15(2, 2, 10);

    /* BG0, 4-bit tiles: 1 stripes, 2 a frame, 3 a checker; tile 0 clear. */
    volatile u32 *tiles4 = CHAR_BLOCK(0);
    for (u32 row = 0; row < 8; ++row) {
        tiles4[8 + row] = row & 1 ? 0x11111111u : 0x22222222u;
        tiles4[16 + row] = row == 0 || row == 7 ? 0x33333333u : 0x30000003u;
        tiles4[24 + row] = row & 2 ? 0x45454545u : 0x54545454u;
    }
    volatile u16 *hud = SCREEN_BLOCK(28);
    volatile u16 *overlay = SCREEN_BLOCK(29);
    for (u32 i = 0; i < 32 * 32; ++i) {
        const u32 x = i & 31, y = i >> 5;
        hud[i] = (u16)(1 + (x + y) % 3) | (u16)((x / 4) << 12);
        overlay[i] = (x % 6 == 0 || y % 5 == 0) ? (u16)(2 | (3u << 12)) : 0;
    }

    /* BG2, 8-bit tiles: tile t is a diagonal gradient from colour 16 * t. */
    volatile u16 *tiles8 = (volatile u16 *)CHAR_BLOCK(1);
    for (u32 t = 0; t < 4; ++t)
        for (u32 p = 0; p < 64; p += 2) {
            const u32 x = p & 7, y = p >> 3;
            const u32 lo = 16 * t + 1 + ((x + y) & 15), hi = 16 * t + 1 + ((x + 1 + y) & 15);
            tiles8[t * 32 + p / 2] = (u16)(lo | (hi << 8));
        }
    volatile u16 *floor_map = SCREEN_BLOCK(30);
    for (u32 i = 0; i < 32 * 32; i += 2) {
        const u32 x = i & 31, y = i >> 5;
        floor_map[i / 2] = (u16)(((x ^ y) & 3) | ((((x + 1) ^ y) & 3) << 8));
    }

    REG_BGCNT(2) = BG_PRIO(1) | BG_CHAR(1) | BG_SCREEN(30) | BG_WRAP | BG_SIZE(1);
    REG_BG2PB = 0;
    REG_BG2PD = 0x100;
    for (u32 y = 0; y < VISIBLE_LINES; ++y)
        scale[y] = y < HORIZON + 8 ? 0x300 : (s32)(0x100 * 48 / (y - HORIZON));
    build_lines(0);
    REG_DISPCNT = lines[0].dispcnt;
}

int main(void) {
    REG_WAITCNT = 0x4317;
    set_up_video();
    irq_init();
    irq_add(IRQ_HBLANK, on_hblank);
    irq_add(IRQ_VBLANK, on_vblank);
    while (1) {
    }
}
