/* The sound unit's tone channels: square 2 plays the tune's melody, the wave
   channel its bass and the noise channel its hi-hats; square 1 plays the
   effects. The music itself is music.c; sampled sound is mixer.c. */
#ifndef DEMO_SOUND_H
#define DEMO_SOUND_H

#include "gba.h"

enum sound_effect {
    SFX_PICKUP,
    SFX_BOUNCE,
    SFX_SHIELD,
    SFX_HIT,
    SFX_START,
    SFX_GAME_OVER,
    SFX_DASH,
    SFX_COUNT
};

/* Hardware voices the music plays on. */
enum { VOICE_MELODY, VOICE_BASS, VOICE_PERCUSSION };
/* Percussion bits of a drum event. */
#define DRUM_KICK 1
#define DRUM_SNARE 2
#define DRUM_HAT 4
#define DRUM_OPEN_HAT 8

void sound_init(void);
void sound_effect(enum sound_effect effect);
/* Advances the effect on square 1; once per frame. */
void sound_tick(void);

/* Used by the music: MIDI note numbers (60 is middle C), volume 0-15,
   instrument 0-3 (the square's duty). */
void voice_note_on(int voice, int note, int volume, int instrument);
void voice_note_off(int voice);
void voice_drums(int drums);

#endif
