#include "mixer.h"

#include "samples.h"

#define KICK_LEN 1600
#define SNARE_LEN 2000
#define CRASH_LEN 6400
#define WHOOSH_LEN 3600

static s8 kick[KICK_LEN] __attribute__((section(".ewram_bss")));
static s8 snare[SNARE_LEN] __attribute__((section(".ewram_bss")));
static s8 crash[CRASH_LEN] __attribute__((section(".ewram_bss")));
static s8 whoosh[WHOOSH_LEN] __attribute__((section(".ewram_bss")));

static const struct {
    const s8 *data;
    u32 length;
} samples[SAMPLE_COUNT] = {
    [SAMPLE_KICK] = {kick, KICK_LEN},
    [SAMPLE_SNARE] = {snare, SNARE_LEN},
    [SAMPLE_CRASH] = {crash, CRASH_LEN},
    [SAMPLE_WHOOSH] = {whoosh, WHOOSH_LEN},
};

/* Two frames of samples back to back: the DMA plays one half while the
   main loop mixes the other. */
static s8 mix_buffer[2 * MIX_SAMPLES_PER_FRAME] __attribute__((aligned(4)));
static struct voice voices[VOICE_COUNT];
static volatile u8 mix_phase;

void mixer_init(void) {
    samples_make(kick, KICK_LEN, snare, SNARE_LEN, crash, CRASH_LEN, whoosh, WHOOSH_LEN);
    for (int i = 0; i < 2 * MIX_SAMPLES_PER_FRAME; ++i) mix_buffer[i] = 0;

    /* FIFO A at full volume on both sides, clocked by timer 0, reset. */
    REG_SOUNDCNT_H = 0x0002 | 0x0004 | 0x0300 | 0x0800;
    REG_SOUNDCNT_H = 0x0002 | 0x0004 | 0x0300;
    REG_DMADAD(1) = FIFO_A_ADDR;
    REG_DMACNT_L(1) = 4;
    REG_TMCNT_H(0) = 0;
    REG_TMCNT_L(0) = (u16)(0x10000 - MIX_TIMER_PERIOD);
    REG_TMCNT_H(0) = TIMER_ENABLE;
    mix_phase = 0;
}

void mixer_play(int voice, int sample, int volume) {
    /* No interrupt touches the voices: the mixer runs in the main loop too. */
    voices[voice].pos = samples[sample].data;
    voices[voice].remaining = samples[sample].length;
    voices[voice].volume = volume;
}

void mixer_vblank(void) {
    if (mix_phase == 0) {
        REG_DMACNT_H(1) = 0;
        REG_DMASAD(1) = (u32)mix_buffer;
        REG_DMACNT_H(1) = DMA_ENABLE | DMA_AT_FIFO | DMA_32BIT | DMA_REPEAT | DMA_DEST_FIXED;
    }
    mix_phase ^= 1;
}

void mixer_frame(void) {
    mix_frame(mix_buffer + mix_phase * MIX_SAMPLES_PER_FRAME, voices);
}

/* ARM code copied to IWRAM: 32-bit fetches with no wait states, and the
   conditional execution keeps the silent-voice tests branch-free. */
__attribute__((section(".iwram"), target("arm"), noinline)) void mix_frame(s8 *out,
                                                                            struct voice *voices) {
    const s8 *p0 = voices[0].pos, *p1 = voices[1].pos;
    u32 n0 = voices[0].remaining, n1 = voices[1].remaining;
    const s32 v0 = voices[0].volume, v1 = voices[1].volume;
    for (int i = 0; i < MIX_SAMPLES_PER_FRAME; ++i) {
        s32 sum = 0;
        if (n0) {
            sum += *p0++ * v0;
            --n0;
        }
        if (n1) {
            sum += *p1++ * v1;
            --n1;
        }
        sum >>= 6;
        if (sum > 127) sum = 127;
        if (sum < -128) sum = -128;
        out[i] = (s8)sum;
    }
    voices[0].pos = p0;
    voices[0].remaining = n0;
    voices[1].pos = p1;
    voices[1].remaining = n1;
}
