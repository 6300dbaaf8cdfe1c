// The console's I/O register block (guest 0x04000000-0x040003FF): a byte
// image of the registers plus the registers that act: interrupts, keys,
// display status, halt, sound forwarding, DMA, timers and the serial port.
// The machine bus hands it every I/O access as an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gba/serial.h"

namespace armv4t {
class Bus;
}
namespace corvane::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace corvane::debug

namespace gba {

class GbaPpu;
class GbaAudio;

// Remembers which unhandled accesses were already warned about, so a guest
// hammering one bad register prints one line, and the set stays bounded.
class UnhandledIoLog {
  public:
    static constexpr int kMaxKeys = 64;
    // Prints the warning line to out unless this key was seen or the set is full.
    void report(std::uint32_t offset, std::uint32_t value, bool is_write, std::uint8_t width,
                std::uint32_t pc, std::uint64_t cycles, std::FILE* out);

  private:
    std::uint64_t keys_[kMaxKeys] = {};
    int count_ = 0;
    bool suppressed_ = false;
};

class GbaIo {
  public:
    static constexpr std::uint32_t kRegsSize = 0x400;
    // Bytes of the base IO_0 body; a trailing serial part may follow it.
    static constexpr std::size_t kSnapshotBaseSize = 1169;

    GbaIo();
    ~GbaIo();
    GbaIo(const GbaIo&) = delete;
    GbaIo& operator=(const GbaIo&) = delete;

    std::uint8_t read8(std::uint32_t offset);
    std::uint16_t read16(std::uint32_t offset);
    std::uint32_t read32(std::uint32_t offset);
    void write8(std::uint32_t offset, std::uint8_t value);
    void write16(std::uint32_t offset, std::uint16_t value);
    void write32(std::uint32_t offset, std::uint32_t value);

    void request_irq(std::uint16_t mask) { set_reg16(0x202, reg16(0x202) | mask); }
    bool irq_pending() const { return (reg16(0x208) & 1) && (reg16(0x200) & reg16(0x202)); }
    std::uint16_t ie() const { return reg16(0x200); }
    std::uint16_t if_reg() const { return reg16(0x202); }
    std::uint16_t ime() const { return reg16(0x208) & 1; }
    std::uint16_t dispstat() const { return reg16(0x004); }

    void set_keyinput(std::uint16_t state);
    void set_synthesized_keyinput(std::uint16_t state);

    std::uint64_t cosim_hash() const;
    int cosim_dump(char* buf, int size) const;

    // DMA
    void run_immediate_dma(int channel);
    void run_timed_dma(int mode);
    void run_sound_fifo_dma(int channel);
    std::uint32_t dma_transfer_cost(std::uint32_t src, std::uint32_t dst, bool words,
                                    std::uint32_t count) const;

    // Timers and serial port
    void tick_timers(std::uint32_t cycles);
    std::uint32_t cycles_until_next_timer_event() const;
    void tick_sio(std::uint32_t cycles);
    std::uint32_t cycles_until_next_sio_event() const;
    void set_serial_device(GbaSerialDevice* device);

    // Section IO_0
    void serialize(corvane::debug::SnapshotWriter& w) const;
    void deserialize(corvane::debug::SnapshotReader& r);

    void warn_unhandled(std::uint32_t offset, std::uint32_t value, bool is_write,
                        std::uint8_t width);

    std::uint16_t reg16(std::uint32_t offset) const {
        return static_cast<std::uint16_t>(regs[offset] | (regs[offset + 1] << 8));
    }
    void set_reg16(std::uint32_t offset, std::uint16_t v) {
        regs[offset] = static_cast<std::uint8_t>(v);
        regs[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::uint32_t reg32(std::uint32_t offset) const {
        return reg16(offset) | (static_cast<std::uint32_t>(reg16(offset + 2)) << 16);
    }

    GbaSerialDevice* serial_device = nullptr;
    GbaPpu* ppu = nullptr;
    armv4t::Bus* dma_bus = nullptr;
    GbaAudio* audio = nullptr;
    std::uint8_t regs[kRegsSize] = {};
    bool halted = false;
    std::uint16_t host_keys = 0;
    std::uint16_t synth_keys = 0;
    std::uint64_t io_unhandled = 0;
    std::uint64_t dma_runs[4] = {};
    std::uint64_t dma_units[4] = {};
    std::uint16_t timer_reload[4] = {};
    std::uint16_t timer_counter[4] = {};
    std::uint16_t timer_control[4] = {};
    std::uint32_t timer_acc[4] = {};
    std::uint32_t dma_src[4] = {};
    std::uint32_t dma_dst[4] = {};
    bool sio_active = false;
    std::uint32_t sio_remaining = 0;
    std::uint32_t dma_stall_cycles = 0;

  private:
    friend class GbaSerialDevice;

    void start_dma(int channel, std::uint16_t value);
    void write_timer16(std::uint32_t offset, std::uint16_t value);
    void write_siocnt(std::uint16_t value);
    void timer_fifo_step(int timer);
    std::uint16_t computed_dispstat() const;
    std::uint16_t read16_rules(std::uint32_t offset);
    void note_affine_write(std::uint32_t offset);
    // Detach without notice: the device is being destroyed.
    void drop_serial_device();
};

}  // namespace gba
