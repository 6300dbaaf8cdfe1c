/* Small integer maths shared by the picture and sound code: a sine without
   tables and a pseudo-random sequence that tests can replay. */
#ifndef DEMO_FIXMATH_H
#define DEMO_FIXMATH_H

#include "gba.h"

/* Sine of a 16-bit angle (65536 = one turn) in Q15, from a parabola: close
   enough for motion and for a drum's tone, and free of tables. */
s32 sine(u32 angle);

/* Xorshift over a state the caller keeps (never 0): deterministic from its
   seed, so a replayed input gives the same game, and the sky's layout or
   the sound's noise do not disturb the game's sequence. */
u32 random_next(u32 *state);
/* A value from 0 to range - 1. */
u32 random_below(u32 *state, u32 range);

#endif
