/* What the C test cartridges share: the registers they touch, the BIOS
   calls, the interrupt dispatcher's interface and the verdict the assembly
   test cartridges leave too (the number of the first failed check at
   0x03007E00, then the word VRDT; 0 when every check passed). */
#ifndef C_CART_H
#define C_CART_H

#include "../guest_types.h"

/* Display. */
#define REG_DISPCNT REG16(0x000)
#define REG_DISPSTAT REG16(0x004)
#define REG_VCOUNT REG16(0x006)
#define REG_BGCNT(n) REG16(0x008 + 2 * (n))
#define REG_BGHOFS(n) REG16(0x010 + 4 * (n))
#define REG_BGVOFS(n) REG16(0x012 + 4 * (n))
#define REG_BG2PA REG16(0x020)
#define REG_BG2PB REG16(0x022)
#define REG_BG2PC REG16(0x024)
#define REG_BG2PD REG16(0x026)
#define REG_BG2X REG32(0x028)
#define REG_BG2Y REG32(0x02C)

#define DISP_MODE(m) (m)
#define DISP_PAGE 0x0010
#define DISP_OBJ_1D 0x0040
#define DISP_BG(n) (0x0100 << (n))
#define DISP_OBJ 0x1000
#define STAT_VBLANK_IRQ 0x0008
#define STAT_HBLANK_IRQ 0x0010
#define STAT_VCOUNT_IRQ 0x0020
#define STAT_LYC(line) ((line) << 8)

/* BGCNT: priority, character block, 256-colour tiles, screen block, size. */
#define BG_PRIO(p) (p)
#define BG_CHAR(c) ((c) << 2)
#define BG_8BPP 0x0080
#define BG_SCREEN(s) ((s) << 8)
#define BG_WRAP 0x2000
#define BG_SIZE(z) ((z) << 14)

#define LINES_PER_FRAME 228
#define VISIBLE_LINES 160

/* Timers. */
#define REG_TMCNT_L(n) REG16(0x100 + 4 * (n))
#define REG_TMCNT_H(n) REG16(0x102 + 4 * (n))
#define TIMER_IRQ 0x0040
#define TIMER_ENABLE 0x0080

/* Interrupts. */
#define REG_IE REG16(0x200)
#define REG_IF REG16(0x202)
#define REG_WAITCNT REG16(0x204)
#define REG_IME REG16(0x208)
#define IRQ_VBLANK 0x0001
#define IRQ_HBLANK 0x0002
#define IRQ_VCOUNT 0x0004
#define IRQ_TIMER(n) (0x0008 << (n))
#define IRQ_SOURCES 14

/* Video memory. */
#define BG_PALETTE ((volatile u16 *)0x05000000u)
#define OBJ_PALETTE ((volatile u16 *)0x05000200u)
#define CHAR_BLOCK(n) ((volatile u32 *)(0x06000000u + 0x4000u * (n)))
#define SCREEN_BLOCK(n) ((volatile u16 *)(0x06000000u + 0x800u * (n)))
#define OBJ_TILES ((volatile u32 *)0x06010000u)
#define OAM ((volatile u16 *)0x07000000u)
/* The two pages of the 8-bit bitmap mode, two pixels a halfword. */
#define BITMAP_PAGE(n) ((volatile u16 *)(0x06000000u + 0xA000u * (n)))

#define RGB15(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

/* ARM code that start-up copies to IWRAM, reached from ROM by a long call,
   as the usual GBA C libraries declare it. */
#define IWRAM_CODE __attribute__((section(".iwram"), target("arm"), noinline, long_call))
/* ARM code that stays in ROM. */
#define ARM_CODE __attribute__((target("arm"), noinline))

/* BIOS calls. A BIOS may clobber the registers a C call may; the ones here
   also switch modes, so lr is given up as well. */
static inline void bios_halt(void) {
    __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory", "cc");
}
static inline void bios_intr_wait(u32 discard_old, u32 flags) {
    register u32 r0 __asm__("r0") = discard_old;
    register u32 r1 __asm__("r1") = flags;
    __asm__ volatile("swi 0x04" : "+r"(r0), "+r"(r1) : : "r2", "r3", "r12", "lr", "memory", "cc");
}
static inline void bios_vblank_intr_wait(void) {
    __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory", "cc");
}

/* The interrupt dispatcher (irq.c, irq_master.s): one handler per source,
   run in System mode with interrupts enabled, so that handlers nest. */
typedef void (*irq_handler)(void);
void irq_init(void);
/* Installs fn for the sources in mask (any of IRQ_*) and enables them in
   IE and, for the display's and timers' own enable bits, in their registers
   (the VCount line and timer settings are the caller's). */
void irq_add(u32 mask, irq_handler fn);

/* Verdict: the number of the first check that failed. Checks are numbered
   by hand; grep the cartridge's source for the number. */
#define VERDICT_WORD (*(volatile u32 *)0x03007E00u)
#define VERDICT_MAGIC_WORD (*(volatile u32 *)0x03007E04u)
#define VERDICT_MAGIC 0x54445256u

/* One for the whole cartridge (irq.c), so that checks in any of its files
   count. */
extern u32 cart_first_failure;

static inline void expect(int ok, u32 check) {
    if (!ok && cart_first_failure == 0) cart_first_failure = check;
}

/* Leaves the verdict; the caller then idles. */
static inline void cart_verdict(void) {
    VERDICT_WORD = cart_first_failure;
    VERDICT_MAGIC_WORD = VERDICT_MAGIC;
}

#endif
