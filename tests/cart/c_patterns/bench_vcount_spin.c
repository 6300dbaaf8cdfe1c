/* Speed pattern: main waits for the VBlank by polling, VCOUNT until the
   previous VBlank is over, then DISPSTAT until the next one begins, and then
   does the frame's work. The VBlank interrupt only counts, as it does in the
   other patterns. */
#include "frame_work.h"

#define STAT_IN_VBLANK 0x0001

int main(void) {
    work_set_up();
    irq_init();
    irq_add(IRQ_VBLANK, work_count_vblank);
    while (1) {
        while (REG_VCOUNT >= VISIBLE_LINES) {
        }
        while (!(REG_DISPSTAT & STAT_IN_VBLANK)) {
        }
        work_frame();
    }
}
