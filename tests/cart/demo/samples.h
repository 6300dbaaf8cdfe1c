/* The drum and effect samples, synthesised at start-up rather than stored:
   8-bit signed sound at the mixer's rate. */
#ifndef DEMO_SAMPLES_H
#define DEMO_SAMPLES_H

#include "gba.h"

/* Fills each buffer with its sound, over the given number of samples. */
void samples_make(s8 *kick, u32 kick_len, s8 *snare, u32 snare_len, s8 *crash, u32 crash_len,
                  s8 *whoosh, u32 whoosh_len);

#endif
