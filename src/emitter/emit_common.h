// The vocabulary every piece of emitted C shares: how constants, registers,
// the program counter and per-instruction temporaries are written, and the
// value of a shift by a constant amount. Emitters append whole lines
// (indent + text + newline) to the output stream they are given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "armv4t/instr.h"
#include "common/string_format.h"

namespace armv4t {

// Constants as "0x%08Xu" (hex_const) or "0x%x" (hex_short); "%08X" (hex8)
// is the suffix of temporaries and labels.
using corvane::hex8;
using corvane::hex_const;
using corvane::hex_short;

// A temporary of the instruction: stem + "_%08X" of its address.
std::string temp_name(std::string_view stem, const Instr& ins);

// "_cyc_%08X": the instruction's cycle accumulator.
std::string cyc_var_for(const Instr& ins);

// The guest register itself: g_cpu.R[n].
std::string reg_expr(uint8_t reg);

// An operand register as the executing instruction sees it: g_cpu.R[n], or
// for r15 the pipeline value (address + 8 ARM, + 4 Thumb) as a constant.
std::string read_reg_expr(uint8_t reg, const Instr& ins);

// The test that holds outside User and System mode.
inline constexpr std::string_view kPrivilegedTest =
    "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

// Appends indent + text + "\n".
void emit_line(std::ostream& out, std::string_view indent, std::string_view text);

// One statement assigning `src` shifted by an amount known now to `dst`
// (LSR/ASR #0 shift by 32, ROR #0 is RRX). No carry: callers that need one
// derive it themselves.
std::string shift_value_stmt(const std::string& dst, const std::string& src, ShiftType kind,
                             uint32_t amount);

// The store trace line for a write of `value` (already masked) at `addr`.
std::string trace_store_line(const Instr& ins, const std::string& addr, const std::string& value,
                             uint32_t width);

}  // namespace armv4t
