/* Speed pattern: a program that never waits. Main draws a rotating, zooming
   texture into the hidden page of the 8-bit bitmap mode with incremental
   fixed-point steps, two pixels a store, shows the page and starts the next
   picture at once: a few frames of guest time per picture, all of it in a
   C loop translated from ROM. The VBlank interrupt only counts. */
#include "c_cart.h"

/* Pictures drawn and checked before the verdict; the drawing goes on. */
#define PICTURES 3
#define TEX_SIZE 64
#define WIDTH 240
#define HEIGHT 160

static u8 texture[TEX_SIZE * TEX_SIZE];
/* sin(2 pi i / 256) in 8.8 fixed point. */
static s16 sine[256];
static volatile u32 vblanks;

static void on_vblank(void) { vblanks = vblanks + 1; }

/* The sine table by rotating a vector in small steps (no division or
   floating point on this CPU). */
static void make_sine(void) {
    s32 c = 256 << 10, s = 0;
    for (u32 i = 0; i < 256; ++i) {
        sine[i] = (s16)((s + (1 << 9)) >> 10);
        /* 2 pi / 256 in 16.16 fixed point. */
        c -= (s * 1608) >> 16;
        s += (c * 1608) >> 16;
    }
}

static void set_up(void) {
    REG_WAITCNT = 0x4317;
    for (u32 i = 0; i < 256; ++i) BG_PALETTE[i] = RGB15(i & 31, (i >> 3) & 31, (31 - (i >> 3)) & 31);
    for (u32 y = 0; y < TEX_SIZE; ++y)
        for (u32 x = 0; x < TEX_SIZE; ++x) texture[y * TEX_SIZE + x] = (u8)(((x ^ y) & 0x3F) | ((y >> 4) << 6));
    make_sine();
    /* The bitmap goes through BG2's affine stage too: one texel a pixel. */
    REG_BG2PA = 0x100;
    REG_BG2PB = 0;
    REG_BG2PC = 0;
    REG_BG2PD = 0x100;
    REG_DISPCNT = DISP_MODE(4) | DISP_BG(2);
}

struct view {
    s32 u0, v0, dudx, dvdx, dudy, dvdy;
};

/* Picture n's view: texel coordinates (8.8) of the top-left pixel and their
   steps along a line and down the screen. */
static struct view view_of(u32 n) {
    const s32 c = sine[(n * 2 + 64) & 255], s = sine[(n * 2) & 255];
    const s32 zoom = 256 + (sine[(n * 3) & 255] >> 1);
    struct view v;
    v.dudx = (c * zoom) >> 8;
    v.dvdx = (s * zoom) >> 8;
    v.dudy = -v.dvdx;
    v.dvdy = v.dudx;
    v.u0 = (s32)(n << 9) - 120 * v.dudx - 80 * v.dudy;
    v.v0 = (s32)(n << 8) - 120 * v.dvdx - 80 * v.dvdy;
    return v;
}

static u32 texel(s32 u, s32 v) { return texture[((v >> 8) & (TEX_SIZE - 1)) * TEX_SIZE + ((u >> 8) & (TEX_SIZE - 1))]; }

static void draw(volatile u16 *page, const struct view *w) {
    s32 u_row = w->u0, v_row = w->v0;
    for (u32 y = 0; y < HEIGHT; ++y) {
        s32 u = u_row, v = v_row;
        volatile u16 *out = page + y * (WIDTH / 2);
        for (u32 x = 0; x < WIDTH / 2; ++x) {
            const u32 lo = texel(u, v);
            u += w->dudx;
            v += w->dvdx;
            const u32 hi = texel(u, v);
            u += w->dudx;
            v += w->dvdx;
            out[x] = (u16)(lo | (hi << 8));
        }
        u_row += w->dudy;
        v_row += w->dvdy;
    }
}

/* Pixels the stepping reached, against their coordinates computed
   directly. */
static void check_picture(const volatile u16 *page, const struct view *w) {
    static const u8 xs[] = {0, 1, 119, 120, 200, 239};
    static const u8 ys[] = {0, 1, 80, 133, 159};
    for (u32 j = 0; j < sizeof ys; ++j)
        for (u32 i = 0; i < sizeof xs; ++i) {
            const s32 x = xs[i], y = ys[j];
            const u16 pair = page[y * (WIDTH / 2) + x / 2];
            const u32 shown = x & 1 ? pair >> 8 : pair & 0xFF;
            expect(shown == texel(w->u0 + x * w->dudx + y * w->dudy, w->v0 + x * w->dvdx + y * w->dvdy), 1);
        }
}

int main(void) {
    set_up();
    irq_init();
    irq_add(IRQ_VBLANK, on_vblank);
    for (u32 n = 0;; ++n) {
        const u32 back = (n + 1) & 1;
        const struct view w = view_of(n);
        draw(BITMAP_PAGE(back), &w);
        REG_DISPCNT = (u16)(DISP_MODE(4) | DISP_BG(2) | (back ? DISP_PAGE : 0));
        if (n < PICTURES) check_picture(BITMAP_PAGE(back), &w);
        /* The VBlank interrupt came in while the loop drew. */
        if (n == PICTURES - 1) {
            expect(vblanks > PICTURES, 2);
            cart_verdict();
        }
    }
}
