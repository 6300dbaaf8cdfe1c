/* Small integer maths shared by the picture and sound code: a sine without
   tables and a pseudo-random sequence that tests can replay. */
#ifndef DEMO_FIXMATH_H
#define DEMO_FIXMATH_H

#include "gba.h"

/* Sine of a 16-bit angle (65536 = one turn) in Q15, from a parabola: close
   enough for motion and for a drum's tone, and free of tables. */
s32 sine(u32 angle);

/* Xorshift: deterministic from its seed, so a replayed input gives the
   same game. */
void random_seed(u32 seed);
u32 random_next(void);
/* A value from 0 to range - 1. */
u32 random_below(u32 range);

#endif
