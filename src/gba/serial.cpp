// The serial port: routing to an attached link device, or the built-in
// transfer that completes as if no partner were connected.
#include "gba/serial.h"

#include <stdexcept>

#include "gba/io.h"

namespace gba {

GbaSerialDevice::~GbaSerialDevice() {
    if (owner) owner->drop_serial_device();
}

void GbaSerialDevice::request_irq() {
    if (owner) owner->request_irq(0x0080);
}

void GbaIo::drop_serial_device() {
    // Both directions of the link are cleared together, and an unfinished built-in transfer is
    // dropped without its interrupt. The device gets no connection_changed call here.
    if (serial_device) serial_device->owner = nullptr;
    serial_device = nullptr;
    sio_active = false;
    sio_remaining = 0;
}

void GbaIo::set_serial_device(GbaSerialDevice* device) {
    if (device == serial_device) return;
    if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
    if (GbaSerialDevice* old = serial_device) {
        // Both pointers are cleared before the old device is told, so its callback already sees
        // itself detached.
        serial_device = nullptr;
        old->owner = nullptr;
        old->connection_changed();
    }
    sio_active = false;
    sio_remaining = 0;
    if (device) {
        serial_device = device;
        device->owner = this;
        device->connection_changed();
    }
}

void GbaIo::write_siocnt(std::uint16_t value) {
    const std::uint16_t old = reg16(0x128);
    set_reg16(0x128, value);
    // A built-in transfer starts only when bit 7 goes from 0 to 1 with bit 0 set. For example,
    // 0x1083 selects entry 3 of kSioCycles, 256 cycles.
    if ((old & 0x80) || !(value & 0x80) || !(value & 0x01) || sio_active) return;
    sio_active = true;
    sio_remaining = sio_transfer_cycles(value);
}

void GbaIo::tick_sio(std::uint32_t cycles) {
    if (serial_device) {
        serial_device->tick(cycles);
        return;
    }
    if (!sio_active) return;
    if (cycles < sio_remaining) {
        sio_remaining -= cycles;
        return;
    }
    sio_active = false;
    sio_remaining = 0;
    // Nobody answered: the line floats high.
    for (std::uint32_t o = 0x120; o <= 0x123; ++o) regs[o] = 0xFF;
    // Clearing bit 7 marks the transfer as finished and lets the next write that sets it count as
    // a new start.
    const std::uint16_t siocnt = reg16(0x128) & ~0x80u;
    set_reg16(0x128, siocnt);
    if (siocnt & 0x4000) request_irq(0x0080);
}

std::uint32_t GbaIo::cycles_until_next_sio_event() const {
    if (serial_device) return serial_device->cycles_until_next_event();
    if (!sio_active) return 0xFFFFFFFFu;
    // An active transfer reports at least 1, so the caller is never told to advance by zero
    // cycles.
    return sio_remaining == 0 ? 1 : sio_remaining;
}

}  // namespace gba
