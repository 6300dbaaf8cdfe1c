/*
 * Builds the small pieces of C text that the instruction emitters paste together: names made
 * unique by instruction address, register operands, constant shifts and trace lines. Everything
 * returns a string except emit_line, which writes to the stream.
 */
#include "emitter/emit_common.h"

#include <ostream>

namespace armv4t {

std::string temp_name(std::string_view stem, const Instr& ins) {
    std::string s(stem);
    s += '_';
    s += hex8(ins.pc);
    return s;
}

std::string cyc_var_for(const Instr& ins) {
    return temp_name("_cyc", ins);
}

std::string reg_expr(uint8_t reg) {
    return "g_cpu.R[" + std::to_string(reg) + "]";
}

std::string read_reg_expr(uint8_t reg, const Instr& ins) {
    // Folding r15 into a constant makes the operand independent of what g_cpu.R[15] holds when the
    // emitted line runs.
    if (reg == 15) return hex_const(ins.pc + (ins.thumb ? 4u : 8u));
    return reg_expr(reg);
}

void emit_line(std::ostream& out, std::string_view indent, std::string_view text) {
    out << indent << text << '\n';
}

std::string shift_value_stmt(const std::string& dst, const std::string& src, ShiftType kind,
                             uint32_t k) {
    // `src` is pasted unparenthesised and sometimes twice, so pass a plain uint32_t name. ROR by 8
    // gives (src >> 8) | (src << 24). Amount 0 is handled apart because C leaves a 32-bit shift by
    // 32 undefined.
    const std::string ks = std::to_string(k);
    const std::string inv = std::to_string(32 - k);
    switch (kind) {
        case ShiftType::Lsl:
            if (k == 0) return dst + " = " + src + ";";
            return dst + " = " + src + " << " + ks + ";";
        case ShiftType::Lsr:
            if (k == 0) return dst + " = 0u;";
            return dst + " = " + src + " >> " + ks + ";";
        case ShiftType::Asr:
            if (k == 0) return dst + " = (" + src + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;";
            return dst + " = (uint32_t)((int32_t)" + src + " >> " + ks + ");";
        case ShiftType::Ror:
            if (k != 0) {
                return dst + " = (" + src + " >> " + ks + ") | (" + src + " << " + inv + ");";
            }
            break;
        case ShiftType::Rrx:
            break;
    }
    return dst + " = (" + src + " >> 1) | (cpsr_c() << 31);";
}

std::string trace_store_line(const Instr& ins, const std::string& addr, const std::string& value,
                             uint32_t width) {
    // The value text is evaluated here only while tracing and again in the write itself, so it
    // must have no side effects.
    return "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " +
           hex_const(ins.pc) + ", " + addr + ", " + value + ", " + std::to_string(width) + "u);";
}

}  // namespace armv4t
