/* The HBlank speed cartridge with its handler translated from ROM: the same
   ARM code, not copied to IWRAM. */
#define HBLANK_HANDLER ARM_CODE
#include "bench_hblank.c"
