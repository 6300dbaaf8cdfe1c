/*
 * Applies the full access rules to the guest loads and stores that the inline paths in the header
 * pass on. read_any and write_any classify an address, reduce it to an offset within its region
 * and pick the memory or device that answers; cartridge addresses go through a further ordered
 * chain in read_rom and write_rom. Reads that belong to no region are answered from the
 * instruction stream through prefetch_word, using the open_bus_pc and open_bus_thumb fields. A
 * write observer, when set, sees a store before anything changes and can cancel it. The snapshot
 * pair at the end saves and restores the bus state, and both sides must keep the same field order.
 */
#include "gba/bus.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/env_switch.h"
#include "gba/bios.h"
#include "gba/byte_order.h"
#include "gba/snapshot.h"

namespace gba {

// Null means no hook. Setting one also makes the header's inline loads of that width leave their
// cartridge shortcut, so the hook is reached through read_rom.
RomReadOverride g_rom_read16_override = nullptr;
RomReadOverride g_rom_read32_override = nullptr;

namespace {

// These numbers are the area codes of BusWriteObserver, and observe_write switches on them to find
// the old contents, so both must change together. BIOS, I/O, cartridge and save writes share code
// 5.
std::uint8_t observer_area(Region region) {
    switch (region) {
        case Region::EWRAM:
            return 0;
        case Region::IWRAM:
            return 1;
        case Region::PAL:
            return 2;
        case Region::VRAM:
            return 3;
        case Region::OAM:
            return 4;
        default:
            return 5;
    }
}

// Any-width access to a mirrored RAM array, wrapping as bus_detail's do.
std::uint32_t load_ram(const std::uint8_t* mem, std::uint32_t mask, std::uint32_t off,
                       std::uint32_t width) {
    // A single byte cannot cross the end, so off is used unmasked and must already lie inside the
    // array. Wider loads wrap: 4 bytes at IWRAM offset 0x7FFE come from 0x7FFE, 0x7FFF, 0 and 1.
    if (width == 1) return mem[off];
    if (width == 2) return bus_detail::ram_load<std::uint16_t>(mem, mask, off);
    return bus_detail::ram_load<std::uint32_t>(mem, mask, off);
}

void store_ram(std::uint8_t* mem, std::uint32_t mask, std::uint32_t off, std::uint32_t value,
               std::uint32_t width) {
    if (width == 1)
        mem[off] = static_cast<std::uint8_t>(value);
    else if (width == 2)
        bus_detail::ram_store<std::uint16_t>(mem, mask, off, static_cast<std::uint16_t>(value));
    else
        bus_detail::ram_store<std::uint32_t>(mem, mask, off, value);
}

}  // namespace

GbaBus::GbaBus() {
    // The arrays have no initializers in the class, so without these calls the guest would start
    // on indeterminate bytes.
    std::memset(ewram, 0, sizeof ewram);
    std::memset(iwram, 0, sizeof iwram);
    std::memset(palette, 0, sizeof palette);
    std::memset(vram, 0, sizeof vram);
    std::memset(oam, 0, sizeof oam);
    // Points at a member of this same object, which stays valid because the bus cannot be copied.
    io.audio = &audio;
}

GbaBus::~GbaBus() = default;

void GbaBus::log_unmapped(std::uint32_t addr, std::uint32_t value, bool is_write,
                          std::uint8_t width) {
    // Counts even when logging is off, and the count is part of the snapshot.
    ++unmapped_count;
    if (corvane::env::on_when_set("CORVANE_LOG_UNMAPPED"))
        std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R",
                     static_cast<unsigned>(width), addr, value);
}

std::uint32_t GbaBus::prefetch_word(std::uint32_t pc, bool thumb) const {
    std::uint64_t off = 0;
    if (!thumb) {
        // In ARM state the fetch runs two 4-byte instructions ahead of pc, in Thumb state two
        // 2-byte ones, hence 8 here and 4 below. Code running from anywhere but BIOS or cartridge
        // yields 0.
        const std::uint32_t a = pc + 8;
        if (a <= 0x3FFF) return bios ? bios->read32(a) : 0;
        // The limits are the cartridge range moved down by 8: pc 0x07FFFFF8 gives a = 0x08000000
        // and pc 0x0DFFFFF7 gives 0x0DFFFFFF. translate has to succeed before off may index the
        // image.
        if (rom && pc >= 0x07FFFFF8u && pc <= 0x0DFFFFF7u &&
            matrix.translate(a & 0x1FFFFFF, 4, &off))
            return le_bytes(rom + off, 4);
        return 0;
    }
    const std::uint32_t a = pc + 4;
    // The multiplication puts the halfword in both halves of the word: 0x4770 becomes 0x47704770.
    if (a <= 0x3FFF) return bios ? bios->read16(a) * 0x00010001u : 0;
    if (rom && pc >= 0x07FFFFFCu && pc <= 0x0DFFFFFBu && matrix.translate(a & 0x1FFFFFF, 2, &off))
        return le_bytes(rom + off, 2) * 0x00010001u;
    return 0;
}

