#include "video.h"

#include "art.h"
#include "fixmath.h"

struct frame_look look;

/* Sprite attributes are built here during the frame and copied to OAM in
   VBlank, when the display does not read them. */
static u16 oam_shadow[SPRITE_COUNT * 4];

/* One sprite or tile drawing at a time is assembled here as palette indices. */
static u8 canvas[32 * 32];

static u8 art_index(char c) {
    if (c >= '1' && c <= '9') return (u8)(c - '0');
    if (c >= 'a' && c <= 'f') return (u8)(c - 'a' + 10);
    if (c == '#') return 1;
    return 0;
}

/* Packs the 8 x 8 window of `pixels` at (x, y) into a 4-bit tile. */
static void tile_from_canvas(volatile u32 *tile, const u8 *pixels, int stride, int x, int y) {
    for (int row = 0; row < 8; ++row) {
        const u8 *p = pixels + (y + row) * stride + x;
        u32 word = 0;
        for (int i = 7; i >= 0; --i) word = (word << 4) | (p[i] & 15u);
        tile[row] = word;
    }
}

/* Sprite tiles in the order the one-dimensional mapping reads them. */
static void sprite_from_canvas(int first_tile, int size) {
    const int tiles = size / 8;
    for (int ty = 0; ty < tiles; ++ty)
        for (int tx = 0; tx < tiles; ++tx)
            tile_from_canvas(OBJ_TILES + (first_tile + ty * tiles + tx) * 8, canvas, size, tx * 8,
                             ty * 8);
}

static void canvas_from_art(const char *rows, int width, int height, int row_pitch) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) canvas[y * width + x] = art_index(rows[y * row_pitch + x]);
}

static void bg_tile_from_art(int tile, const char art[8][9]) {
    canvas_from_art(&art[0][0], 8, 8, 9);
    tile_from_canvas(CHAR_BLOCK(0) + tile * 8, canvas, 8, 0, 0);
}

static void load_font(void) {
    for (int i = 0; i < font_glyph_count; ++i) {
        const struct glyph *g = &font_glyphs[i];
        if (g->ch < 32 || g->ch > 95) continue;
        /* Face in colour 1, and a shadow one pixel down and right in 2. */
        for (int n = 0; n < 64; ++n) canvas[n] = 0;
        for (int y = 0; y < GLYPH_H; ++y)
            for (int x = 0; x < GLYPH_W; ++x)
                if (g->rows[y][x] == '#') canvas[(y + 1) * 8 + x + 1] = 2;
        for (int y = 0; y < GLYPH_H; ++y)
            for (int x = 0; x < GLYPH_W; ++x)
                if (g->rows[y][x] == '#') canvas[y * 8 + x] = 1;
        tile_from_canvas(CHAR_BLOCK(0) + (TILE_FONT + g->ch - 32) * 8, canvas, 8, 0, 0);

        /* The title letters: the glyph at twice the size, shaded from top to
           bottom, lit along its upper edges, with a two-pixel shadow. */
        if (g->ch < 'A' || g->ch > 'Z') continue;
        for (int n = 0; n < 256; ++n) canvas[n] = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int gx = x / 2, gy = y / 2;
                const int on = gx < GLYPH_W && gy < GLYPH_H && g->rows[gy][gx] == '#';
                if (on) {
                    const int above = gy > 0 && g->rows[gy - 1][gx] == '#';
                    canvas[y * 16 + x] = (u8)((!above && (y & 1) == 0) ? 9 : 1 + gy);
                    continue;
                }
                const int sx = (x - 2) / 2, sy = (y - 2) / 2;
                if (x >= 2 && y >= 2 && sx < GLYPH_W && sy < GLYPH_H && g->rows[sy][sx] == '#')
                    canvas[y * 16 + x] = 8;
            }
        const int big = TILE_BIG + (g->ch - 'A') * 4;
        for (int t = 0; t < 4; ++t)
            tile_from_canvas(CHAR_BLOCK(0) + (big + t) * 8, canvas, 16, (t & 1) * 8, (t >> 1) * 8);
    }
}

/* The rocket pointing right (two flame frames) and, turned a quarter to
   the left, pointing up; flips give the other two directions. */
static void load_rocket(void) {
    static u8 right[256];
    for (int frame = 0; frame < 2; ++frame) {
        canvas_from_art(&art_rocket[0][0], 16, 16, 17);
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 3; ++x) canvas[(6 + r) * 16 + x] = art_index(art_rocket_flame[frame][r][x]);
        sprite_from_canvas(OBJT_ROCKET_RIGHT + frame * 4, 16);
        for (int n = 0; n < 256; ++n) right[n] = canvas[n];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) canvas[y * 16 + x] = right[x * 16 + (15 - y)];
        sprite_from_canvas(OBJT_ROCKET_UP + frame * 4, 16);
    }
}

