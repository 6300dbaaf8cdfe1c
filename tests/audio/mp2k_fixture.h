// A small cartridge image and guest RAM holding the MP2K engine the way a
// game lays it out: the literal pool that detection looks for, a live
// SoundInfo with its channel table and a wave in cartridge space.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "armv4t/bus.h"
#include "gba/audio/mp2k_shadow.h"

namespace mp2k_fixture {

inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The literal pool that detection looks for, naming `main_ram` as the
// engine's RAM routine.
inline void put_pool(uint8_t* at, uint32_t main_ram) {
    const uint32_t pool[5] = {0x03007FF0, 0x68736D53, main_ram, 0x04000006, 0x350};
    for (int i = 0; i < 5; ++i) put32(at + 4 * i, pool[i]);
}

constexpr uint32_t kPoolOffset = 0x100;
constexpr uint32_t kMainRam = 0x03001235;  // Thumb routine in IWRAM
constexpr uint32_t kSoundInfo = 0x03000100;
constexpr uint32_t kWave = 0x08000400;  // header; 64 samples of 0x40 follow
constexpr uint32_t kWaveSize = 64;

struct Machine {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x800, 0);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(256 * 1024, 0);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(32 * 1024, 0);

    Machine() {
        put_pool(&rom[kPoolOffset], kMainRam);

        put32(&iwram[0x7FF0], kSoundInfo);
        uint8_t* si = &iwram[kSoundInfo & 0x7FFF];
        put32(si, 0x68736D54);
        si[5] = 0x85;   // reverb on flag + level 5
        si[6] = 4;      // channels
        si[7] = 0x1F;   // master volume 15
        si[11] = 0;     // reverb delay (0 counts as 1)
        put32(si + 16, 224);
        put32(si + 20, 13379);

        uint8_t* c0 = si + 80;  // a PCM note starting on a wave in ROM
        c0[0] = 0x80;
        c0[2] = 255;
        c0[3] = 128;
        c0[4] = 255;  // attack
        c0[6] = 255;  // sustain
        c0[9] = 0x77;
        put32(c0 + 24, 10);
        put32(c0 + 32, 131072);
        put32(c0 + 36, kWave);

        uint8_t* c1 = si + 80 + 64;  // active, but its wave points at the palette
        c1[0] = 0x03;
        put32(c1 + 36, 0x05000000);

        uint8_t* w = &rom[kWave & 0x1FFFFFF];
        w[3] = 0x40;  // loop flags 0x4000
        put32(w + 8, 0);
        put32(w + 12, kWaveSize);
        std::memset(w + 16, 0x40, kWaveSize);
    }

    gba::MemView view() const {
        return gba::MemView{rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};
    }
};

// Guest bus over the fixture; notes any access outside RAM and cartridge.
class Bus : public armv4t::Bus {
public:
    explicit Bus(Machine& m) : m_(m) {}
    uint8_t read8(uint32_t a) override {
        const uint8_t* p = m_.view().slice(a, 1);
        if (!p) ++foreign_reads;
        return p ? *p : 0;
    }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(read8(a) | (read8(a + 1) << 8)); }
    uint32_t read32(uint32_t a) override { return read16(a) | (static_cast<uint32_t>(read16(a + 2)) << 16); }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}

    int foreign_reads = 0;

private:
    Machine& m_;
};

}  // namespace mp2k_fixture
