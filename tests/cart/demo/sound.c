#include "sound.h"

#include "mixer.h"

/* Square-channel periods (131072 Hz / note frequency) of the lowest octave,
   MIDI 36 (C2) to 47; each octave up halves them. */
static const u16 octave_periods[12] = {2004, 1891, 1785, 1685, 1591, 1501,
                                       1417, 1337, 1262, 1192, 1125, 1062};

/* The frequency register value of a square channel for a MIDI note. */
static u16 square_rate(int note) {
    if (note < 36) note = 36;
    if (note > 107) note = 107;
    const int n = note - 36;
    return (u16)(2048 - (octave_periods[n % 12] >> (n / 12)));
}

/* Envelope register: duty, initial volume, and a decrease every `step`
   64ths of a second (0: held). */
static u16 envelope(int duty, int volume, int step) {
    return (u16)((duty << 6) | (step << 8) | (volume << 12));
}

struct effect_step {
    u8 frames;
    u8 sweep; /* SOUND1CNT_L: time, direction and shift */
    u8 note;
    u8 volume;
    u8 decay;
};

/* Each effect ends with a step of 0 frames. */
static const struct effect_step effect_pickup[] = {{3, 0, 88, 12, 1}, {10, 0, 95, 12, 2}, {0}};
static const struct effect_step effect_bounce[] = {{6, 0x2B, 67, 10, 1}, {0}};
static const struct effect_step effect_shield[] = {
    {3, 0, 72, 10, 0}, {3, 0, 76, 10, 0}, {3, 0, 79, 10, 0}, {8, 0, 84, 11, 2}, {0}};
static const struct effect_step effect_hit[] = {{24, 0x3A, 69, 15, 3}, {0}};
static const struct effect_step effect_start[] = {
    {4, 0, 79, 12, 0}, {4, 0, 84, 12, 0}, {4, 0, 88, 12, 0}, {14, 0, 91, 13, 3}, {0}};
static const struct effect_step effect_game_over[] = {
    {10, 0, 67, 12, 0}, {10, 0, 64, 12, 0}, {10, 0, 60, 12, 0}, {30, 0, 55, 12, 5}, {0}};
static const struct effect_step effect_dash[] = {{10, 0x14, 60, 8, 2}, {0}};

static const struct effect_step *const effects[SFX_COUNT] = {
    [SFX_PICKUP] = effect_pickup,       [SFX_BOUNCE] = effect_bounce,
    [SFX_SHIELD] = effect_shield,       [SFX_HIT] = effect_hit,
    [SFX_START] = effect_start,         [SFX_GAME_OVER] = effect_game_over,
    [SFX_DASH] = effect_dash,
};

static const struct effect_step *effect;
static u8 effect_frames;

static void effect_step_start(void) {
    if (effect->frames == 0) {
        effect = 0;
        REG_SOUND1CNT_L = 0;
        REG_SOUND1CNT_H = envelope(2, 0, 0);
        REG_SOUND1CNT_X = 0x8000;
        return;
    }
    effect_frames = effect->frames;
    REG_SOUND1CNT_L = effect->sweep;
    REG_SOUND1CNT_H = envelope(2, effect->volume, effect->decay);
    REG_SOUND1CNT_X = (u16)(square_rate(effect->note) | 0x8000);
}

void sound_init(void) {
    /* The unit ignores its other registers while it is off. */
    REG_SOUNDCNT_X = 0x0080;
    /* Tone channels on both sides, a little below full so that they leave
       the samples headroom. */
    REG_SOUNDCNT_L = 0xFF66;

    /* The bass waveform: a triangle of 32 four-bit samples, written to the
       bank that is not playing, which is then selected. */
    REG_SOUND3CNT_L = 0x0040;
    for (int i = 0; i < 4; ++i) {
        u32 word = 0;
        for (int b = 0; b < 4; ++b) {
            const int s = i * 8 + b * 2;
            const int hi = s < 16 ? s : 31 - s;
            const int lo = s + 1 < 16 ? s + 1 : 30 - s;
            word |= (u32)((hi << 4) | lo) << (8 * b);
        }
        REG_WAVE_RAM(i) = word;
    }
    REG_SOUND3CNT_L = 0x0080;
    REG_SOUND3CNT_H = 0;

    mixer_init();
}

void sound_effect(enum sound_effect e) {
    effect = effects[e];
    effect_step_start();
    if (e == SFX_HIT) mixer_play(VOICE_EFFECTS, SAMPLE_CRASH, 64);
    if (e == SFX_DASH) mixer_play(VOICE_EFFECTS, SAMPLE_WHOOSH, 48);
}

void sound_tick(void) {
    if (effect && --effect_frames == 0) {
        ++effect;
        effect_step_start();
    }
}

void voice_note_on(int voice, int note, int volume, int instrument) {
    switch (voice) {
        case VOICE_MELODY:
            REG_SOUND2CNT_L = envelope(instrument & 3, volume, 3);
            REG_SOUND2CNT_H = (u16)(square_rate(note) | 0x8000);
            break;
        case VOICE_BASS:
            /* A 32-sample wave sounds an octave below a square at the same
               rate, so the bass takes the rate of the note an octave up. */
            REG_SOUND3CNT_H = volume >= 8 ? 0x2000 : 0x4000;
            REG_SOUND3CNT_X = (u16)(square_rate(note + 12) | 0x8000);
            break;
        default:
            break;
    }
}

void voice_note_off(int voice) {
    switch (voice) {
        case VOICE_MELODY:
            REG_SOUND2CNT_L = envelope(2, 0, 0);
            REG_SOUND2CNT_H = 0x8000;
            break;
        case VOICE_BASS:
            REG_SOUND3CNT_H = 0;
            break;
        default:
            break;
    }
}

void voice_drums(int drums) {
    if (drums & DRUM_KICK) mixer_play(VOICE_DRUMS, SAMPLE_KICK, 64);
    if (drums & DRUM_SNARE) mixer_play(VOICE_DRUMS, SAMPLE_SNARE, 48);
    if (drums & (DRUM_HAT | DRUM_OPEN_HAT)) {
        REG_SOUND4CNT_L = (u16)(((drums & DRUM_OPEN_HAT) ? 3 : 1) << 8 | 6 << 12);
        REG_SOUND4CNT_H = 0x8000 | 0x0010;
    }
}
