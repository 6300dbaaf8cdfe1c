/* Many halts through the BIOS: the Halt call (SWI 2) and VBlankIntrWait, each
   woken by VBlank, and Halt woken by a timer. Both BIOSes halt with a byte
   store to HALTCNT followed by a return, so each wake resumes the BIOS right
   after that store. */
#include "c_cart.h"

#define ROUNDS 60

static volatile u32 vblanks, timer_irqs;

static void on_vblank(void) { vblanks = vblanks + 1; }
static void on_timer(void) { timer_irqs = timer_irqs + 1; }

int main(void) {
    irq_init();
    irq_add(IRQ_VBLANK, on_vblank);
    for (u32 i = 0; i < ROUNDS; ++i) {
        u32 before = vblanks;
        bios_halt();
        expect(vblanks == before + 1, 1);
        expect(REG_VCOUNT == VISIBLE_LINES, 2);
        before = vblanks;
        bios_vblank_intr_wait();
        expect(vblanks == before + 1, 3);
    }

    /* A timer alone: about 20 lines at F/1. */
    REG_IE = 0;
    irq_add(IRQ_TIMER(2), on_timer);
    REG_TMCNT_L(2) = (u16)(0x10000 - 25000);
    REG_TMCNT_H(2) = TIMER_ENABLE | TIMER_IRQ;
    for (u32 i = 0; i < ROUNDS; ++i) {
        const u32 before = timer_irqs;
        bios_halt();
        expect(timer_irqs == before + 1, 4);
        expect(vblanks == 2 * ROUNDS, 5);
    }
    REG_IME = 0;
    REG_TMCNT_H(2) = 0;
    cart_verdict();
    while (1) {
    }
}
