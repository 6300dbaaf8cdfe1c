/* IntrWait and VBlankIntrWait through the BIOS (SWI 4 and 5), woken by
   VBlank, HBlank and timer interrupts, one-shot and repeating. Interrupts
   the wait is not for wake the CPU too (HBlank fires on every line
   throughout), so every wait also goes back to sleep many times. */
#include "c_cart.h"

#define BIOS_INTR_FLAGS (*(volatile u16 *)0x03007FF8u)

static volatile u32 vblanks, hblanks, timer0_irqs, timer1_irqs;

static void on_vblank(void) { vblanks = vblanks + 1; }
static void on_hblank(void) { hblanks = hblanks + 1; }
/* Timer 0 is one-shot: its handler stops it. */
static void on_timer0(void) {
    REG_TMCNT_H(0) = 0;
    timer0_irqs = timer0_irqs + 1;
}
static void on_timer1(void) { timer1_irqs = timer1_irqs + 1; }

static void wait_vblanks(void) {
    for (u32 i = 0; i < 20; ++i) {
        const u32 before = vblanks;
        bios_vblank_intr_wait();
        expect(vblanks == before + 1, 1);
        expect(REG_VCOUNT == VISIBLE_LINES, 2);
    }
}

/* Consecutive HBlank waits wake on consecutive lines. */
static void wait_hblanks(void) {
    bios_intr_wait(1, IRQ_HBLANK);
    u32 line = REG_VCOUNT;
    for (u32 i = 0; i < 300; ++i) {
        const u32 before = hblanks;
        bios_intr_wait(1, IRQ_HBLANK);
        const u32 now = REG_VCOUNT;
        expect(hblanks == before + 1, 3);
        expect(now == (line + 1 == LINES_PER_FRAME ? 0 : line + 1), 4);
        line = now;
    }
}

/* About 100 lines of F/64 ticks; a hundred HBlanks come and go meanwhile. */
static void wait_one_shot_timer(void) {
    for (u32 i = 0; i < 4; ++i) {
        const u32 before = timer0_irqs, lines_before = hblanks;
        REG_TMCNT_L(0) = (u16)(0x10000 - 2000);
        REG_TMCNT_H(0) = TIMER_ENABLE | TIMER_IRQ | 1;
        bios_intr_wait(1, IRQ_TIMER(0));
        expect(timer0_irqs == before + 1, 5);
        expect(REG_TMCNT_H(0) == 0, 6);
        expect(hblanks - lines_before >= 100, 7);
    }
}

/* A timer that keeps running: one wait, one more overflow. */
static void wait_repeating_timer(void) {
    REG_TMCNT_L(1) = (u16)(0x10000 - 20000);
    REG_TMCNT_H(1) = TIMER_ENABLE | TIMER_IRQ;
    for (u32 i = 0; i < 40; ++i) {
        const u32 before = timer1_irqs;
        bios_intr_wait(1, IRQ_TIMER(1));
        expect(timer1_irqs == before + 1, 8);
    }
    /* Either of two sources ends the wait; both leave the flags clear. */
    for (u32 i = 0; i < 20; ++i) {
        const u32 v = vblanks, t = timer1_irqs;
        bios_intr_wait(1, IRQ_VBLANK | IRQ_TIMER(1));
        expect(vblanks != v || timer1_irqs != t, 9);
        expect((BIOS_INTR_FLAGS & (IRQ_VBLANK | IRQ_TIMER(1))) == 0, 10);
    }
    REG_TMCNT_H(1) = 0;
}

/* Without discarding, a flag the handler left behind ends the wait; the
   BIOS takes it. (A BIOS may still sleep until the next interrupt first.) */
static void wait_kept_flag(void) {
    REG_IME = 0;
    BIOS_INTR_FLAGS = BIOS_INTR_FLAGS | IRQ_TIMER(3);
    REG_IME = 1;
    bios_intr_wait(0, IRQ_TIMER(3));
    expect((BIOS_INTR_FLAGS & IRQ_TIMER(3)) == 0, 11);
}

int main(void) {
    irq_init();
    irq_add(IRQ_VBLANK, on_vblank);
    irq_add(IRQ_HBLANK, on_hblank);
    irq_add(IRQ_TIMER(0), on_timer0);
    irq_add(IRQ_TIMER(1), on_timer1);

    wait_vblanks();
    wait_hblanks();
    wait_one_shot_timer();
    wait_repeating_timer();
    wait_kept_flag();
    wait_vblanks();

    REG_IME = 0;
    cart_verdict();
    while (1) {
    }
}
