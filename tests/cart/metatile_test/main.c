/* The metatile test cartridge: a world of 16x16-pixel metatiles scrolled
   through a 32x32-tile background ring the way a tile-based game does it.
   Every frame the camera moves right (and at first down); the overworld
   callback draws each metatile column or row that comes into view through
   draw_metatile, which writes the metatile's four tilemap entries into three
   tilemap buffers in EWRAM; at the next VBlank the buffers are copied to
   video RAM and the scroll registers and the player's position follow the
   camera.
   After a while a menu callback takes over the frame for a time and the
   camera stands still.

   World tile (wx, wy) of background 1 is a solid tile whose colour is a known
   function of wx mod 48 and wy mod 5 (tile_code), so a picture of any part of
   the world can be checked without knowing where the camera was. */
#include "layout.h"

#define REG16(off) (*(volatile u16 *)(0x04000000u + (off)))
#define REG32(off) (*(volatile u32 *)(0x04000000u + (off)))
#define REG_DISPCNT REG16(0x000)
#define REG_DISPSTAT REG16(0x004)
#define REG_BGCNT(n) REG16(0x008 + 2 * (n))
#define REG_BGHOFS(n) REG16(0x010 + 4 * (n))
#define REG_BGVOFS(n) REG16(0x012 + 4 * (n))
#define REG_DMA3SAD REG32(0x0D4)
#define REG_DMA3DAD REG32(0x0D8)
#define REG_DMA3CNT REG32(0x0DC)
#define REG_IE REG16(0x200)
#define REG_IF REG16(0x202)
#define REG_IME REG16(0x208)
#define BIOS_INTR_FLAGS (*(volatile u16 *)0x03007FF8u)
#define BIOS_IRQ_HANDLER (*(void (*volatile *)(void))0x03007FFCu)
#define BG_PALETTE ((volatile u16 *)0x05000000u)
#define CHAR_BLOCK0 ((volatile u32 *)0x06000000u)
#define SCREEN_BLOCK_ADDR(n) (0x06000000u + 0x800u * (n))

#define DISP_FORCE_BLANK 0x0080
#define DISP_BG1 0x0200
#define STAT_VBLANK_IRQ 0x0008
#define IRQ_VBLANK 0x0001
#define DMA_NOW_32BIT 0x84000000u

/* Tilemap ring origin: world tile (wx, wy) lives in ring column
   (wx - RING_X) mod 32 and ring row (wy - RING_Y) mod 32. */
#define RING_X 12
#define RING_Y 14
/* The player stands this many metatiles right of and below the screen's
   top-left metatile. */
#define PLAYER_DX 7
#define PLAYER_DY 5
/* The camera also moves down during the first frames; afterwards it keeps
   to its row, so every tile of that row in view has passed through the
   right margin before. */
#define DESCENT_FRAMES 64
/* Cartridge frames of overworld play before the menu, and of the menu. */
#define MENU_AT 200
#define MENU_FRAMES 60

static const struct MapHeader kMap = {1024, 1024, 48, 5};

static u16 bg_buffers[3][1024] __attribute__((section(".ewram_bss"), aligned(4)));

/* The camera in world pixels, and the metatile column and row whose
   neighbourhood the ring holds (drawn is 0 until the first full draw). */
static s32 cam_x = 40 * 16;
static s32 cam_y = 30 * 16;
static s32 drawn_c;
static s32 drawn_r;
static int drawn;

/* 0..239: which of the 240 colours world tile (wx, wy) shows. */
static u32 tile_code(const struct MapHeader *h, u32 wx, u32 wy) {
    return wx % h->x_period + h->x_period * (wy % h->y_period);
}

__attribute__((noinline, section(".text.draw_metatile"))) void draw_metatile(
    const struct MapHeader *header, u32 slot, s32 mx, s32 my) {
    static const u32 kQuad[4] = {0, 1, 32, 33};
    u16 *const bg1 = TILEMAP_PTRS[0];
    u16 *const bg2 = TILEMAP_PTRS[1];
    u16 *const bg3 = TILEMAP_PTRS[2];
    for (u32 q = 0; q < 4; ++q) {
        const u32 wx = (u32)(2 * mx) + (q & 1);
        const u32 wy = (u32)(2 * my) + (q >> 1);
        const u32 k = tile_code(header, wx, wy);
        const u16 entry = (u16)((1 + k % 15) | ((k / 15) << 12));
        const u32 at = (slot + kQuad[q]) & 0x3FF;
        bg1[at] = entry;
        bg2[at] = 0;
        bg3[at] = entry | 0x0400;
    }
}

static void draw_at(s32 mx, s32 my) {
    const u32 slot = (u32)((2 * my - RING_Y) & 31) * 32 + (u32)((2 * mx - RING_X) & 31);
    draw_metatile(MAP_HEADER_PTR, slot, mx, my);
}

