// The machine bus: owner of all guest memory and every device, and the one
// place every guest load and store ends up (translated code, the reference
// interpreter, DMA, debug reads). RAM, VRAM and ROM accesses are inline and
// non-virtual; everything else leaves the fast path for bus.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "gba/audio/gba_audio.h"
#include "gba/gpio.h"
#include "gba/gyro.h"
#include "gba/io.h"
#include "gba/memory_bus.h"
#include "gba/page_mapper.h"
#include "gba/region.h"
#include "gba/rtc.h"
#include "gba/save.h"
#include "gba/solar_sensor.h"

namespace corvane::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace corvane::debug

namespace gba {

class GbaBios;

// Optional tap on bus traffic for tools. on_bus_write returning true drops
// the write. Area codes: EWRAM 0, IWRAM 1, palette 2, VRAM 3, OAM 4, other 5.
class BusWriteObserver {
  public:
    virtual ~BusWriteObserver() = default;
    virtual bool on_bus_write(std::uint8_t area, std::uint32_t offset, std::uint32_t address,
                              std::uint8_t width, std::uint32_t old_value,
                              std::uint32_t new_value) = 0;
    virtual void on_bus_read(std::uint32_t address) { (void)address; }
};

// Hooks on 16- and 32-bit cartridge reads: given the address and the value
// read, a nonzero answer replaces the value with *result.
using RomReadOverride = int (*)(std::uint32_t address, std::uint32_t value, std::uint32_t* result);
extern RomReadOverride g_rom_read16_override;
extern RomReadOverride g_rom_read32_override;

namespace bus_detail {

// Fixed wait-state table by the low nibble of the top byte: [n][wide][seq].
struct WaitRow {
    std::uint8_t narrow_n, narrow_s, wide_n, wide_s;
};
inline constexpr WaitRow kWait[16] = {
    {1, 1, 1, 1}, {1, 1, 1, 1}, {3, 3, 6, 6}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 2, 2},
    {1, 1, 2, 2}, {1, 1, 1, 1}, {5, 3, 8, 6}, {5, 3, 8, 6}, {5, 3, 8, 6}, {5, 3, 8, 6},
    {5, 3, 8, 6}, {5, 3, 8, 6}, {5, 5, 5, 5}, {1, 1, 1, 1},
};

// Little-endian load/store inside a mirrored array of mask + 1 bytes. An
// access that would run past the end wraps to the start, as the next guest
// address does, so it never leaves the array.
template <typename T>
inline T ram_load(const std::uint8_t* mem, std::uint32_t mask, std::uint32_t off) {
    if (off <= mask + 1 - sizeof(T)) {
        T v;
        std::memcpy(&v, mem + off, sizeof(T));
        return v;
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v |= std::uint32_t{mem[(off + i) & mask]} << (8 * i);
    return static_cast<T>(v);
}

template <typename T>
inline void ram_store(std::uint8_t* mem, std::uint32_t mask, std::uint32_t off, T value) {
    if (off <= mask + 1 - sizeof(T)) {
        std::memcpy(mem + off, &value, sizeof(T));
        return;
    }
    for (unsigned i = 0; i < sizeof(T); ++i)
        mem[(off + i) & mask] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

}  // namespace bus_detail

class GbaBus : public MemoryBus {
  public:
    static constexpr std::uint32_t kEwramSize = 0x40000;
    static constexpr std::uint32_t kIwramSize = 0x8000;
    static constexpr std::uint32_t kPaletteSize = 0x400;
    static constexpr std::uint32_t kVramSize = 0x18000;
    static constexpr std::uint32_t kOamSize = 0x400;
    // Bytes of BUS0 before the clock's and the page mapper's parts.
    static constexpr std::size_t kSnapshotMemorySize =
        kEwramSize + kIwramSize + kPaletteSize + kVramSize + kOamSize + 4 + 1 + 8;

    GbaBus();
    ~GbaBus() override;
    GbaBus(const GbaBus&) = delete;
    GbaBus& operator=(const GbaBus&) = delete;

    // armv4t::Bus. Final, so calls through a GbaBus pointer bind statically.
    std::uint8_t read8(std::uint32_t addr) final { return load8(addr); }
    std::uint16_t read16(std::uint32_t addr) final { return load16(addr); }
    std::uint32_t read32(std::uint32_t addr) final { return load32(addr); }
    void write8(std::uint32_t addr, std::uint8_t v) final { store8(addr, v); }
    void write16(std::uint32_t addr, std::uint16_t v) final { store16(addr, v); }
    void write32(std::uint32_t addr, std::uint32_t v) final { store32(addr, v); }
    std::uint32_t access_cycles(std::uint32_t addr, std::uint8_t width,
                                bool sequential) const final {
        const bus_detail::WaitRow& r = bus_detail::kWait[(addr >> 24) & 0xF];
        if (width == 4) return sequential ? r.wide_s : r.wide_n;
        return sequential ? r.narrow_s : r.narrow_n;
    }

    void log_unmapped(std::uint32_t addr, std::uint32_t value, bool is_write,
                      std::uint8_t width) override;

    std::uint32_t prefetch_word(std::uint32_t pc, bool thumb) const;

    // Section BUS0.
    void serialize(corvane::debug::SnapshotWriter& w) const;
    void deserialize(corvane::debug::SnapshotReader& r);

    // Non-virtual access paths for the runtime's entry points. Their cases
    // come from the same region table as the full rules in bus.cpp; they
    // answer only the plain cases inline.
    std::uint8_t load8(std::uint32_t addr) {
        switch (addr >> 24) {
            case first_top_byte(Region::EWRAM):
                return ewram[resolve_offset(addr, Region::EWRAM)];
            case first_top_byte(Region::IWRAM):
                return iwram[resolve_offset(addr, Region::IWRAM)];
            case first_top_byte(Region::PAL):
                return palette[resolve_offset(addr, Region::PAL)];
            case first_top_byte(Region::VRAM): {
                const std::uint32_t off = resolve_offset(addr, Region::VRAM);
                return off < kVramSize ? vram[off] : 0;
            }
            case first_top_byte(Region::OAM):
                return oam[resolve_offset(addr, Region::OAM)];
            case first_top_byte(Region::IO):
                if (!write_observer) return io.read8(resolve_offset(addr, Region::IO));
                return slow_read8(addr);
            case first_top_byte(Region::ROM) ... kEepromTopByte - 1: {
                // Same shortcut as the wider reads; bytes have no read hook.
                const std::uint32_t off = resolve_offset(addr, Region::ROM);
                if (!matrix.enabled && off < rom_size && !in_gpio_window(off, 1))
                    return rom[off];
                return slow_read8(addr);
            }
            default:
                return slow_read8(addr);
        }
    }
    std::uint16_t load16(std::uint32_t addr) { return load<std::uint16_t>(addr); }
    std::uint32_t load32(std::uint32_t addr) { return load<std::uint32_t>(addr); }

    void store8(std::uint32_t addr, std::uint8_t v) {
        if (!write_observer) {
            switch (addr >> 24) {
                case first_top_byte(Region::EWRAM):
                    ewram[resolve_offset(addr, Region::EWRAM)] = v;
                    return;
                case first_top_byte(Region::IWRAM):
                    iwram[resolve_offset(addr, Region::IWRAM)] = v;
                    return;
                case first_top_byte(Region::PAL):
                    palette[resolve_offset(addr, Region::PAL)] = v;
                    return;
                case first_top_byte(Region::VRAM): {
                    const std::uint32_t off = resolve_offset(addr, Region::VRAM);
                    if (off < kVramSize) vram[off] = v;
                    return;
                }
                case first_top_byte(Region::OAM):
                    oam[resolve_offset(addr, Region::OAM)] = v;
                    return;
                case first_top_byte(Region::IO):
                    io.write8(resolve_offset(addr, Region::IO), v);
                    return;
                default:
                    break;
            }
        }
        slow_write8(addr, v);
    }
    void store16(std::uint32_t addr, std::uint16_t v) { store<std::uint16_t>(addr, v); }
    void store32(std::uint32_t addr, std::uint32_t v) { store<std::uint32_t>(addr, v); }

    GbaBios* bios = nullptr;
    const std::uint8_t* rom = nullptr;
    std::uint64_t rom_size = 0;
    bool bios_readable = true;
    bool audio_shadow = false;
    std::uint32_t bios_latch = 0;
    std::uint32_t open_bus_pc = 0;
    bool open_bus_thumb = false;
    std::uint8_t ewram[kEwramSize];
    std::uint8_t iwram[kIwramSize];
    std::uint8_t palette[kPaletteSize];
    std::uint8_t vram[kVramSize];
    std::uint8_t oam[kOamSize];
    GbaIo io;
    GbaAudio audio;
    GbaSave save;
    GbaMatrixMemory matrix;
    GbaRtc rtc;
    GbaGyro gyro;
    GpioPort gpio;
    GbaSolarSensor solar;
    std::uint32_t bios_last_read = 0;
    std::uint64_t unmapped_count = 0;
    // Moves whenever a cartridge write changes what ROM addresses read (the
    // page mapper's pages). Cartridge writes are frequent (a game polls the
    // clock through the GPIO port), mapping changes rare: whoever keeps
    // copies or pointers of cartridge reads compares this instead of
    // starting over after every write.
    std::uint64_t rom_mapping_changes = 0;
    BusWriteObserver* write_observer = nullptr;

  private:
    template <typename T>
    T load(std::uint32_t addr) {
        constexpr std::uint32_t w = sizeof(T);
        switch (addr >> 24) {
            case first_top_byte(Region::EWRAM):
                return bus_detail::ram_load<T>(ewram, kEwramSize - 1,
                                               resolve_offset(addr, Region::EWRAM));
            case first_top_byte(Region::IWRAM):
                return bus_detail::ram_load<T>(iwram, kIwramSize - 1,
                                               resolve_offset(addr, Region::IWRAM));
            case first_top_byte(Region::PAL):
                return bus_detail::ram_load<T>(palette, kPaletteSize - 1,
                                               resolve_offset(addr, Region::PAL));
            case first_top_byte(Region::VRAM): {
                const std::uint32_t off = resolve_offset(addr, Region::VRAM);
                if (off > kVramSize - w) return 0;
                T v;
                std::memcpy(&v, vram + off, w);
                return v;
            }
            case first_top_byte(Region::OAM):
                return bus_detail::ram_load<T>(oam, kOamSize - 1, resolve_offset(addr, Region::OAM));
            case first_top_byte(Region::IO):
                if (write_observer) return slow_read<T>(addr);
                if constexpr (sizeof(T) == 2)
                    return io.read16(resolve_offset(addr, Region::IO));
                else
                    return io.read32(resolve_offset(addr, Region::IO));
            case first_top_byte(Region::ROM) ... kEepromTopByte - 1: {
                // Plain cartridge data: below the EEPROM window, outside the
                // GPIO window, no page mapping, no read hook. Everything else
                // takes the full rule chain.
                const std::uint32_t off = resolve_offset(addr, Region::ROM);
                if (!matrix.enabled && off + w <= rom_size && !in_gpio_window(off, w) &&
                    !rom_hook<T>()) {
                    T v;
                    std::memcpy(&v, rom + off, w);
                    return v;
                }
                return slow_read<T>(addr);
            }
            default:
                return slow_read<T>(addr);
        }
    }

    template <typename T>
    void store(std::uint32_t addr, T v) {
        if (!write_observer) {
            switch (addr >> 24) {
                case first_top_byte(Region::EWRAM):
                    bus_detail::ram_store<T>(ewram, kEwramSize - 1,
                                             resolve_offset(addr, Region::EWRAM), v);
                    return;
                case first_top_byte(Region::IWRAM):
                    bus_detail::ram_store<T>(iwram, kIwramSize - 1,
                                             resolve_offset(addr, Region::IWRAM), v);
                    return;
                case first_top_byte(Region::PAL):
                    bus_detail::ram_store<T>(palette, kPaletteSize - 1,
                                             resolve_offset(addr, Region::PAL), v);
                    return;
                case first_top_byte(Region::VRAM): {
                    const std::uint32_t off = resolve_offset(addr, Region::VRAM);
                    if (off <= kVramSize - sizeof(T)) std::memcpy(vram + off, &v, sizeof(T));
                    return;
                }
                case first_top_byte(Region::OAM):
                    bus_detail::ram_store<T>(oam, kOamSize - 1, resolve_offset(addr, Region::OAM),
                                             v);
                    return;
                case first_top_byte(Region::IO):
                    if constexpr (sizeof(T) == 2)
                        io.write16(resolve_offset(addr, Region::IO), v);
                    else
                        io.write32(resolve_offset(addr, Region::IO), v);
                    return;
                default:
                    break;
            }
        }
        slow_write<T>(addr, v);
    }

    template <typename T>
    static bool rom_hook() {
        if constexpr (sizeof(T) == 2)
            return g_rom_read16_override != nullptr;
        else
            return g_rom_read32_override != nullptr;
    }

    std::uint8_t slow_read8(std::uint32_t addr);
    template <typename T>
    T slow_read(std::uint32_t addr);
    void slow_write8(std::uint32_t addr, std::uint8_t v);
    template <typename T>
    void slow_write(std::uint32_t addr, T v);

    // The full read/write rules for any width (1, 2 or 4 bytes).
    std::uint32_t read_any(std::uint32_t addr, std::uint32_t width);
    void write_any(std::uint32_t addr, std::uint32_t value, std::uint32_t width);
    std::uint32_t read_rom(std::uint32_t addr, std::uint32_t off, std::uint32_t width);
    void write_rom(std::uint32_t addr, std::uint32_t off, std::uint32_t value, std::uint32_t width);
    std::uint32_t open_bus_read(std::uint32_t addr, std::uint32_t width);
    bool observe_write(Region region, std::uint32_t off, std::uint32_t addr, std::uint32_t width,
                       std::uint32_t value);
};

// The inline paths switch on the top byte with one case per region: each of
// these regions must be one top byte wide. They mask with the region table's
// offsets and bound with the array sizes: the two must describe the same
// storage.
static_assert(first_top_byte(Region::EWRAM) == last_top_byte(Region::EWRAM) &&
              first_top_byte(Region::IWRAM) == last_top_byte(Region::IWRAM) &&
              first_top_byte(Region::IO) == last_top_byte(Region::IO) &&
              first_top_byte(Region::PAL) == last_top_byte(Region::PAL) &&
              first_top_byte(Region::VRAM) == last_top_byte(Region::VRAM) &&
              first_top_byte(Region::OAM) == last_top_byte(Region::OAM));
static_assert(resolve_offset(0x02FFFFFFu, Region::EWRAM) == GbaBus::kEwramSize - 1);
static_assert(resolve_offset(0x03FFFFFFu, Region::IWRAM) == GbaBus::kIwramSize - 1);
static_assert(resolve_offset(0x05FFFFFFu, Region::PAL) == GbaBus::kPaletteSize - 1);
static_assert(resolve_offset(0x07FFFFFFu, Region::OAM) == GbaBus::kOamSize - 1);

}  // namespace gba
