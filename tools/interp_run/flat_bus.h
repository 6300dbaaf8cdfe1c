// A plain guest memory bus for running cartridges on the reference
// interpreter without the machine's devices: BIOS, EWRAM, IWRAM, palette,
// VRAM and OAM as memory with their mirrors, the I/O block as 1 KiB of plain
// storage (no device reacts to it), and the cartridge ROM with its three
// wait-state mirrors. BIOS and ROM ignore writes; unmapped reads give 0.
#pragma once

#include <cstdint>
#include <vector>

#include "armv4t/bus.h"

namespace corvane {

class FlatBus final : public armv4t::Bus {
  public:
    static constexpr uint32_t kBiosSize = 16 * 1024;
    static constexpr uint32_t kEwramSize = 256 * 1024;
    static constexpr uint32_t kIwramSize = 32 * 1024;
    static constexpr uint32_t kIoSize = 1024;
    static constexpr uint32_t kPaletteSize = 1024;
    static constexpr uint32_t kVramSize = 96 * 1024;
    static constexpr uint32_t kOamSize = 1024;
    static constexpr uint32_t kRomMaxSize = 32 * 1024 * 1024;

    FlatBus();

    // `bios` must be at most kBiosSize bytes and `rom` at most kRomMaxSize;
    // the loaders check sizes before this is called.
    void set_bios(const std::vector<uint8_t>& bios);
    void set_rom(std::vector<uint8_t> rom);

    uint8_t read8(uint32_t addr) override;
    uint16_t read16(uint32_t addr) override;
    uint32_t read32(uint32_t addr) override;
    void write8(uint32_t addr, uint8_t value) override;
    void write16(uint32_t addr, uint16_t value) override;
    void write32(uint32_t addr, uint32_t value) override;

  private:
    // Host pointer to `width` bytes at a guest address, or null when the
    // address is unmapped (or read-only and `write` is set).
    uint8_t* map(uint32_t addr, uint32_t width, bool write);

    std::vector<uint8_t> bios_;
    std::vector<uint8_t> ewram_;
    std::vector<uint8_t> iwram_;
    std::vector<uint8_t> io_;
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> vram_;
    std::vector<uint8_t> oam_;
    std::vector<uint8_t> rom_;
};

}  // namespace corvane
