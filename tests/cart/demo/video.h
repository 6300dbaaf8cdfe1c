/* The demo's picture: tiles made from the pixel art at start-up, the text
   and playfield layers, a shadow copy of the sprite table, and what changes
   once per frame (scrolling, the fade, the sky gradient), handed to the
   hardware during VBlank. */
#ifndef DEMO_VIDEO_H
#define DEMO_VIDEO_H

#include "gba.h"

/* Layers: BG0 text in front, BG1 the walls (or the title's planet), BG2
   the star field behind everything. */
#define SB_TEXT 28
#define SB_FIELD 29
#define SB_STARS 30
#define LAYER_TEXT 0
#define LAYER_FIELD 1
#define LAYER_STARS 2

/* Background tiles, all in character block 0. */
#define TILE_BLANK 0
#define TILE_FONT 1 /* ASCII 32 to 95 */
#define TILE_BIG 65 /* 'A' to 'Z', four tiles each */
#define TILE_STAR 169
#define TILE_WALL_H 177
#define TILE_WALL_V 178
#define TILE_WALL_CORNER 179
#define TILE_PANEL 180
#define TILE_PANEL_EDGE 181
#define TILE_HEART 182
#define TILE_HEART_EMPTY 183
#define TILE_PLANET 184 /* 8 x 8 tiles */

/* Sprite tiles (one-dimensional mapping, 32 bytes each). */
#define OBJT_ROCKET_RIGHT 0 /* two 16 x 16 frames */
#define OBJT_ROCKET_UP 8
#define OBJT_STAR 16
#define OBJT_MINE 24
#define OBJT_SHIELD 32 /* 32 x 32 */
#define OBJT_SPARKLE 48 /* two 8 x 8 frames */

/* Screen-map entry flags. */
#define MAP_HFLIP 0x0400
#define MAP_VFLIP 0x0800
#define MAP_PAL(p) ((u16)((p) << 12))

/* Sprite sizes and flags for sprite_put. */
enum { OBJ_8, OBJ_16, OBJ_32 };
#define OBJ_HFLIP 0x1000
#define OBJ_VFLIP 0x2000
#define OBJ_SEMI 0x0001 /* blended with the layers behind */
#define OBJ_BEHIND 0x0002 /* behind the walls and the planet, in front of the stars */

#define SPRITE_COUNT 128

void video_init(void);

void map_put(int screen_block, int col, int row, u16 entry);
void map_fill(int screen_block, u16 entry);
void text_at(int col, int row, const char *text, int palette);
/* `digits` decimal places with leading zeros. */
void number_at(int col, int row, u32 value, int digits, int palette);
/* Letters twice the size (two tiles by two); spaces are two tiles wide. */
void big_text_at(int col, int row, const char *text);
void text_clear(void);

void stars_draw(u32 seed);
void walls_draw(void);
void planet_draw(int col, int row);

void sprites_clear(void);
void sprite_put(int index, int x, int y, int size, int tile, int palette, int flags);
void sprite_hide(int index);

/* Per-frame state handed to the hardware in VBlank. */
struct frame_look {
    s16 scroll_x[3];
    s16 scroll_y[3];
    u8 fade; /* 0 full brightness to 16 black */
    u16 layers; /* DISP_BG and DISP_OBJ bits */
    const u16 *sky; /* 161 backdrop colours, one per line and one to spare */
};
extern struct frame_look look;

/* Backdrop colours from `top` to `bottom`, one per line. */
void sky_gradient(u16 *out, u16 top, u16 bottom);
/* A palette colour that a game state changes. */
void palette_set(int bank, int index, u16 colour, int sprites);

/* Sends the frame's sprites, scrolling, fade and sky to the hardware; runs
   right after the VBlank wait. */
void video_commit(void);

#endif
