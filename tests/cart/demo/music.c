#include "music.h"

#include "sound.h"

#define MAX_TRACKS 3

struct track {
    const u8 *pc;
    const u8 *start;
    const u8 *return_to;
    const u8 *repeat_from;
    u8 repeat_left;
    u8 wait;  /* frames until the next command */
    u8 gate;  /* frames until the sounding note is cut */
    u8 cut;   /* frames cut from every note's end */
    s8 transpose;
    u8 volume;
    u8 instrument;
};

static const struct tune *playing;
static struct track tracks[MAX_TRACKS];

void music_start(const struct tune *tune) {
    playing = tune;
    for (int i = 0; i < MAX_TRACKS; ++i) {
        struct track *t = &tracks[i];
        *t = (struct track){0};
        if (i >= tune->track_count) continue;
        t->pc = t->start = tune->tracks[i];
        t->volume = 12;
        t->instrument = 2;
        t->cut = 1;
    }
}

void music_stop(void) {
    if (!playing) return;
    for (int i = 0; i < playing->track_count && i < MAX_TRACKS; ++i) voice_note_off(i);
    playing = 0;
}

/* Runs one track's commands until it reaches a note, a rest or drums, which
   set how long it waits. Returns the steps to wait.
   In ARM state gcc compiles the command switch into one load into PC from
   a table right behind it, a form static translation can follow wherever
   the code lands; Thumb code would reach its table through a register. */
__attribute__((target("arm"), noinline)) static int track_step(struct track *t, int voice) {
    for (int guard = 0; guard < 64; ++guard) {
        const u8 op = *t->pc++;
        if (op < OP_END) {
            const u8 steps = *t->pc++;
            if (op != 0) voice_note_on(voice, op + t->transpose, t->volume, t->instrument);
            return steps;
        }
        switch (op) {
            case OP_END:
                t->pc = t->start;
                break;
            case OP_INSTRUMENT:
                t->instrument = *t->pc++;
                break;
            case OP_VOLUME:
                t->volume = *t->pc++;
                break;
            case OP_TRANSPOSE:
                t->transpose = (s8)*t->pc++;
                break;
            case OP_REPEAT:
                t->repeat_left = *t->pc++;
                t->repeat_from = t->pc;
                break;
            case OP_NEXT:
                if (t->repeat_left > 1) {
                    --t->repeat_left;
                    t->pc = t->repeat_from;
                }
                break;
            case OP_CALL:
                t->return_to = t->pc + 1;
                t->pc = playing->patterns[*t->pc];
                break;
            case OP_RETURN:
                t->pc = t->return_to;
                break;
            case OP_DRUMS:
                voice_drums(*t->pc++);
                return *t->pc++;
            case OP_GATE:
                t->cut = *t->pc++;
                break;
            default:
                /* A byte no command owns: the program is broken, so the
                   track goes silent instead of playing garbage. */
                t->pc = 0;
                return 0;
        }
    }
    t->pc = 0;
    return 0;
}

void music_tick(void) {
    if (!playing) return;
    for (int i = 0; i < playing->track_count && i < MAX_TRACKS; ++i) {
        struct track *t = &tracks[i];
        if (!t->pc) continue;
        if (t->gate && --t->gate == 0) voice_note_off(i);
        if (t->wait && --t->wait) continue;
        const int steps = track_step(t, i);
        if (!t->pc) {
            voice_note_off(i);
            continue;
        }
        t->wait = (u8)(steps * playing->frames_per_step);
        t->gate = t->wait > t->cut ? (u8)(t->wait - t->cut) : 0;
    }
}
