// Recognition of the cartridges' common MP2K sound engine in a cartridge
// image, and a JSON description of the engine's live state in guest RAM for
// the debug server and hang dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace armv4t {
class Bus;
}

namespace gba {

// The engine keeps its SoundInfo's address in this IWRAM word; a SoundInfo
// that the engine has set up starts with kMp2kLiveIdent.
constexpr uint32_t kMp2kSoundInfoPtr = 0x03007FF0;
constexpr uint32_t kMp2kLiveIdent = 0x68736D54;

struct Mp2kSig {
    uint64_t sound_main_off = 0;  // byte offset of the match in the image
    uint32_t sound_main_ram = 0;  // the engine's RAM routine; bit 0 set for Thumb
};

struct CartridgeScan;

// Up to four signatures, in the order found; empty when the engine is absent.
// `scan`, when given and it searched for the literal pools, stands in for a
// search of its own.
std::vector<Mp2kSig> mp2k_detect(const uint8_t* rom, std::size_t size,
                                 const CartridgeScan* scan = nullptr);

// Appends one JSON object describing the engine's SoundInfo and its 12 PCM
// channels. Pointers are followed only into RAM or cartridge space, so no
// I/O register is ever read.
void mp2k_dump_live(armv4t::Bus& bus, std::string& out);

}  // namespace gba
