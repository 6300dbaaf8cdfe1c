/*
 * Keeps one host byte vector per guest memory region and turns guest addresses into pointers
 * inside them. The read and write methods share map, which picks the region from the top address
 * byte, folds mirrors onto the storage and answers null where the access has no backing. A null
 * makes a read give 0 and drops a write. The 16-bit and 32-bit methods clear the low address bits
 * first, because map does no alignment of its own.
 */
#include "flat_bus.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

FlatBus::FlatBus()
    : bios_(kBiosSize, 0),
      ewram_(kEwramSize, 0),
      iwram_(kIwramSize, 0),
      io_(kIoSize, 0),
      palette_(kPaletteSize, 0),
      vram_(kVramSize, 0),
      oam_(kOamSize, 0) {}

void FlatBus::set_bios(const std::vector<uint8_t>& bios) {
    std::fill(bios_.begin(), bios_.end(), 0);
    // Copies at most 16 KiB; a shorter image keeps the zeros just filled in after its last byte.
    std::memcpy(bios_.data(), bios.data(), bios.size() < kBiosSize ? bios.size() : kBiosSize);
}

void FlatBus::set_rom(std::vector<uint8_t> rom) {
    if (rom.size() > kRomMaxSize) rom.resize(kRomMaxSize);
    rom_ = std::move(rom);
}

uint8_t* FlatBus::map(uint32_t addr, uint32_t width, bool write) {
    // Callers align the address to the width, so an access never straddles
    // the end of a region or mirror.
    switch (addr >> 24) {
        case 0x00:
            if (write || addr >= kBiosSize) return nullptr;
            return &bios_[addr];
        case 0x02:
            // The region sizes used as masks are powers of two, so masking gives the mirrors:
            // 0x02040004 lands on offset 4.
            return &ewram_[addr & (kEwramSize - 1)];
        case 0x03:
            return &iwram_[addr & (kIwramSize - 1)];
        case 0x04:
            if ((addr & 0x00FFFFFF) >= kIoSize) return nullptr;
            return &io_[addr & (kIoSize - 1)];
        case 0x05:
            return &palette_[addr & (kPaletteSize - 1)];
        case 0x06: {
            // 128 KiB window: the last 32 KiB repeat the sprite area.
            uint32_t off = addr & 0x1FFFF;
            // 96 KiB is not a power of two, so a mask alone cannot fold it: 0x06018000 gives
            // 0x18000, which becomes 0x10000.
            if (off >= kVramSize) off -= 0x8000;
            return &vram_[off];
        }
        case 0x07:
            return &oam_[addr & (kOamSize - 1)];
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D: {
            uint32_t off = addr & (kRomMaxSize - 1);
            // Reads past the end of a short or empty ROM count as unmapped. The mask makes
            // 0x0A000000 offset 0, the same byte as 0x08000000.
            if (write || off + width > rom_.size()) return nullptr;
            return &rom_[off];
        }
        default:
            return nullptr;
    }
}

uint8_t FlatBus::read8(uint32_t addr) {
    const uint8_t* p = map(addr, 1, false);
    return p ? *p : 0;
}

uint16_t FlatBus::read16(uint32_t addr) {
    addr &= ~1u;
    const uint8_t* p = map(addr, 2, false);
    if (!p) return 0;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t FlatBus::read32(uint32_t addr) {
    addr &= ~3u;
    const uint8_t* p = map(addr, 4, false);
    if (!p) return 0;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void FlatBus::write8(uint32_t addr, uint8_t value) {
    if (uint8_t* p = map(addr, 1, true)) *p = value;
}

void FlatBus::write16(uint32_t addr, uint16_t value) {
    addr &= ~1u;
    if (uint8_t* p = map(addr, 2, true)) std::memcpy(p, &value, 2);
}

void FlatBus::write32(uint32_t addr, uint32_t value) {
    addr &= ~3u;
    if (uint8_t* p = map(addr, 4, true)) std::memcpy(p, &value, 4);
}

}  // namespace corvane