/* A spiked mine, lit from the upper left; the spikes turn by an eighth
   between the two frames. Coordinates are in half pixels from the centre. */
static void load_mine(void) {
    for (int frame = 0; frame < 2; ++frame) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int X = 2 * x - 15, Y = 2 * y - 15;
                const int ax = X < 0 ? -X : X, ay = Y < 0 ? -Y : Y;
                const int d2 = X * X + Y * Y;
                const int spike = frame == 0 ? (ax <= 1 || ay <= 1) : (ax - ay <= 2 && ay - ax <= 2);
                u8 c = 0;
                if (d2 <= 81) {
                    const int lit = -(X + Y);
                    const int hx = X + 5, hy = Y + 5;
                    if (hx * hx + hy * hy <= 10)
                        c = 1;
                    else if (ax <= 1 && ay <= 1)
                        c = 8;
                    else if (lit > 6)
                        c = 2;
                    else if (lit > -8)
                        c = 3;
                    else
                        c = 4;
                } else if (d2 <= 144) {
                    c = spike ? 7 : 5;
                } else if (d2 <= 240 && spike) {
                    c = X + Y < 0 ? 6 : 7;
                }
                canvas[y * 16 + x] = c;
            }
        sprite_from_canvas(OBJT_MINE + frame * 4, 16);
    }
}

/* The shield: a ring with a bright rim and a glint on its upper left. */
static void load_shield(void) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int X = 2 * x - 31, Y = 2 * y - 31;
            const int d2 = X * X + Y * Y;
            u8 c = 0;
            if (d2 >= 600 && d2 <= 900) {
                if (X < -6 && Y < -6 && d2 >= 680 && d2 <= 820)
                    c = 3;
                else if (d2 > 820)
                    c = 4;
                else if (d2 > 700)
                    c = 1;
                else
                    c = 2;
            }
            canvas[y * 32 + x] = c;
        }
    sprite_from_canvas(OBJT_SHIELD, 32);
}

static void load_sprites(void) {
    load_rocket();
    for (int frame = 0; frame < 2; ++frame) {
        canvas_from_art(&art_star[frame][0][0], 16, 16, 17);
        sprite_from_canvas(OBJT_STAR + frame * 4, 16);
        canvas_from_art(&art_sparkle[frame][0][0], 8, 8, 9);
        sprite_from_canvas(OBJT_SPARKLE + frame, 8);
    }
    load_mine();
    load_shield();
}

/* A ringed planet, 64 pixels square, shaded from the upper left and banded
   like a gas giant; the ring passes in front of its lower half. */
static void load_planet(void) {
    static u8 planet[64 * 64];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int X = 2 * x - 63, Y = 2 * y - 63;
            const int d2 = X * X + Y * Y;
            /* The ring: an ellipse tilted through v, with a gap. */
            const int v = 3 * Y - ((X * 11) >> 5);
            const int e2 = X * X + v * v;
            const int ring = e2 > 2900 && e2 < 3900 && !(e2 > 3300 && e2 < 3420);
            u8 c = 0;
            if (d2 < 2304) {
                /* Lit from the upper left ((X + Y) / 24), darker at the rim. */
                int shade = 3 + (((X + Y) * 43) >> 10) + (d2 * 7 >> 12);
                if (((Y + (X >> 2) + 64) >> 4) & 1) shade += 1;
                if (shade < 1) shade = 1;
                if (shade > 8) shade = 8;
                c = (u8)shade;
                if (ring && v > 0) c = (u8)(e2 < 3300 ? 9 : 10);
            } else if (ring) {
                c = (u8)(e2 < 3300 ? 10 : 11);
            } else if (d2 < 2600) {
                c = 12;
            }
            planet[y * 64 + x] = c;
        }
    for (int t = 0; t < 64; ++t)
        tile_from_canvas(CHAR_BLOCK(0) + (TILE_PLANET + t) * 8, planet, 64, (t & 7) * 8, (t >> 3) * 8);
}

static void load_bg_tiles(void) {
    load_font();
    for (int i = 0; i < art_star_tile_count; ++i) bg_tile_from_art(TILE_STAR + i, art_star_tiles[i]);
    bg_tile_from_art(TILE_WALL_H, art_wall_h);
    /* The side wall is the top wall turned on its side. */
    canvas_from_art(&art_wall_h[0][0], 8, 8, 9);
    static u8 turned[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) turned[y * 8 + x] = canvas[x * 8 + y];
    tile_from_canvas(CHAR_BLOCK(0) + TILE_WALL_V * 8, turned, 8, 0, 0);
    bg_tile_from_art(TILE_WALL_CORNER, art_wall_corner);
    bg_tile_from_art(TILE_PANEL, art_panel);
    bg_tile_from_art(TILE_PANEL_EDGE, art_panel_edge);
    bg_tile_from_art(TILE_HEART, art_heart);
    canvas_from_art(&art_heart[0][0], 8, 8, 9);
    for (int n = 0; n < 64; ++n) canvas[n] = canvas[n] ? 5 : 0;
    tile_from_canvas(CHAR_BLOCK(0) + TILE_HEART_EMPTY * 8, canvas, 8, 0, 0);
    load_planet();
}

