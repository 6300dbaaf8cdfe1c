/* The console's memory map and the registers the demo touches, with the bit
   meanings it relies on spelled out as named constants. */
#ifndef DEMO_GBA_H
#define DEMO_GBA_H

#include "../guest_types.h"

/* Display. */
#define REG_DISPCNT REG16(0x000)
#define REG_DISPSTAT REG16(0x004)
#define REG_VCOUNT REG16(0x006)
#define REG_BGCNT(n) REG16(0x008 + 2 * (n))
#define REG_BGHOFS(n) REG16(0x010 + 4 * (n))
#define REG_BGVOFS(n) REG16(0x012 + 4 * (n))
#define REG_BLDCNT REG16(0x050)
#define REG_BLDALPHA REG16(0x052)
#define REG_BLDY REG16(0x054)

#define DISP_MODE0 0x0000
#define DISP_OBJ_1D 0x0040
#define DISP_FORCE_BLANK 0x0080
#define DISP_BG(n) (0x0100 << (n))
#define DISP_OBJ 0x1000
#define STAT_VBLANK_IRQ 0x0008

/* BGCNT: priority, character block, screen block; 4-bit tiles, 256x256. */
#define BG_PRIO(p) (p)
#define BG_CHAR(c) ((c) << 2)
#define BG_SCREEN(s) ((s) << 8)

/* Colour effects: brightness decrease over the listed layers. */
#define BLD_ALL_LAYERS 0x003F
#define BLD_DARKEN 0x00C0

/* Sound. */
#define REG_SOUND1CNT_L REG16(0x060)
#define REG_SOUND1CNT_H REG16(0x062)
#define REG_SOUND1CNT_X REG16(0x064)
#define REG_SOUND2CNT_L REG16(0x068)
#define REG_SOUND2CNT_H REG16(0x06C)
#define REG_SOUND3CNT_L REG16(0x070)
#define REG_SOUND3CNT_H REG16(0x072)
#define REG_SOUND3CNT_X REG16(0x074)
#define REG_SOUND4CNT_L REG16(0x078)
#define REG_SOUND4CNT_H REG16(0x07C)
#define REG_SOUNDCNT_L REG16(0x080)
#define REG_SOUNDCNT_H REG16(0x082)
#define REG_SOUNDCNT_X REG16(0x084)
#define REG_WAVE_RAM(i) REG32(0x090 + 4 * (i))
#define FIFO_A_ADDR 0x040000A0u

/* DMA channel n: source, destination, count and control. */
#define REG_DMASAD(n) REG32(0x0B0 + 12 * (n))
#define REG_DMADAD(n) REG32(0x0B4 + 12 * (n))
#define REG_DMACNT_L(n) REG16(0x0B8 + 12 * (n))
#define REG_DMACNT_H(n) REG16(0x0BA + 12 * (n))
#define DMA_DEST_FIXED 0x0040
#define DMA_SRC_FIXED 0x0100
#define DMA_DEST_RELOAD 0x0060
#define DMA_REPEAT 0x0200
#define DMA_32BIT 0x0400
#define DMA_AT_HBLANK 0x2000
#define DMA_AT_FIFO 0x3000
#define DMA_ENABLE 0x8000

/* Timers. */
#define REG_TMCNT_L(n) REG16(0x100 + 4 * (n))
#define REG_TMCNT_H(n) REG16(0x102 + 4 * (n))
#define TIMER_ENABLE 0x0080

/* Keys, active low in KEYINPUT. */
#define REG_KEYINPUT REG16(0x130)
#define KEY_A 0x0001
#define KEY_B 0x0002
#define KEY_SELECT 0x0004
#define KEY_START 0x0008
#define KEY_RIGHT 0x0010
#define KEY_LEFT 0x0020
#define KEY_UP 0x0040
#define KEY_DOWN 0x0080
#define KEY_MASK 0x03FF

/* Interrupts and wait states. */
#define REG_IE REG16(0x200)
#define REG_IF REG16(0x202)
#define REG_WAITCNT REG16(0x204)
#define REG_IME REG16(0x208)
#define IRQ_VBLANK 0x0001

/* What the BIOS reads and writes in the top of IWRAM: the interrupt flags
   VBlankIntrWait waits on, and the game's interrupt handler. */
#define BIOS_INTR_FLAGS (*(volatile u16 *)0x03007FF8u)
#define BIOS_IRQ_HANDLER (*(void (*volatile *)(void))0x03007FFCu)

/* Video memory: palettes, character and screen blocks, sprite attributes. */
#define BG_PALETTE ((volatile u16 *)0x05000000u)
#define OBJ_PALETTE ((volatile u16 *)0x05000200u)
#define VRAM ((volatile u16 *)0x06000000u)
#define CHAR_BLOCK(n) ((volatile u32 *)(0x06000000u + 0x4000u * (n)))
#define SCREEN_BLOCK(n) ((volatile u16 *)(0x06000000u + 0x800u * (n)))
#define OBJ_TILES ((volatile u32 *)0x06010000u)
#define OAM ((volatile u16 *)0x07000000u)

/* The battery-backed save memory, reached one byte at a time. */
#define SRAM ((volatile u8 *)0x0E000000u)

#define RGB15(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

/* SWI 5: sleeps until the next VBlank interrupt the handler acknowledges. */
static inline void vblank_intr_wait(void) {
    __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "r12", "memory");
}

#endif
