// Fetch-and-decode in the instruction set the CPU is in: the one place that
// picks the ARM or Thumb decoder for an encoding, so every reader of guest
// code (interpreter drivers, finder, emitter, runtime fallbacks, tools)
// sees the same record for the same bytes.
#pragma once

#include <cstdint>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/thumb_decoder.h"
#include "common/byte_order.h"

namespace armv4t {

inline constexpr uint32_t instr_size(bool thumb) { return thumb ? 2u : 4u; }

// A Thumb encoding sits in the low halfword of `raw`.
inline Instr decode_word(uint32_t raw, uint32_t addr, bool thumb) {
    return thumb ? ThumbDecoder::decode(static_cast<uint16_t>(raw), addr)
                 : ArmDecoder::decode(raw, addr);
}

// Little-endian encoding bytes of a code image; the caller has checked that
// instr_size(thumb) bytes are there.
inline Instr decode_bytes(const uint8_t* p, uint32_t addr, bool thumb) {
    return decode_word(corvane::le_bytes(p, instr_size(thumb)), addr, thumb);
}

// Through anything that reads like a guest bus (read16 / read32).
template <class BusLike>
inline Instr decode_at(BusLike& bus, uint32_t addr, bool thumb) {
    return thumb ? ThumbDecoder::decode(bus.read16(addr), addr)
                 : ArmDecoder::decode(bus.read32(addr), addr);
}

}  // namespace armv4t
