// The link port's seam: an abstract device that, once attached to an I/O
// block, answers the serial registers and advances with guest time. With no
// device attached the I/O block completes internal-clock transfers itself as
// if nothing were plugged in.
#pragma once

#include <cstdint>

namespace gba {

class GbaIo;

// Cycles of one built-in transfer, indexed by (32-bit mode) * 2 + (2 MHz).
inline constexpr std::uint32_t kSioCycles[4] = {512, 64, 2048, 256};

inline constexpr std::uint32_t sio_transfer_cycles(std::uint16_t siocnt) {
    return kSioCycles[((siocnt >> 12) & 1) * 2 + ((siocnt >> 1) & 1)];
}

// Serial register offsets that an attached device answers instead of the
// register image: the data registers, SIOCNT, SIODATA8 and RCNT.
inline constexpr bool is_serial_device_offset(std::uint32_t offset) {
    return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
}

class GbaSerialDevice {
  public:
    GbaSerialDevice() = default;
    GbaSerialDevice(const GbaSerialDevice&) = delete;
    GbaSerialDevice& operator=(const GbaSerialDevice&) = delete;
    // Detaches from its I/O block (without connection_changed: the object is
    // already half gone).
    virtual ~GbaSerialDevice() = 0;

    virtual std::uint16_t read16(std::uint32_t offset) = 0;
    // mask selects the bits written: 0xFFFF, or 0x00FF / 0xFF00 for the byte
    // of an 8-bit write, with the value already shifted into place.
    virtual void write16(std::uint32_t offset, std::uint16_t value, std::uint16_t mask) = 0;
    virtual void tick(std::uint32_t cycles) = 0;
    virtual std::uint32_t cycles_until_next_event() const = 0;
    virtual void connection_changed() {}

    // Raises the serial interrupt of the owning block; nothing when detached.
    void request_irq();

    GbaIo* owner = nullptr;
};

}  // namespace gba
