#include "save.h"

/* The save library's signature: the machine fits a 32 KiB SRAM to any
   cartridge that carries it on a word boundary. */
__attribute__((used, aligned(4), section(".rodata.save_signature"))) static const char save_signature[] =
    "SRAM_V113";

/* The record: magic "SDHS", the score (little-endian), and a check byte.
   The magic is written last, so a record cut short reads as none. */
enum { REC_MAGIC = 0, REC_SCORE = 4, REC_CHECK = 8 };
static const char magic[4] = {'S', 'D', 'H', 'S'};

static u8 check_byte(u32 score) {
    return (u8)(0x5A ^ score ^ (score >> 8) ^ (score >> 16) ^ (score >> 24));
}

u32 save_load_high_score(void) {
    for (int i = 0; i < 4; ++i)
        if (SRAM[REC_MAGIC + i] != (u8)magic[i]) return 0;
    u32 score = 0;
    for (int i = 3; i >= 0; --i) score = (score << 8) | SRAM[REC_SCORE + i];
    return SRAM[REC_CHECK] == check_byte(score) ? score : 0;
}

void save_store_high_score(u32 score) {
    SRAM[REC_MAGIC] = 0;
    for (int i = 0; i < 4; ++i) SRAM[REC_SCORE + i] = (u8)(score >> (8 * i));
    SRAM[REC_CHECK] = check_byte(score);
    for (int i = 3; i >= 0; --i) SRAM[REC_MAGIC + i] = (u8)magic[i];
}