std::uint32_t GbaBus::open_bus_read(std::uint32_t addr, std::uint32_t width) {
    const std::uint32_t word = prefetch_word(open_bus_pc, open_bus_thumb);
    log_unmapped(addr, word, false, static_cast<std::uint8_t>(width));
    if (width == 4) return word;
    const std::uint32_t mask = width == 2 ? 2 : 3;
    // Shifts the addressed lane to the bottom and leaves higher bits in place; the slow_read casts
    // cut them off. With word 0x11223344, a byte read at an address ending in 2 gives 0x1122 here
    // and 0x22 after the cast.
    return word >> (8 * (addr & mask));
}

std::uint32_t GbaBus::read_rom(std::uint32_t addr, std::uint32_t off, std::uint32_t width) {
    // The order of these tests decides who answers: GPIO port, then EEPROM, then the image. When
    // the port is inactive or not readable, its window falls through and shows ordinary cartridge
    // data.
    if (in_gpio_window(off, width) && gpio.readable && gpio.active()) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < width; ++i) v |= std::uint32_t{gpio.read(off + i)} << (8 * i);
        return v;
    }
    if (in_eeprom_window(addr) && save.eeprom_present) {
        const std::uint32_t bit = save.eeprom_read_bit();
        return width == 1 ? (bit & 0xFF) : bit;
    }
    std::uint64_t image_off = 0;
    if (rom && matrix.translate(off, width, &image_off)) {
        std::uint32_t v = le_bytes(rom + image_off, width);
        RomReadOverride hook = width == 2   ? g_rom_read16_override
                               : width == 4 ? g_rom_read32_override
                                            : nullptr;
        // The hook gets the full guest address, not the offset, and a zero answer leaves the image
        // value in force.
        if (hook) {
            std::uint32_t result = v;
            if (hook(addr, v, &result)) v = result;
        }
        return v;
    }
    // Past the image the cartridge bus answers with the halfword index.
    const std::uint32_t h = (off >> 1) & 0xFFFF;
    if (width == 1) return (off & 1) ? (h >> 8) : (h & 0xFF);
    if (width == 2) return h;
    // Two consecutive indices make up a word, the second wrapping at 16 bits. Offset 0x2468 has
    // index 0x1234, so a word read gives 0x12351234, and the bytes at 0x2468 and 0x2469 are 0x34
    // and 0x12.
    return h | (((h + 1) & 0xFFFF) << 16);
}

std::uint32_t GbaBus::read_any(std::uint32_t addr, std::uint32_t width) {
    const Region region = classify(addr);
    const std::uint32_t off = resolve_offset(addr, region);
    switch (region) {
        case Region::BIOS:
            if (bios_readable && bios) {
                if (width == 1) return bios->read8(off);
                if (width == 2) return bios->read16(off);
                // Only a 32-bit read records bios_last_read; the narrower reads above leave it
                // alone.
                return bios_last_read = bios->read32(off);
            }
            // Reached when the BIOS is closed to reads or none is attached. The answer is then the
            // addressed lane of bios_latch: with 0xE129F000, a byte read at an address ending in 3
            // gives 0xE1.
            if (width == 1) return (bios_latch >> (8 * (addr & 3))) & 0xFF;
            if (width == 2) return (bios_latch >> (8 * (addr & 2))) & 0xFFFF;
            return bios_latch;
        case Region::EWRAM:
            return load_ram(ewram, kEwramSize - 1, off, width);
        case Region::IWRAM:
            return load_ram(iwram, kIwramSize - 1, off, width);
        case Region::PAL:
            return load_ram(palette, kPaletteSize - 1, off, width);
        case Region::OAM:
            return load_ram(oam, kOamSize - 1, off, width);
        case Region::VRAM:
            // The size 0x18000 is not a power of two, so there is no mask to wrap with. A word
            // read is answered up to offset 0x17FFC, and beyond that the whole access gives 0.
            return off > kVramSize - width ? 0 : le_bytes(vram + off, width);
        case Region::IO:
            // The observer hears of the read before the register is read, so it acts ahead of any
            // effect the read has.
            if (write_observer) write_observer->on_bus_read(addr);
            if (width == 1) return io.read8(off);
            if (width == 2) return io.read16(off);
            return io.read32(off);
        case Region::ROM:
            return read_rom(addr, off, width);
        case Region::SAVE: {
            std::uint32_t byte;
            if (save.sram_present)
                byte = save.sram_read(off);
            else if (save.flash_present)
                byte = save.flash_read(off);
            else {
                log_unmapped(addr, 0, false, static_cast<std::uint8_t>(width));
                return 0;
            }
            // The device is asked for one byte whatever the width, and that byte fills every lane:
            // 0x5A reads as 0x5A5A or 0x5A5A5A5A.
            return width == 1 ? byte : width == 2 ? byte * 0x0101u : byte * 0x01010101u;
        }
        default:
            return open_bus_read(addr, width);
    }
}

