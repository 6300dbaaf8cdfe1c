/* Nested interrupts through the master handler: HBlank on every line, a
   VCount interrupt and VBlank, whose handlers run long enough for HBlank
   interrupts to nest inside them, while main checksums a table over and over
   and must get the same sum every time. */
#include "c_cart.h"

#define FRAMES 30
#define VCOUNT_LINE 80
/* Lines the VBlank and VCount handlers stay busy for. */
#define BUSY_LINES 3

static volatile u32 hblanks, vcounts, vblanks;
static volatile u32 depth, max_depth;
/* Handler runs that saw another handler complete inside them. */
static volatile u32 nested_vblank, nested_vcount;
/* The HBlank and VCount counts at each VBlank, to count them per frame. */
static volatile u32 hblanks_at_vblank[FRAMES + 1];
static volatile u32 vcounts_at_vblank[FRAMES + 1];

static u32 table[256];

static void enter(void) {
    const u32 d = depth + 1;
    depth = d;
    if (d > max_depth) max_depth = d;
}

static void leave(void) { depth = depth - 1; }

/* Waits for the line counter to move on by n lines. */
static void busy_lines(u32 n) {
    u32 line = REG_VCOUNT;
    while (n) {
        const u32 now = REG_VCOUNT;
        if (now != line) {
            line = now;
            --n;
        }
    }
}

static void on_hblank(void) {
    enter();
    hblanks = hblanks + 1;
    leave();
}

static void on_vcount(void) {
    enter();
    const u32 before = hblanks;
    busy_lines(BUSY_LINES);
    if (hblanks != before) nested_vcount = nested_vcount + 1;
    vcounts = vcounts + 1;
    leave();
}

static void on_vblank(void) {
    enter();
    const u32 frame = vblanks;
    if (frame <= FRAMES) {
        hblanks_at_vblank[frame] = hblanks;
        vcounts_at_vblank[frame] = vcounts;
    }
    const u32 before = hblanks;
    busy_lines(BUSY_LINES);
    if (hblanks != before) nested_vblank = nested_vblank + 1;
    vblanks = frame + 1;
    leave();
}

/* A Fletcher-style sum: its running values live in registers across every
   interrupt that lands in the loop. */
static u32 __attribute__((noinline)) checksum(const u32 *words, u32 n) {
    u32 a = 1, b = 0;
    for (u32 i = 0; i < n; ++i) {
        a += words[i] ^ (i << 3);
        b += a;
    }
    return a ^ (b << 7) ^ (b >> 25);
}

int main(void) {
    u32 seed = 0x2545F491u;
    for (u32 i = 0; i < 256; ++i) {
        seed = seed * 1664525u + 1013904223u;
        table[i] = seed;
    }
    const u32 reference = checksum(table, 256);

    irq_init();
    REG_DISPSTAT = STAT_LYC(VCOUNT_LINE);
    irq_add(IRQ_HBLANK, on_hblank);
    irq_add(IRQ_VCOUNT, on_vcount);
    irq_add(IRQ_VBLANK, on_vblank);

    u32 rounds = 0, wrong_sums = 0;
    while (vblanks <= FRAMES) {
        if (checksum(table, 256) != reference) ++wrong_sums;
        ++rounds;
    }
    REG_IME = 0;

    expect(reference == 0x2739CEDEu, 1);
    expect(wrong_sums == 0, 2);
    expect(rounds > FRAMES, 3);
    /* Every frame has one HBlank per line and one VCount interrupt; the
       first frame started part-way. */
    for (u32 f = 1; f < FRAMES; ++f) {
        expect(hblanks_at_vblank[f + 1] - hblanks_at_vblank[f] == LINES_PER_FRAME, 4);
        expect(vcounts_at_vblank[f + 1] - vcounts_at_vblank[f] == 1, 5);
    }
    /* HBlank handlers ran inside every VBlank and VCount handler, two deep,
       and no deeper: each HBlank handler ends long before the next line. */
    expect(nested_vblank == vblanks, 6);
    expect(nested_vcount == vcounts, 7);
    expect(max_depth == 2, 8);
    expect(depth == 0, 9);
    cart_verdict();
    while (1) {
    }
}
