/* A fast timer interrupt landing anywhere in a tight Thumb store loop (four
   `str`, `adds`, `subs`, `bne`, the shape of newlib's memset) that fills a
   large buffer again and again from a loop written in C: every word must hold the value of its fill,
   and the interrupts must have been taken. */
#include "c_cart.h"

#define WORDS (64 * 1024 / 4)
#define FILLS 24
/* An odd period, so that the interrupts walk through the loop's
   instructions from one fill to the next. */
#define TIMER_PERIOD 701

static u32 buffer[WORDS] __attribute__((section(".ewram_bss")));
static volatile u32 timer_irqs;
/* Read at run time, so that gcc cannot turn the count into an end pointer. */
static volatile u32 blocks_per_fill = WORDS / 4;

/* At -O1 gcc keeps the loop in memset's order: the four stores, the
   pointer step, the count (gcc 12 adds a `cmp` before the branch). */
static void __attribute__((noinline, noclone, optimize("O1")))
fill_buffer(u32 *dst, u32 value, u32 blocks) {
    do {
        dst[0] = value;
        dst[1] = value;
        dst[2] = value;
        dst[3] = value;
        dst += 4;
    } while (--blocks);
}

/* The number of words that differ from value. */
static u32 __attribute__((noinline)) count_wrong(const u32 *words, u32 n, u32 value) {
    u32 wrong = 0;
    for (u32 i = 0; i < n; ++i) wrong += words[i] != value;
    return wrong;
}

static void on_timer(void) { timer_irqs = timer_irqs + 1; }

int main(void) {
    irq_init();
    irq_add(IRQ_TIMER(0), on_timer);
    REG_TMCNT_L(0) = (u16)(0x10000 - TIMER_PERIOD);
    REG_TMCNT_H(0) = TIMER_ENABLE | TIMER_IRQ;

    u32 wrong = 0, short_fills = 0;
    for (u32 fill = 0; fill < FILLS; ++fill) {
        const u32 value = 0x01010101u * (fill + 1) ^ 0xA5000000u;
        const u32 before = timer_irqs;
        fill_buffer(buffer, value, blocks_per_fill);
        /* A fill takes hundreds of timer periods. */
        if (timer_irqs - before < 100) ++short_fills;
        wrong += count_wrong(buffer, WORDS, value);
    }
    REG_IME = 0;
    REG_TMCNT_H(0) = 0;

    expect(wrong == 0, 1);
    expect(short_fills == 0, 2);
    cart_verdict();
    while (1) {
    }
}
