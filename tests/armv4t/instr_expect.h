// Field-by-field comparison of decoded instruction records for the decoder
// tests, naming every field that differs so a failing table row says what
// went wrong rather than just "not equal".
#pragma once

#include <cstring>
#include <sstream>
#include <string>

#include "armv4t/instr.h"

namespace armv4t::testing {

// A record as the decoders start it: all zero, then the always-filled fields.
inline Instr blank_instr(uint32_t raw, uint32_t pc, bool thumb, Cond cond) {
    Instr i;
    std::memset(&i, 0, sizeof i);
    i.raw = raw;
    i.pc = pc;
    i.thumb = thumb;
    i.cond = cond;
    return i;
}

// Empty when equal; otherwise one "field: got X, want Y" line per difference.
inline std::string instr_diff(const Instr& got, const Instr& want) {
    std::ostringstream out;
    auto cmp = [&out](const char* name, uint64_t g, uint64_t w) {
        if (g != w) out << name << ": got 0x" << std::hex << g << ", want 0x" << w << "\n";
    };
// clang-format off
#define CMP(f) cmp(#f, static_cast<uint64_t>(got.f), static_cast<uint64_t>(want.f))
    CMP(pc); CMP(thumb); CMP(raw); CMP(cond); CMP(op); CMP(set_flags);
    CMP(rd); CMP(rn); CMP(rs); CMP(rm);
    CMP(op2.is_reg); CMP(op2.imm); CMP(op2.imm_carry); CMP(op2.rm); CMP(op2.shift);
    CMP(op2.shift_by_reg); CMP(op2.shift_amount);
    CMP(mem.base); CMP(mem.pre_index); CMP(mem.up); CMP(mem.writeback); CMP(mem.byte);
    CMP(mem.reg_offset); CMP(mem.offset); CMP(mem.rm); CMP(mem.shift); CMP(mem.shift_amount);
    CMP(block.base); CMP(block.pre_index); CMP(block.up); CMP(block.user_bank);
    CMP(block.writeback); CMP(block.load); CMP(block.reg_list);
    CMP(target); CMP(link); CMP(exchange); CMP(imm); CMP(psr_fields); CMP(spsr);
    CMP(writes_pc); CMP(is_call); CMP(is_return); CMP(indirect); CMP(data_writes_pc);
    CMP(undefined);
#undef CMP
    // clang-format on
    return out.str();
}

// Shifter operands as the decoders fill them.
inline Op2 reg_op2(uint8_t rm, ShiftType shift = ShiftType::Lsl, uint8_t amount = 0,
                   bool by_reg = false) {
    Op2 o{};
    o.is_reg = true;
    o.rm = rm;
    o.shift = shift;
    o.shift_amount = amount;
    o.shift_by_reg = by_reg;
    return o;
}

inline Op2 imm_op2(uint32_t imm, uint32_t carry = kImmCarryUnchanged) {
    Op2 o{};
    o.imm = imm;
    o.imm_carry = carry;
    return o;
}

// Sets the three flags every data-side write of r15 carries.
inline void data_pc_write(Instr& i) {
    i.writes_pc = true;
    i.indirect = true;
    i.data_writes_pc = true;
}

}  // namespace armv4t::testing
