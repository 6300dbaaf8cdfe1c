/*
 * Emulates a cartridge mapper whose copy commands move no data: they repoint entries of the page
 * table that translate consults on ROM reads. configure decides whether the mapper is active and
 * resets it; register writes then latch source, destination and size, and a command write makes
 * copy act on whatever is latched. Snapshots are decoded and range-checked into a separate part
 * before any of it reaches the live state.
 */
#include "gba/page_mapper.h"

#include <algorithm>

namespace gba {

namespace {
constexpr std::uint64_t kWindowLimit = 0x2000000;  // the console shows 32 MiB of ROM
constexpr std::uint32_t kMappedWindow = 0x2000;
constexpr std::uint32_t kPage = 0x200;
constexpr std::uint32_t kSourceMask = 0x3FFFFFF;
constexpr std::uint32_t kDestinationMask = 0x7FFFFF;
}  // namespace

void GbaMatrixMemory::configure(const std::uint8_t* image, std::uint64_t size) {
    rom_size = size;
    // The null and size tests come before the byte read, so a null or short image is never
    // indexed. enabled must be settled before reset, which picks the starting table by it.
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
    // Page 8 is window offset 0x1000, so entries 8 to 15 show 0x200 to 0x1000 while the first
    // eight map to themselves.
    pages = {0x000, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00,
             0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00, 0x1000};
}

bool GbaMatrixMemory::copy(bool count) {
    // Any whole number of pages that fits the window, the full window included.
    if ((destination % kPage) != 0 || (size % kPage) != 0 || size == 0) return false;
    // Subtracting avoids the wrap that destination + size could hit with a huge size; the first
    // test keeps the difference positive. A destination of 0x1E00 leaves room for one page.
    if (destination >= kMappedWindow || size > kMappedWindow - destination) return false;
    const std::uint32_t first = destination / kPage;
    // With source 0x10000, destination 0x400 and size 0x400, page 2 becomes 0x10000 and page 3
    // becomes 0x10200.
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
            // Only these two values copy, so the other registers must be set beforehand; repeating
            // the same command copies again.
            if (command == 0x01 || command == 0x11) copy(true);
            break;
        case 0x04:
            source = value & kSourceMask;
            break;
        case 0x08:
            destination = value & kDestinationMask;
            break;
        case 0x0C:
            // A zero count leaves the previous size standing; a count of 8 pages becomes 0x1000
            // bytes.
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
    // Going through write_register applies the same masks and lets a halfword command start a
    // copy. With source 0x01234567, writing 0x0200 gives 0x01230200.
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

bool GbaMatrixMemory::read_part(corvane::debug::SnapshotReader& r, SnapshotPart& part) {
    part.enabled = r.boolean();
    part.rom_size = r.u64();
    part.command = r.u32();
    part.source = r.u32();
    part.destination = r.u32();
    part.size = r.u32();
    part.remap_count = r.u32();
    part.mapped_end = r.u32();
    for (std::uint32_t& p : part.pages) p = r.u32();
    if (!r.ok) return r.refuse("BUS0: page-mapper part cut short (%zu bytes)", kSnapshotPartSize);

    // Register writes mask source and destination and count the size in
    // whole pages; a copy points pages at most 15 pages past a source and
    // ends at most one window past it.
    if (part.source > kSourceMask)
        return r.refuse("BUS0: page-mapper source 0x%X wider than 26 bits", part.source);
    if (part.destination > kDestinationMask)
        return r.refuse("BUS0: page-mapper destination 0x%X wider than 23 bits", part.destination);
    if (part.size % kPage != 0)
        return r.refuse("BUS0: page-mapper size 0x%X not a whole number of pages", part.size);
    for (std::size_t i = 0; i < part.pages.size(); ++i) {
        // The highest legal entry is the last page of a full-window copy from the largest source:
        // 0x3FFFFFF + 0x1E00 = 0x4001DFF.
        if (part.pages[i] > kSourceMask + kMappedWindow - kPage)
            return r.refuse("BUS0: page-mapper page %zu at 0x%X, past any copy", i, part.pages[i]);
    }
    if (part.mapped_end > kSourceMask + kMappedWindow)
        return r.refuse("BUS0: page-mapper mapped end 0x%X past any copy", part.mapped_end);
    return true;
}

void GbaMatrixMemory::apply_part(const SnapshotPart& part) {
    // rom_size keeps the value from configure, since translate bounds its reads by it; the saved
    // one is only compared.
    enabled = part.enabled && part.rom_size == rom_size && rom_size > kWindowLimit;
    if (!enabled) {
        reset();
        return;
    }
    command = part.command;
    source = part.source;
    destination = part.destination;
    size = part.size;
    remap_count = part.remap_count;
    mapped_end = part.mapped_end;
    pages = part.pages;
}

void GbaMatrixMemory::deserialize(corvane::debug::SnapshotReader& r) {
    SnapshotPart part;
    if (read_part(r, part)) apply_part(part);
}

}  // namespace gba