void video_init(void) {
    REG_DISPCNT = DISP_FORCE_BLANK;
    /* Video memory holds anything at power-on; the tiles no art fills (the
       characters without a glyph) must read as blank. The zero word is in
       RAM: a fixed source in ROM does not stay fixed (the cartridge bus only
       steps forward), so it would fill video memory with the code after it. */
    static u32 zero;
    REG_DMASAD(3) = (u32)&zero;
    REG_DMADAD(3) = (u32)VRAM;
    REG_DMACNT_L(3) = 0x18000 / 4;
    REG_DMACNT_H(3) = DMA_ENABLE | DMA_32BIT | DMA_SRC_FIXED;
    for (int bank = 0; bank < BG_PALETTE_COUNT; ++bank)
        for (int i = 1; i < 16; ++i) BG_PALETTE[bank * 16 + i] = art_bg_palettes[bank][i];
    for (int bank = 0; bank < OBJ_PALETTE_COUNT; ++bank)
        for (int i = 1; i < 16; ++i) OBJ_PALETTE[bank * 16 + i] = art_obj_palettes[bank][i];
    load_bg_tiles();
    load_sprites();
    map_fill(SB_TEXT, TILE_BLANK);
    map_fill(SB_FIELD, TILE_BLANK);
    map_fill(SB_STARS, TILE_BLANK);
    sprites_clear();
    for (int i = 0; i < SPRITE_COUNT * 4; ++i) OAM[i] = oam_shadow[i];

    REG_BGCNT(LAYER_TEXT) = BG_PRIO(0) | BG_CHAR(0) | BG_SCREEN(SB_TEXT);
    REG_BGCNT(LAYER_FIELD) = BG_PRIO(2) | BG_CHAR(0) | BG_SCREEN(SB_FIELD);
    REG_BGCNT(LAYER_STARS) = BG_PRIO(3) | BG_CHAR(0) | BG_SCREEN(SB_STARS);
    /* The fade darkens every layer; the shield sprite blends over the walls,
       the stars and the sky. */
    REG_BLDCNT = BLD_ALL_LAYERS | BLD_DARKEN | 0x2600;
    REG_BLDALPHA = 9 | (9 << 8);
    look.fade = 16;
    look.layers = 0;
}

void map_put(int screen_block, int col, int row, u16 entry) {
    SCREEN_BLOCK(screen_block)[row * 32 + col] = entry;
}

void map_fill(int screen_block, u16 entry) {
    volatile u16 *map = SCREEN_BLOCK(screen_block);
    for (int i = 0; i < 32 * 32; ++i) map[i] = entry;
}

void text_clear(void) {
    map_fill(SB_TEXT, TILE_BLANK);
}

void text_at(int col, int row, const char *text, int palette) {
    for (; *text && col < 30; ++text, ++col) {
        char c = *text;
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        const u16 tile = (c >= 32 && c <= 95) ? (u16)(TILE_FONT + c - 32) : TILE_BLANK;
        map_put(SB_TEXT, col, row, tile | MAP_PAL(palette));
    }
}

void number_at(int col, int row, u32 value, int digits, int palette) {
    char text[11];
    if (digits > 10) digits = 10;
    text[digits] = 0;
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = (char)('0' + value % 10);
        value /= 10;
    }
    text_at(col, row, text, palette);
}

void big_text_at(int col, int row, const char *text) {
    for (; *text && col < 29; ++text, col += 2) {
        const char c = *text;
        for (int t = 0; t < 4; ++t) {
            const u16 tile = (c >= 'A' && c <= 'Z') ? (u16)(TILE_BIG + (c - 'A') * 4 + t) : TILE_BLANK;
            map_put(SB_TEXT, col + (t & 1), row + (t >> 1), tile | MAP_PAL(PAL_TITLE));
        }
    }
}

void stars_draw(u32 seed) {
    for (int i = 0; i < 32 * 32; ++i) {
        const u32 r = random_below(&seed, 100);
        /* Most of the sky is empty; bright stars are rare. */
        int kind = 0;
        if (r >= 99)
            kind = 5;
        else if (r >= 96)
            kind = 3;
        else if (r >= 84)
            kind = 1 + (int)(r & 1);
        else if (r >= 76)
            kind = 4 + 2 * (int)(r & 1) + (r > 80);
        SCREEN_BLOCK(SB_STARS)[i] = (u16)((TILE_STAR + kind) | MAP_PAL(PAL_STARS));
    }
}

