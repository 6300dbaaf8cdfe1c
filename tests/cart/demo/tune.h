/* The demo's tune, in the sequencer's track programs. */
#ifndef DEMO_TUNE_H
#define DEMO_TUNE_H

#include "music.h"

extern const struct tune demo_tune;

#endif
