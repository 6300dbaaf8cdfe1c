// Page mapping for cartridge images larger than the 32 MiB ROM window: the
// first 8 KiB of the window are sixteen 512-byte pages that the game points at
// any part of the image. Disabled, it only bounds-checks ROM reads.
#pragma once

#include <array>
#include <cstddef>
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

    // The mapper's part of BUS0, decoded and checked but not yet applied, so
    // that the bus can refuse its whole section without touching the mapper.
    struct SnapshotPart {
        bool enabled = false;
        std::uint64_t rom_size = 0;
        std::uint32_t command = 0;
        std::uint32_t source = 0;
        std::uint32_t destination = 0;
        std::uint32_t size = 0;
        std::uint32_t remap_count = 0;
        std::uint32_t mapped_end = 0;
        std::array<std::uint32_t, 16> pages{};
    };
    static constexpr std::size_t kSnapshotPartSize = 97;

    void serialize(corvane::debug::SnapshotWriter& w) const;
    // False, with the reader refused, for a part cut short or holding
    // registers wider than their fields.
    static bool read_part(corvane::debug::SnapshotReader& r, SnapshotPart& part);
    // A part saved over another image never remaps this one: the mapper is
    // then disabled and reset instead.
    void apply_part(const SnapshotPart& part);
    // Both steps, for a part read on its own.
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