void walls_draw(void) {
    map_fill(SB_FIELD, TILE_BLANK);
    const u16 pal = MAP_PAL(PAL_WALLS);
    for (int col = 0; col < 30; ++col) {
        map_put(SB_FIELD, col, 0, TILE_PANEL | MAP_PAL(PAL_HUD));
        map_put(SB_FIELD, col, 1, TILE_PANEL_EDGE | MAP_PAL(PAL_HUD));
        map_put(SB_FIELD, col, 2, TILE_WALL_H | pal);
        map_put(SB_FIELD, col, 19, TILE_WALL_H | MAP_VFLIP | pal);
    }
    for (int row = 3; row < 19; ++row) {
        map_put(SB_FIELD, 0, row, TILE_WALL_V | pal);
        map_put(SB_FIELD, 29, row, TILE_WALL_V | MAP_HFLIP | pal);
    }
    map_put(SB_FIELD, 0, 2, TILE_WALL_CORNER | pal);
    map_put(SB_FIELD, 29, 2, TILE_WALL_CORNER | pal);
    map_put(SB_FIELD, 0, 19, TILE_WALL_CORNER | pal);
    map_put(SB_FIELD, 29, 19, TILE_WALL_CORNER | pal);
}

void planet_draw(int col, int row) {
    map_fill(SB_FIELD, TILE_BLANK);
    for (int t = 0; t < 64; ++t) {
        const int c = col + (t & 7), r = row + (t >> 3);
        if (c < 0 || c >= 32 || r < 0 || r >= 32) continue;
        map_put(SB_FIELD, c, r, (u16)((TILE_PLANET + t) | MAP_PAL(PAL_PLANET)));
    }
}

void sprite_hide(int index) {
    if (index < 0 || index >= SPRITE_COUNT) return;
    oam_shadow[index * 4 + 0] = 0x0200; /* not drawn */
    oam_shadow[index * 4 + 1] = 0;
    oam_shadow[index * 4 + 2] = 0;
}

void sprites_clear(void) {
    for (int i = 0; i < SPRITE_COUNT; ++i) sprite_hide(i);
}

void sprite_put(int index, int x, int y, int size, int tile, int palette, int flags) {
    if (index < 0 || index >= SPRITE_COUNT) return;
    u16 *o = &oam_shadow[index * 4];
    o[0] = (u16)((y & 0xFF) | ((flags & OBJ_SEMI) ? 0x0400 : 0));
    o[1] = (u16)((x & 0x1FF) | (flags & (OBJ_HFLIP | OBJ_VFLIP)) | (size << 14));
    o[2] = (u16)(tile | ((flags & OBJ_BEHIND) ? 3 << 10 : 1 << 10) | (palette << 12));
}

void sky_gradient(u16 *out, u16 top, u16 bottom) {
    const int tr = top & 31, tg = (top >> 5) & 31, tb = (top >> 10) & 31;
    const int br = bottom & 31, bg = (bottom >> 5) & 31, bb = (bottom >> 10) & 31;
    for (int y = 0; y <= 160; ++y) {
        const int r = tr + (br - tr) * y / 160;
        const int g = tg + (bg - tg) * y / 160;
        const int b = tb + (bb - tb) * y / 160;
        out[y] = RGB15(r, g, b);
    }
}

void palette_set(int bank, int index, u16 colour, int sprites) {
    (sprites ? OBJ_PALETTE : BG_PALETTE)[bank * 16 + index] = colour;
}

void video_commit(void) {
    for (int i = 0; i < SPRITE_COUNT * 4; ++i) OAM[i] = oam_shadow[i];
    for (int n = 0; n < 3; ++n) {
        REG_BGHOFS(n) = (u16)look.scroll_x[n];
        REG_BGVOFS(n) = (u16)look.scroll_y[n];
    }
    REG_BLDY = look.fade > 16 ? 16 : look.fade;

    /* The sky: line 0's colour now, then one colour per HBlank for the
       lines after it. */
    REG_DMACNT_H(0) = 0;
    if (look.sky) {
        BG_PALETTE[0] = look.sky[0];
        REG_DMASAD(0) = (u32)(look.sky + 1);
        REG_DMADAD(0) = (u32)BG_PALETTE;
        REG_DMACNT_L(0) = 1;
        REG_DMACNT_H(0) = DMA_ENABLE | DMA_AT_HBLANK | DMA_REPEAT | DMA_DEST_FIXED;
    } else {
        BG_PALETTE[0] = 0;
    }
    REG_DISPCNT = (u16)(DISP_MODE0 | DISP_OBJ_1D | look.layers);
}
