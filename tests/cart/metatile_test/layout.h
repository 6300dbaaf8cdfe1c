/* The metatile test cartridge's fixed places. The widened view's tilemap
   probes are told guest addresses through environment variables, so the
   routine, the frame callbacks and the state they watch sit at addresses that
   metatile.ld pins down and the program tests name (tests/program). */
#ifndef METATILE_LAYOUT_H
#define METATILE_LAYOUT_H

#include <stdint.h>

typedef uint16_t u16;
typedef uint32_t u32;
typedef int16_t s16;
typedef int32_t s32;

/* What the drawing routine needs to know about the current map: its size in
   metatiles and the periods of the tile pattern (see draw_metatile). */
struct MapHeader {
    u16 width;
    u16 height;
    u16 x_period;
    u16 y_period;
};

/* The main state: two frame callbacks, the second being what the frame loop
   runs (overworld play, or a menu). */
struct MainState {
    u32 callback1;
    u32 callback2;
    u32 frames;
};

/* The camera in world pixels, as last written to the scroll registers, and
   the ring column and row it shows. */
struct Camera {
    s16 x;
    s16 y;
    u16 hofs;
    u16 vofs;
    s16 left_metatile;
    s16 top_metatile;
    u16 drawn_right;
    u16 drawn_bottom;
    u16 pad[4];
};

#define MAIN_STATE ((volatile struct MainState *)0x03000000u)
/* The player's position in metatiles (s16 x, s16 y). */
#define PLAYER_POS ((volatile s16 *)0x03000010u)
/* The word pointing to the current map header. */
#define MAP_HEADER_PTR (*(const struct MapHeader *volatile *)0x03000014u)
/* Pointers to the BG1, BG2 and BG3 tilemap buffers. */
#define TILEMAP_PTRS ((u16 *volatile *)0x03000018u)
#define CAMERA ((volatile struct Camera *)0x03000030u)

void draw_metatile(const struct MapHeader *header, u32 slot, s32 mx, s32 my);
void overworld_frame(void);
void menu_frame(void);

#endif
