/* The demo's pixel art: the font and the hand-drawn tiles and sprites, as
   rows of palette-index characters ('.' or '0' is transparent, '1'-'9' and
   'a'-'f' are colours 1-15), and the palettes they are drawn with. */
#ifndef DEMO_ART_H
#define DEMO_ART_H

#include "gba.h"

/* Glyphs of the font: 6 x 7 pixels drawn into an 8 x 8 cell, which leaves
   room for a one-pixel shadow and a one-pixel gap. The character is 16 bits
   wide and the rows 8 bytes apart so that every address the code takes in
   this table is even: an odd constant in ROM reads like a pointer to Thumb
   code, and a translator looking for code would take the font for some. */
#define GLYPH_W 6
#define GLYPH_H 7
struct glyph {
    u16 ch;
    char rows[GLYPH_H][GLYPH_W + 2];
};
extern const struct glyph font_glyphs[];
extern const int font_glyph_count;

/* 8 x 8 background tiles. */
extern const char art_star_tiles[][8][9];
extern const int art_star_tile_count;
extern const char art_wall_h[8][9];
extern const char art_wall_corner[8][9];
extern const char art_panel[8][9];
extern const char art_panel_edge[8][9];
extern const char art_heart[8][9];

/* 16 x 16 sprites and the 8 x 8 sparkle frames. The rocket points right;
   its flame has two frames that differ in the first three columns. */
extern const char art_rocket[16][17];
extern const char art_rocket_flame[2][4][4];
extern const char art_star[2][16][17];
extern const char art_sparkle[2][8][9];

/* Palettes of 16 colours, colour 0 unused (transparent or backdrop). */
enum {
    PAL_TEXT_WHITE,
    PAL_TEXT_YELLOW,
    PAL_TEXT_CYAN,
    PAL_TITLE,
    PAL_STARS,
    PAL_WALLS,
    PAL_HUD,
    PAL_PLANET,
    PAL_TEXT_PINK,
    BG_PALETTE_COUNT
};
enum { OBJPAL_ROCKET, OBJPAL_STAR, OBJPAL_MINE, OBJPAL_SHIELD, OBJPAL_SPARKLE, OBJ_PALETTE_COUNT };
extern const u16 art_bg_palettes[BG_PALETTE_COUNT][16];
extern const u16 art_obj_palettes[OBJ_PALETTE_COUNT][16];

#endif
