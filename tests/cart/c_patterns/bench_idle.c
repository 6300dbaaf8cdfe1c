/* Speed pattern: the whole frame's work in the VBlank handler, and main in
   `while (1);` once it has set up, as many small programs end. */
#include "frame_work.h"

static void on_vblank(void) {
    work_count_vblank();
    work_frame();
}

int main(void) {
    work_set_up();
    irq_init();
    irq_add(IRQ_VBLANK, on_vblank);
    while (1) {
    }
}
