/* Speed pattern: main sleeps in VBlankIntrWait (SWI 5) and does the frame's
   work when it wakes; the VBlank handler only counts. The other patterns'
   frames are priced against this one. */
#include "frame_work.h"

int main(void) {
    work_set_up();
    irq_init();
    irq_add(IRQ_VBLANK, work_count_vblank);
    while (1) {
        bios_vblank_intr_wait();
        work_frame();
    }
}
