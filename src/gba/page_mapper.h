// Page mapping for cartridge images larger than the 32 MiB ROM window: the
// first 8 KiB of the window are sixteen 512-byte pages that the game points at
// any part of the image. Disabled, it only bounds-checks ROM reads.
#pragma once

#include <array>
#include <cstdint>

#include "gba/snapshot.h"

namespace gba {

class GbaMatrixMemory {
  public:
    void configure(const std::uint8_t* image, std::uint64_t size);
    void reset();

    // Every ROM read goes through here; kept inline for the bus's hot path.
    bool translate(std::uint64_t offset, std::uint64_t width, std::uint64_t* out) const {
        if (!out || width == 0) return false;
        if (enabled && offset < 0x2000) offset = (offset & 0x1FF) + pages[offset >> 9];
        if (offset > rom_size || rom_size - offset < width) return false;
        *out = offset;
        return true;
    }

    static bool is_register_address(std::uint32_t address) {
        return (address & 0x1FFFF00u) == 0x800100u;
    }
    void write16(std::uint32_t address, std::uint16_t value);
    void write32(std::uint32_t address, std::uint32_t value);
    void write_register(std::uint32_t reg, std::uint32_t value);
    bool remap();

    void serialize(corvane::debug::SnapshotWriter& w) const;
    void deserialize(corvane::debug::SnapshotReader& r);

    bool enabled = false;
    std::uint64_t rom_size = 0;
    std::uint32_t command = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint32_t size = 0;
    std::uint32_t remap_count = 0;
    std::uint32_t mapped_end = 0;
    std::array<std::uint32_t, 16> pages{};

  private:
    bool copy(bool count);
};

}  // namespace gba
