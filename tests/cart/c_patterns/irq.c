/* The dispatcher's handler table and its set-up, and the verdict's state, in
   Thumb like the rest of a C program. */
#include "c_cart.h"

extern void irq_master(void);

/* Every C cartridge links this file, so the verdict's state lives here. */
u32 cart_first_failure;

/* Read by irq_master, one entry per interrupt source. */
irq_handler irq_table[IRQ_SOURCES];

void irq_init(void) {
    REG_IME = 0;
    for (u32 i = 0; i < IRQ_SOURCES; ++i) irq_table[i] = 0;
    *(irq_handler volatile *)0x03007FFCu = irq_master;
    REG_IF = 0xFFFF;
    REG_IME = 1;
}

/* The display's sources also need their enable bits in DISPSTAT. */
static void __attribute__((noinline)) irq_enable(u32 mask) {
    u16 stat = REG_DISPSTAT;
    if (mask & IRQ_VBLANK) stat |= STAT_VBLANK_IRQ;
    if (mask & IRQ_HBLANK) stat |= STAT_HBLANK_IRQ;
    if (mask & IRQ_VCOUNT) stat |= STAT_VCOUNT_IRQ;
    REG_DISPSTAT = stat;
    REG_IE |= mask;
}

void irq_add(u32 mask, irq_handler fn) {
    const u16 ime = REG_IME;
    REG_IME = 0;
    for (u32 i = 0; i < IRQ_SOURCES; ++i)
        if (mask & (1u << i)) irq_table[i] = fn;
    irq_enable(mask);
    REG_IME = ime;
}
