/* The high score in the cartridge's battery-backed SRAM. */
#ifndef DEMO_SAVE_H
#define DEMO_SAVE_H

#include "gba.h"

/* The saved high score, or 0 when the chip holds no valid record (new or
   erased chip, or a write cut short). */
u32 save_load_high_score(void);
void save_store_high_score(u32 score);

#endif
