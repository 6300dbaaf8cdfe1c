#include "gba/page_mapper.h"

#include <algorithm>

namespace gba {

namespace {
constexpr std::uint64_t kWindowLimit = 0x2000000;  // the console shows 32 MiB of ROM
constexpr std::uint32_t kMappedWindow = 0x2000;
constexpr std::uint32_t kPage = 0x200;
}  // namespace

void GbaMatrixMemory::configure(const std::uint8_t* image, std::uint64_t size) {
    rom_size = size;
    enabled = image != nullptr && size > kWindowLimit && image[0xAC] == 'M';
    reset();
}

void GbaMatrixMemory::reset() {
    command = 0;
    source = 0;
    destination = 0;
    size = 0x1000;
    remap_count = 0;
    mapped_end = 0;
    pages.fill(0);
    if (!enabled) return;
    // As if the boot code had copied 0x1000 bytes from 0x200 to 0x1000.
    source = 0x200;
    destination = 0x1000;
    mapped_end = 0x1200;
    pages = {0x000, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00,
             0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00, 0x1000};
}

bool GbaMatrixMemory::copy(bool count) {
    // Any whole number of pages that fits the window, the full window included.
    if ((destination % kPage) != 0 || (size % kPage) != 0 || size == 0) return false;
    if (destination >= kMappedWindow || size > kMappedWindow - destination) return false;
    const std::uint32_t first = destination / kPage;
    for (std::uint32_t k = 0; k < size / kPage; ++k) pages[(first + k) & 15] = source + kPage * k;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{source} + size, 0xFFFFFFFFu);
    mapped_end = std::max(mapped_end, static_cast<std::uint32_t>(end));
    if (count) ++remap_count;
    return true;
}

bool GbaMatrixMemory::remap() {
    return copy(false);
}

void GbaMatrixMemory::write_register(std::uint32_t reg, std::uint32_t value) {
    switch (reg & 0x3C) {
        case 0x00:
            command = value;
            if (command == 0x01 || command == 0x11) copy(true);
            break;
        case 0x04:
            source = value & 0x3FFFFFF;
            break;
        case 0x08:
            destination = value & 0x7FFFFF;
            break;
        case 0x0C:
            if (value != 0) size = value << 9;
            break;
        default:
            break;
    }
}

void GbaMatrixMemory::write32(std::uint32_t address, std::uint32_t value) {
    if (!enabled || !is_register_address(address)) return;
    write_register(address & 0x3C, value);
}

void GbaMatrixMemory::write16(std::uint32_t address, std::uint16_t value) {
    if (!enabled || !is_register_address(address)) return;
    // The halfword replaces the low half of the register's current value;
    // `size` holds bytes, the register counts pages, so it merges in pages.
    const std::uint32_t reg = address & 0x3C;
    std::uint32_t current = 0;
    switch (reg) {
        case 0x00:
            current = command;
            break;
        case 0x04:
            current = source;
            break;
        case 0x08:
            current = destination;
            break;
        case 0x0C:
            current = size >> 9;
            break;
        default:
            return;
    }
    write_register(reg, (current & 0xFFFF0000u) | value);
}

void GbaMatrixMemory::serialize(corvane::debug::SnapshotWriter& w) const {
    w.boolean(enabled);
    w.u64(rom_size);
    w.u32(command);
    w.u32(source);
    w.u32(destination);
    w.u32(size);
    w.u32(remap_count);
    w.u32(mapped_end);
    for (std::uint32_t p : pages) w.u32(p);
}

void GbaMatrixMemory::deserialize(corvane::debug::SnapshotReader& r) {
    const bool saved_enabled = r.boolean();
    const std::uint64_t saved_rom_size = r.u64();
    command = r.u32();
    source = r.u32();
    destination = r.u32();
    size = r.u32();
    remap_count = r.u32();
    mapped_end = r.u32();
    for (std::uint32_t& p : pages) p = r.u32();
    // A state from another image must never remap this one.
    enabled = saved_enabled && saved_rom_size == rom_size && rom_size > kWindowLimit;
    if (!enabled) reset();
}

}  // namespace gba
