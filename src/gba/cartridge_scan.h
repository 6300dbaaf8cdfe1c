// The searches over a whole cartridge image that tell the start-up how to
// equip the machine: the save library's signature (which save chip), the
// clock library's signature (a real-time clock on the GPIO port) and the
// sound engine's literal pool. They share one pass over the image, so a
// 16 MiB image is read once for all three; each can also run alone.
#pragma once

#include <cstdint>
#include <vector>

#include "gba/audio/mp2k_detect.h"
#include "gba/rom_header.h"

namespace gba {

enum CartridgeSearch : unsigned {
    kSearchSaveSignature = 1,
    kSearchClockSignature = 2,
    kSearchSoundPool = 4,
    kSearchAll = 7,
};

struct CartridgeScan {
    unsigned searched = 0;  // the searches that ran

    // The first save signature: earliest word offset, and at one offset the
    // earlier row of the signature table. Only offsets more than 16 bytes
    // before the end count.
    SaveType save_type = SaveType::None;
    std::uint32_t save_offset = 0;
    const char* save_signature = nullptr;  // static text; null when none

    // "SIIRTC_V" at any offset.
    bool clock_signature = false;

    // The sound engine's literal pools at word offsets, in image order, up to
    // four with distinct routine addresses.
    std::vector<Mp2kSig> sound_pools;
};

CartridgeScan scan_cartridge(const std::uint8_t* image, std::uint64_t length,
                             unsigned searches = kSearchAll);

}  // namespace gba