bool GbaBus::observe_write(Region region, std::uint32_t off, std::uint32_t addr,
                           std::uint32_t width, std::uint32_t value) {
    const std::uint8_t area = observer_area(region);
    std::uint32_t old = 0;
    const std::uint8_t* mem = nullptr;
    std::uint32_t size = 0;
    switch (area) {
        case 0:
            mem = ewram, size = kEwramSize;
            break;
        case 1:
            mem = iwram, size = kIwramSize;
            break;
        case 2:
            mem = palette, size = kPaletteSize;
            break;
        case 3:
            mem = vram, size = kVramSize;
            break;
        case 4:
            mem = oam, size = kOamSize;
            break;
        default:
            break;
    }
    // old stays 0 for area 5 and for an access that runs past the end of its array, even though
    // store_ram would wrap such a write. A reported 0 therefore need not be what memory held.
    if (mem && off <= size - width) old = le_bytes(mem + off, width);
    return write_observer->on_bus_write(area, off, addr, static_cast<std::uint8_t>(width), old,
                                        value);
}

void GbaBus::write_rom(std::uint32_t addr, std::uint32_t off, std::uint32_t value,
                       std::uint32_t width) {
    if (matrix.enabled && GbaMatrixMemory::is_register_address(addr)) {
        // A copy taken before the write lets the comparison below count only real changes: writing
        // the same page again leaves rom_mapping_changes alone, so holders of cached cartridge
        // data keep it.
        const std::array<std::uint32_t, 16> pages = matrix.pages;
        if (width == 2)
            matrix.write16(addr, static_cast<std::uint16_t>(value));
        else if (width == 4)
            matrix.write32(addr, value);
        else
            log_unmapped(addr, value, true, 1);
        if (matrix.pages != pages) ++rom_mapping_changes;
        return;
    }
    if (in_gpio_window(off, width) && gpio.active()) {
        // The port's registers are byte-wide: only the low byte lands.
        gpio.write(off, static_cast<std::uint8_t>(value));
        return;
    }
    if (in_eeprom_window(addr) && save.eeprom_present) {
        save.eeprom_write_bit(static_cast<std::uint16_t>(value));
        return;
    }
    log_unmapped(addr, value, true, static_cast<std::uint8_t>(width));
}

void GbaBus::write_any(std::uint32_t addr, std::uint32_t value, std::uint32_t width) {
    const Region region = classify(addr);
    const std::uint32_t off = resolve_offset(addr, region);
    // This has to run before the switch, since the observer is given the old contents and a true
    // answer must stop the store before it reaches memory or a device.
    if (write_observer && observe_write(region, off, addr, width, value)) return;
    switch (region) {
        case Region::BIOS:
            // BIOS writes vanish without being logged or added to unmapped_count.
            return;
        case Region::EWRAM:
            store_ram(ewram, kEwramSize - 1, off, value, width);
            return;
        case Region::IWRAM:
            store_ram(iwram, kIwramSize - 1, off, value, width);
            return;
        case Region::PAL:
            store_ram(palette, kPaletteSize - 1, off, value, width);
            return;
        case Region::OAM:
            store_ram(oam, kOamSize - 1, off, value, width);
            return;
        case Region::VRAM:
            // A write that does not fit entirely is dropped whole, matching the reads that give 0
            // there.
            if (off <= kVramSize - width)
                for (std::uint32_t i = 0; i < width; ++i)
                    vram[off + i] = static_cast<std::uint8_t>(value >> (8 * i));
            return;
        case Region::IO:
            if (width == 1)
                io.write8(off, static_cast<std::uint8_t>(value));
            else if (width == 2)
                io.write16(off, static_cast<std::uint16_t>(value));
            else
                io.write32(off, value);
            return;
        case Region::ROM:
            write_rom(addr, off, value, width);
            return;
        case Region::SAVE:
            if (save.sram_present)
                save.sram_write(off, static_cast<std::uint8_t>(value));
            else if (save.flash_present)
                save.flash_write(off, static_cast<std::uint8_t>(value));
            else
                log_unmapped(addr, value, true, static_cast<std::uint8_t>(width));
            return;
        default:
            log_unmapped(addr, value, true, static_cast<std::uint8_t>(width));
            return;
    }
}

