/* Sampled sound through direct-sound FIFO A: drum and effect samples made
   at start-up, mixed once per frame by an ARM routine that runs from IWRAM,
   and fed to the FIFO by DMA 1 on timer 0. */
#ifndef DEMO_MIXER_H
#define DEMO_MIXER_H

#include "gba.h"

/* 13379 Hz: exactly 224 samples in each 280896-cycle frame, so the buffer
   the DMA plays and the frame stay in step. */
#define MIX_TIMER_PERIOD 1254
#define MIX_RATE 13379
#define MIX_SAMPLES_PER_FRAME 224

enum { SAMPLE_KICK, SAMPLE_SNARE, SAMPLE_CRASH, SAMPLE_WHOOSH, SAMPLE_COUNT };
enum { VOICE_DRUMS, VOICE_EFFECTS, VOICE_COUNT };

struct voice {
    const s8 *pos;
    u32 remaining;
    s32 volume; /* 64 is full */
};

void mixer_init(void);
void mixer_play(int voice, int sample, int volume);
/* From the VBlank interrupt: restarts the DMA at the buffer start every
   second frame. */
void mixer_vblank(void);
/* From the main loop after the VBlank wait: mixes the half of the buffer
   the DMA plays next. */
void mixer_frame(void);

/* The mixing loop itself, in ARM code in IWRAM (reached with a long call
   from the Thumb code in ROM). */
__attribute__((long_call)) void mix_frame(s8 *out, struct voice *voices);

#endif