/* Draws what the camera's move brought into view: 16 metatile columns and
   11 rows cover the screen at any fine scroll. */
static void update_ring(void) {
    const s32 c = cam_x >> 4;
    const s32 r = cam_y >> 4;
    if (!drawn) {
        for (s32 my = r; my <= r + 10; ++my)
            for (s32 mx = c; mx <= c + 15; ++mx) draw_at(mx, my);
        drawn = 1;
        drawn_c = c;
        drawn_r = r;
        return;
    }
    while (drawn_c < c) {
        ++drawn_c;
        for (s32 my = drawn_r; my <= drawn_r + 10; ++my) draw_at(drawn_c + 15, my);
    }
    while (drawn_r < r) {
        ++drawn_r;
        for (s32 mx = drawn_c; mx <= drawn_c + 15; ++mx) draw_at(mx, drawn_r + 10);
    }
}

__attribute__((noinline, section(".text.overworld_frame"))) void overworld_frame(void) {
    const u32 f = ++MAIN_STATE->frames;
    cam_x += 2;
    if (f <= DESCENT_FRAMES) cam_y += 1;
    update_ring();
    if (f == MENU_AT) MAIN_STATE->callback2 = (u32)menu_frame;
}

__attribute__((noinline, section(".text.menu_frame"))) void menu_frame(void) {
    const u32 f = ++MAIN_STATE->frames;
    if (f == MENU_AT + MENU_FRAMES) MAIN_STATE->callback2 = (u32)overworld_frame;
}

/* At VBlank: the buffers go to video RAM, and the scroll registers, the
   player's position and the camera record follow the camera. */
static void commit(void) {
    for (u32 n = 0; n < 3; ++n) {
        REG_DMA3SAD = (u32)bg_buffers[n];
        REG_DMA3DAD = SCREEN_BLOCK_ADDR(28 + n);
        REG_DMA3CNT = DMA_NOW_32BIT | 512;
    }
    const u16 hofs = (u16)((cam_x - 8 * RING_X) & 511);
    const u16 vofs = (u16)((cam_y - 8 * RING_Y) & 511);
    for (u32 n = 1; n <= 3; ++n) {
        REG_BGHOFS(n) = hofs;
        REG_BGVOFS(n) = vofs;
    }
    PLAYER_POS[0] = (s16)((cam_x >> 4) + PLAYER_DX);
    PLAYER_POS[1] = (s16)((cam_y >> 4) + PLAYER_DY);
    CAMERA->x = (s16)cam_x;
    CAMERA->y = (s16)cam_y;
    CAMERA->hofs = hofs;
    CAMERA->vofs = vofs;
    CAMERA->left_metatile = (s16)(cam_x >> 4);
    CAMERA->top_metatile = (s16)(cam_y >> 4);
    CAMERA->drawn_right = (u16)(drawn_c + 15);
    CAMERA->drawn_bottom = (u16)(drawn_r + 10);
}

static void load_graphics(void) {
    /* Tile t (1..15) is filled with colour t. */
    for (u32 t = 1; t < 16; ++t)
        for (u32 i = 0; i < 8; ++i) CHAR_BLOCK0[8 * t + i] = t * 0x11111111u;
    /* Colour k = 15 * palette + (index - 1): 240 distinct colours. */
    for (u32 k = 0; k < 240; ++k) {
        const u32 r = k & 31;
        const u32 g = (k >> 5) * 4 + 2;
        BG_PALETTE[16 * (k / 15) + 1 + k % 15] = (u16)(r | (g << 5) | (16u << 10));
    }
    BG_PALETTE[0] = 0;
    REG_BGCNT(1) = 28 << 8;
    REG_BGCNT(2) = (29 << 8) | 1;
    REG_BGCNT(3) = (30 << 8) | 2;
}

static void irq_handler(void) {
    const u16 flags = REG_IF & REG_IE;
    REG_IF = flags;
    BIOS_INTR_FLAGS |= flags;
}

static inline void vblank_intr_wait(void) {
    __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "r12", "memory");
}

int main(void) {
    REG_DISPCNT = DISP_FORCE_BLANK;
    load_graphics();
    for (u32 n = 0; n < 3; ++n) TILEMAP_PTRS[n] = bg_buffers[n];
    MAP_HEADER_PTR = &kMap;
    MAIN_STATE->callback1 = 0;
    MAIN_STATE->callback2 = (u32)overworld_frame;
    MAIN_STATE->frames = 0;

    BIOS_IRQ_HANDLER = irq_handler;
    REG_DISPSTAT = STAT_VBLANK_IRQ;
    REG_IE = IRQ_VBLANK;
    REG_IF = 0xFFFF;
    REG_IME = 1;
    REG_DISPCNT = DISP_BG1;
    for (;;) {
        vblank_intr_wait();
        commit();
        ((void (*)(void))MAIN_STATE->callback2)();
    }
}
