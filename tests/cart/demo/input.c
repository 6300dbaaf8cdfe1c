#include "input.h"

u16 keys_held;
u16 keys_pressed;

void input_poll(void) {
    /* KEYINPUT reads 0 for a key that is down. */
    const u16 now = (u16)(~REG_KEYINPUT & KEY_MASK);
    keys_pressed = (u16)(now & ~keys_held);
    keys_held = now;
}
