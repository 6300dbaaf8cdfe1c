/* A kick (a sine falling in pitch), a snare (noise over a short tone), a
   crash for a hit (low-passed noise with a long tail) and a whoosh for the
   dash (noise whose brightness swells and fades). */
#include "samples.h"

#include "fixmath.h"
#include "mixer.h"

/* Angle step per sample for a frequency in Hz at the mixing rate. */
#define ANGLE_STEP(hz) ((u32)(hz) * 65536u / MIX_RATE)

static u32 noise_state = 0x1234567u;

static s8 noise(void) {
    return (s8)(random_next(&noise_state) >> 24);
}

static s8 clip(s32 v) {
    return (s8)(v > 127 ? 127 : v < -128 ? -128 : v);
}

/* An envelope falling linearly from full (65535) to 0 over `length`
   samples, and its square for a quicker, more natural decay. */
struct fall {
    s32 level;
    s32 step;
};

static struct fall fall_over(u32 length) {
    return (struct fall){65535, (s32)(65535u / length)};
}

static s32 fall_next(struct fall *f) {
    const s32 v = f->level < 0 ? 0 : f->level;
    f->level -= f->step;
    return v;
}

static s32 squared(s32 level) {
    return (level * (level >> 1)) >> 15;
}

void samples_make(s8 *kick, u32 kick_len, s8 *snare, u32 snare_len, s8 *crash, u32 crash_len,
                  s8 *whoosh, u32 whoosh_len) {
    u32 phase = 0;
    struct fall env = fall_over(kick_len);
    for (u32 i = 0; i < kick_len; ++i) {
        const s32 e2 = squared(fall_next(&env));
        phase += ANGLE_STEP(45) + (u32)((ANGLE_STEP(130) * (u32)e2) >> 16);
        kick[i] = clip((sine(phase) * (e2 >> 8)) >> 16);
    }

    phase = 0;
    env = fall_over(snare_len);
    for (u32 i = 0; i < snare_len; ++i) {
        const s32 fast = squared(fall_next(&env));
        phase += ANGLE_STEP(190);
        const s32 tone = (sine(phase) * (fast >> 9)) >> 15;
        snare[i] = clip(((noise() * (fast >> 8)) >> 8) + tone);
    }

    s32 low = 0;
    env = fall_over(crash_len);
    for (u32 i = 0; i < crash_len; ++i) {
        const s32 e2 = squared(fall_next(&env));
        low += (noise() - low) >> 1;
        crash[i] = clip((low * 2 * (e2 >> 8)) >> 8);
    }

    /* The whoosh swells for its first third, then falls away. */
    low = 0;
    const u32 third = whoosh_len / 3;
    struct fall rise = fall_over(third);
    env = fall_over(whoosh_len - third);
    for (u32 i = 0; i < whoosh_len; ++i) {
        const s32 e = i < third ? 65535 - fall_next(&rise) : fall_next(&env);
        const s32 cutoff = 2 + (e >> 11);
        low += ((noise() - low) * cutoff) >> 6;
        whoosh[i] = clip((low * 3 * (e >> 8)) >> 8);
    }
}
