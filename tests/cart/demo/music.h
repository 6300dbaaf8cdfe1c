/* The music sequencer: each track is a byte program of notes and commands
   that drives one voice, advanced once per frame. */
#ifndef DEMO_MUSIC_H
#define DEMO_MUSIC_H

#include "gba.h"

/* Track program bytes. 0x00-0x7F is a note (MIDI number, 0 a rest)
   followed by its length in steps; the rest are commands. */
enum {
    OP_END = 0x80,     /* back to the track's start */
    OP_INSTRUMENT,     /* instrument */
    OP_VOLUME,         /* volume 0-15 */
    OP_TRANSPOSE,      /* signed semitones added to the notes */
    OP_REPEAT,         /* count: repeat up to the matching OP_NEXT */
    OP_NEXT,           /* end of the repeated part */
    OP_CALL,           /* pattern number */
    OP_RETURN,         /* back to after the OP_CALL */
    OP_DRUMS,          /* DRUM_ bits, length in steps */
    OP_GATE,           /* frames a note is cut before its end */
};

struct tune {
    u8 track_count;
    u8 frames_per_step;
    const u8 *const *tracks;   /* one per voice */
    const u8 *const *patterns; /* what OP_CALL calls */
};

void music_start(const struct tune *tune);
void music_stop(void);
void music_tick(void);

#endif
