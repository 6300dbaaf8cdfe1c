/* Star Drift, the project's demo cartridge: start-up, the VBlank interrupt,
   and the frame loop that sleeps in the BIOS until each VBlank. */
#include "game.h"
#include "gba.h"
#include "input.h"
#include "mixer.h"
#include "music.h"
#include "sound.h"
#include "video.h"

/* Called by the BIOS's interrupt vector. The sample DMA is restarted here
   rather than in the loop so that a slow frame cannot desynchronise it. */
static void irq_handler(void) {
    const u16 flags = REG_IF & REG_IE;
    if (flags & IRQ_VBLANK) mixer_vblank();
    REG_IF = flags;
    /* VBlankIntrWait returns once it sees the flag here. */
    BIOS_INTR_FLAGS |= flags;
}

int main(void) {
    /* Faster cartridge ROM access: 3 cycles first, 1 sequential, prefetch. */
    REG_WAITCNT = 0x4317;
    video_init();
    sound_init();

    BIOS_IRQ_HANDLER = irq_handler;
    REG_DISPSTAT = STAT_VBLANK_IRQ;
    REG_IE = IRQ_VBLANK;
    REG_IF = 0xFFFF;
    REG_IME = 1;

    game_init();
    for (;;) {
        vblank_intr_wait();
        video_commit();
        mixer_frame();
        music_tick();
        sound_tick();
        input_poll();
        game_frame();
    }
}