std::uint8_t GbaBus::slow_read8(std::uint32_t addr) {
    return static_cast<std::uint8_t>(read_any(addr, 1));
}

template <typename T>
T GbaBus::slow_read(std::uint32_t addr) {
    return static_cast<T>(read_any(addr, sizeof(T)));
}
// The header's inline loads call slow_read, but its body is visible only here, so both widths must
// be instantiated in this file or other users would fail to link. The same holds for slow_write
// below.
template std::uint16_t GbaBus::slow_read<std::uint16_t>(std::uint32_t);
template std::uint32_t GbaBus::slow_read<std::uint32_t>(std::uint32_t);

void GbaBus::slow_write8(std::uint32_t addr, std::uint8_t v) {
    write_any(addr, v, 1);
}

template <typename T>
void GbaBus::slow_write(std::uint32_t addr, T v) {
    write_any(addr, v, sizeof(T));
}
template void GbaBus::slow_write<std::uint16_t>(std::uint32_t, std::uint16_t);
template void GbaBus::slow_write<std::uint32_t>(std::uint32_t, std::uint32_t);

void GbaBus::serialize(corvane::debug::SnapshotWriter& w) const {
    // deserialize relies on this exact order, five memory blocks first and the clock and page
    // mapper last. bios_latch, open_bus_pc and open_bus_thumb are not written to this section.
    w.bytes(ewram, sizeof ewram);
    w.bytes(iwram, sizeof iwram);
    w.bytes(palette, sizeof palette);
    w.bytes(vram, sizeof vram);
    w.bytes(oam, sizeof oam);
    w.u32(bios_last_read);
    w.boolean(bios_readable);
    w.u64(unmapped_count);
    rtc.serialize(w);
    matrix.serialize(w);
}

void GbaBus::deserialize(corvane::debug::SnapshotReader& r) {
    // The memory blocks hold any bytes; they are copied from the body only
    // once every other field of the section has been read and checked.
    constexpr std::size_t kBlocks = kEwramSize + kIwramSize + kPaletteSize + kVramSize + kOamSize;
    const std::uint8_t* blocks = r.view(kBlocks);
    const std::uint32_t new_bios_last_read = r.u32();
    const bool new_bios_readable = r.boolean();
    const std::uint64_t new_unmapped_count = r.u64();
    // The new values mean nothing until this check passes. The fixed part is 395264 bytes of
    // memory plus 4 + 1 + 8 bytes of state, 395277 in total.
    if (!blocks || !r.ok) {
        r.refuse("BUS0: body ends before its %zu bytes of memory and bus state",
                 kSnapshotMemorySize);
        return;
    }
    // Both trailing parts are optional; a part that is absent leaves its
    // device as it was.
    GbaRtc::SnapshotPart clock;
    const bool has_clock = r.remaining() != 0;
    if (has_clock && !GbaRtc::read_part(r, clock)) return;
    GbaMatrixMemory::SnapshotPart mapper;
    // The parts are told apart by position alone: the first bytes after the fixed part are the
    // clock's, so a mapper part can only follow a clock part.
    const bool has_mapper = has_clock && r.remaining() != 0;
    if (has_mapper && !GbaMatrixMemory::read_part(r, mapper)) return;

    std::uint8_t* const targets[] = {ewram, iwram, palette, vram, oam};
    const std::size_t sizes[] = {kEwramSize, kIwramSize, kPaletteSize, kVramSize, kOamSize};
    // The order of targets and sizes must match serialize. at moves on by the block just copied
    // before i advances, which puts IWRAM at 0x40000, palette at 0x48000, VRAM at 0x48400 and OAM
    // at 0x60400.
    for (std::size_t i = 0, at = 0; i < 5; at += sizes[i], ++i)
        std::memcpy(targets[i], blocks + at, sizes[i]);
    bios_last_read = new_bios_last_read;
    bios_readable = new_bios_readable;
    unmapped_count = new_unmapped_count;
    // The parts were parsed into locals earlier, so a refused snapshot returns before touching
    // memory, bus fields or either device.
    if (has_clock) rtc.apply_part(clock);
    if (has_mapper) matrix.apply_part(mapper);
}

}  // namespace gba
