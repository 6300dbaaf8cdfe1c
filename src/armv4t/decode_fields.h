// Field extraction and record set-up shared by the ARM and Thumb decoders,
// so both fill an Instr by the same rules: every unused field zero, the same
// single-transfer operation numbering, the same marks on writes to r15.
#pragma once

#include <cstdint>
#include <cstring>

#include "armv4t/instr.h"

namespace armv4t::decode_fields {

constexpr uint32_t bits(uint32_t v, unsigned hi, unsigned lo) {
    return (v >> lo) & ((1u << (hi - lo + 1)) - 1);
}
constexpr bool bit(uint32_t v, unsigned n) {
    return (v >> n) & 1u;
}

// Every field an operation does not use must read as zero; clearing the
// padding too keeps equal encodings byte-identical.
inline Instr blank(uint32_t raw, uint32_t addr, bool thumb, Cond cond) {
    Instr i;
    std::memset(&i, 0, sizeof i);
    i.pc = addr;
    i.raw = raw;
    i.thumb = thumb;
    i.cond = cond;
    return i;
}

inline void set_pc_write_by_data(Instr& i) {
    i.writes_pc = true;
    i.indirect = true;
    i.data_writes_pc = true;
}

// ldr, str, ldrb, strb stand in that order.
constexpr IrOp word_or_byte_transfer(bool load, bool byte) {
    return static_cast<IrOp>(static_cast<unsigned>(IrOp::Ldr) + (load ? 0 : 1) + (byte ? 2 : 0));
}

inline void set_branch_exchange(Instr& i, uint8_t rm) {
    i.op = IrOp::Bx;
    i.rm = rm;
    i.exchange = true;
    i.writes_pc = true;
    i.indirect = true;
    i.is_return = rm == 14;
}

}  // namespace armv4t::decode_fields
