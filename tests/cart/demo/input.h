/* The keys, read once per frame: those held, and those pressed since the
   frame before. */
#ifndef DEMO_INPUT_H
#define DEMO_INPUT_H

#include "gba.h"

extern u16 keys_held;
extern u16 keys_pressed;

void input_poll(void);

#endif
