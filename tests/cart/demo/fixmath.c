#include "fixmath.h"

s32 sine(u32 angle) {
    /* x in [-32768, 32767] stands for [-pi, pi); y = 4x(1 - |x|) scaled. */
    s32 x = (s16)(u16)angle;
    s32 ax = x < 0 ? -x : x;
    s32 y = (x * (32768 - ax)) >> 13;
    if (y > 32767) y = 32767;
    if (y < -32767) y = -32767;
    return y;
}

u32 random_next(u32 *state) {
    u32 x = *state ? *state : 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

u32 random_below(u32 *state, u32 range) {
    return range ? (random_next(state) >> 8) % range : 0;
}
