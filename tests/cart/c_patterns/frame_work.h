/* The visible work of one frame that the speed cartridges share: sprites
   that bounce around the screen, a background that scrolls and ripples and a
   palette that cycles. The cartridges differ only in how they wait for the
   VBlank in which they do it, so their frames cost the same apart from the
   wait. */
#ifndef FRAME_WORK_H
#define FRAME_WORK_H

#include "c_cart.h"

/* Frames of work checked before the verdict; the work goes on after it. */
#define WORK_FRAMES 30

/* VBlanks since the VBlank interrupt was installed; every speed cartridge's
   VBlank handler counts them. */
extern volatile u32 work_vblanks;

/* The picture's tiles, map, sprites and palettes, and the display mode:
   before interrupts are enabled. */
void work_set_up(void);
/* Counts a VBlank: the VBlank handler's part. */
void work_count_vblank(void);
/* One frame of work, in the VBlank just counted; leaves the verdict after
   WORK_FRAMES frames. */
void work_frame(void);

#endif
