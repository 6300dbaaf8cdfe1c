/* The demo's tune: eight looping bars at 150 beats a minute over the chords
   A minor, F, C and G, with a square lead, a triangle bass jumping between
   root and octave, and drums (kick and snare samples, noise hi-hats). */
#include "tune.h"

#include "sound.h"

/* Notes (MIDI numbers) and lengths in sixteenth-note steps. */
enum {
    A2 = 45, E3 = 52, A3 = 57,
    B4 = 71, A4 = 69, G4 = 67,
    C5 = 72, D5 = 74, E5 = 76, F5 = 77, G5 = 79, A5 = 81, B5 = 83,
    C6 = 84, D6 = 86,
    REST = 0,
};
#define S1 1
#define S2 2
#define S3 3
#define S4 4

enum { PAT_BASS_BAR, PAT_DRUM_BAR, PAT_DRUM_FILL };

static const u8 melody[] = {
    OP_INSTRUMENT, 2, OP_VOLUME, 11, OP_GATE, 1,
    /* Am */ A4, S2, C5, S2, E5, S2, A5, S4, G5, S2, E5, S2, C5, S2,
    /* F  */ F5, S4, E5, S2, D5, S2, C5, S4, A4, S4,
    /* C  */ G4, S2, C5, S2, E5, S2, G5, S4, F5, S2, E5, S2, D5, S2,
    /* G  */ D5, S4, B4, S2, G4, S2, B4, S2, D5, S2, G5, S4,
    OP_INSTRUMENT, 1, OP_VOLUME, 12,
    /* Am */ A5, S3, G5, S1, A5, S2, C6, S2, B5, S2, A5, S2, E5, S4,
    /* F  */ F5, S2, A5, S2, G5, S2, F5, S2, E5, S2, D5, S2, C5, S4,
    /* C  */ E5, S2, G5, S2, C6, S4, B5, S2, G5, S2, E5, S2, G5, S2,
    /* G  */ B5, S4, D6, S2, B5, S2, G5, S2, F5, S2, D5, S2, B4, S2,
    OP_END,
};

static const u8 bass[] = {
    OP_VOLUME, 15, OP_GATE, 3,
    OP_REPEAT, 2,
    OP_TRANSPOSE, 0, OP_CALL, PAT_BASS_BAR,        /* Am */
    OP_TRANSPOSE, (u8)-4, OP_CALL, PAT_BASS_BAR,   /* F */
    OP_TRANSPOSE, 3, OP_CALL, PAT_BASS_BAR,        /* C */
    OP_TRANSPOSE, (u8)-2, OP_CALL, PAT_BASS_BAR,   /* G */
    OP_NEXT,
    OP_END,
};

/* One bar of A minor: root and octave in turn, with the fifth to lead on;
   the other chords are this bar transposed. */
static const u8 bass_bar[] = {
    A2, S2, A3, S2, A2, S2, A3, S2, A2, S2, A3, S2, E3, S2, A3, S2,
    OP_RETURN,
};

static const u8 drums[] = {
    OP_REPEAT, 7, OP_CALL, PAT_DRUM_BAR, OP_NEXT,
    OP_CALL, PAT_DRUM_FILL,
    OP_END,
};

#define K DRUM_KICK
#define SN DRUM_SNARE
#define H DRUM_HAT
#define OH DRUM_OPEN_HAT

static const u8 drum_bar[] = {
    OP_DRUMS, K | H, S2, OP_DRUMS, H, S2, OP_DRUMS, SN | H, S2, OP_DRUMS, H, S2,
    OP_DRUMS, K | H, S2, OP_DRUMS, K | H, S2, OP_DRUMS, SN | H, S2, OP_DRUMS, OH, S2,
    OP_RETURN,
};

static const u8 drum_fill[] = {
    OP_DRUMS, K | H, S2, OP_DRUMS, H, S2, OP_DRUMS, SN | H, S2, OP_DRUMS, H, S2,
    OP_DRUMS, K | H, S2, OP_DRUMS, SN, S1, OP_DRUMS, SN, S1,
    OP_DRUMS, SN, S1, OP_DRUMS, SN, S1, OP_DRUMS, K | SN, S1, OP_DRUMS, SN, S1,
    OP_RETURN,
};

static const u8 *const tracks[] = {melody, bass, drums};
static const u8 *const patterns[] = {
    [PAT_BASS_BAR] = bass_bar,
    [PAT_DRUM_BAR] = drum_bar,
    [PAT_DRUM_FILL] = drum_fill,
};

const struct tune demo_tune = {
    .track_count = 3,
    .frames_per_step = 6,
    .tracks = tracks,
    .patterns = patterns,
};
