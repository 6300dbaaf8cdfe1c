/*
 * Writes the C for one single load or store. It first copies the base and offset into temporaries
 * and derives both the access address and the moved base from them, then charges the access
 * cycles. Loads go through a value temporary so that write-back can happen before the destination
 * is set; stores trace, write memory and only then move the base. A load into r15 ends the emitted
 * function with a dispatch.
 */
#include <string>

#include "emitter/emit_common.h"
#include "emitter/emit_families.h"

namespace armv4t {

bool emit_memory(std::ostream& out, const Instr& ins, std::string_view indent) {
    const MemOperand& m = ins.mem;
    const std::string base = temp_name("_base", ins);
    const std::string off = temp_name("_off", ins);
    const std::string ea = temp_name("_ea", ins);
    const std::string post = temp_name("_post", ins);
    const std::string cyc = cyc_var_for(ins);

    // Thumb pc-relative loads see pc word-aligned.
    emit_line(out, indent,
              "uint32_t " + base + " = " + read_reg_expr(m.base, ins) +
                  (ins.thumb && m.base == 15 ? " & ~3u;" : ";"));
    emit_line(out, indent, "uint32_t " + off + ";");
    if (m.reg_offset) {
        const std::string morm = temp_name("_morm", ins);
        emit_line(out, indent, "uint32_t " + morm + " = " + read_reg_expr(m.rm, ins) + ";");
        // The offset shift leaves the flags alone, so only the value is needed; an RRX offset
        // still reads the carry flag.
        emit_line(out, indent, shift_value_stmt(off, morm, m.shift, m.shift_amount));
    } else {
        emit_line(out, indent, off + " = " + hex_const(m.offset) + ";");
    }
    const char* sign = m.up ? " + " : " - ";
    emit_line(out, indent,
              "uint32_t " + ea + " = " + (m.pre_index ? base + sign + off : base) + ";");
    // Post-indexing accesses the plain base and then moves it. With base 0x100 and offset 4 going
    // up, ea is 0x100 and post is 0x104; pre-indexing makes both 0x104.
    emit_line(out, indent, "uint32_t " + post + " = " + base + sign + off + ";");

    const IrOp op = ins.op;
    uint32_t width = 4;
    if (op == IrOp::Ldrb || op == IrOp::Strb || op == IrOp::Ldrsb) width = 1;
    if (op == IrOp::Ldrh || op == IrOp::Strh || op == IrOp::Ldrsh) width = 2;
    emit_line(out, indent,
              cyc + " += runtime_mem_cycles(" + ea + ", " + std::to_string(width) + "u, 0u);");
    // By now the address and cycle lines are written, and they stay in the stream on a false
    // return.
    if (!is_single_transfer(op)) return false;

    // Post-indexed forms write the base back even when the writeback bit is clear.
    const bool writes_back = m.writeback || !m.pre_index;
    const std::string moved = m.pre_index ? ea : post;

    if (is_single_load(op)) {
        const std::string v = temp_name("_v", ins);
        emit_line(out, indent, "uint32_t " + v + ";");
        switch (op) {
            case IrOp::Ldr:
                // A misaligned word load reads the aligned word and rotates the addressed byte to
                // the bottom. At offset 1, 0x44332211 becomes 0x11443322. The zero case is split
                // off to avoid a C shift by 32.
                emit_line(out, indent,
                          "{ uint32_t _w = bus_read_u32(" + ea + " & ~3u); uint32_t _rot = (" + ea +
                              " & 3u) * 8u; " + v +
                              " = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }");
                break;
            case IrOp::Ldrb:
                emit_line(out, indent, v + " = bus_read_u8(" + ea + ");");
                break;
            case IrOp::Ldrh:
                // An odd address reads the aligned halfword and rotates it by 8 across 32 bits:
                // 0x1234 becomes 0x34000012.
                emit_line(out, indent,
                          "{ uint32_t _h = bus_read_u16(" + ea + " & ~1u); if (" + ea + " & 1u) " +
                              v + " = ((_h >> 8) | (_h << 24)); else " + v + " = _h; }");
                break;
            case IrOp::Ldrsb:
                emit_line(out, indent,
                          v + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + ea + ");");
                break;
            default:
                // At an odd address LDRSH acts as a signed byte load, so 0x80 there gives
                // 0xFFFFFF80.
                emit_line(out, indent,
                          "if (" + ea + " & 1u) " + v +
                              " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + ea + ");");
                emit_line(out, indent,
                          "else " + v + " = (uint32_t)(int32_t)(int16_t)bus_read_u16(" + ea + ");");
                break;
        }
        // When the base is also the loaded register the loaded value wins.
        if (writes_back) {
            // Both numbers are constants in the emitted C, so the test is settled before the
            // program runs.
            emit_line(out, indent,
                      "if (" + std::to_string(m.base) + "u != " + std::to_string(ins.rd) + "u) " +
                          reg_expr(m.base) + " = " + moved + ";");
        }
        if (ins.rd != 15) {
            emit_line(out, indent, reg_expr(ins.rd) + " = " + v + ";");
            return true;
        }
        // A loaded pc keeps the instruction set; ARM drops bits 1-0.
        const std::string target = v + (ins.thumb ? " & ~1u" : " & ~3u");
        emit_line(out, indent, "g_cpu.R[15] = " + target + ";");
        emit_line(out, indent, "runtime_tick(" + cyc + ");");
        emit_line(out, indent, "runtime_dispatch(" + target + ");");
        emit_line(out, indent, "return;");
        return true;
    }

    // A stored r15 reads as the instruction address plus 12, one word beyond the usual ARM operand
    // value.
    const std::string val = ins.rd == 15 ? hex_const(ins.pc + 12) : reg_expr(ins.rd);
    switch (op) {
        case IrOp::Strb:
            emit_line(out, indent, trace_store_line(ins, ea, "(uint32_t)(" + val + " & 0xFFu)", 1));
            emit_line(out, indent, "bus_write_u8(" + ea + ", (uint8_t)(" + val + " & 0xFFu));");
            break;
        case IrOp::Strh:
            emit_line(out, indent,
                      trace_store_line(ins, ea + " & ~1u", "(uint32_t)(" + val + " & 0xFFFFu)", 2));
            emit_line(out, indent,
                      "bus_write_u16(" + ea + " & ~1u, (uint16_t)(" + val + " & 0xFFFFu));");
            break;
        default:
            emit_line(out, indent, trace_store_line(ins, ea + " & ~3u", val, 4));
            emit_line(out, indent, "bus_write_u32(" + ea + " & ~3u, " + val + ");");
            break;
    }
    // The base moves after the write because `val` names the live register. A store of r1 through
    // r1 with write-back must put the old r1 in memory.
    if (writes_back) emit_line(out, indent, reg_expr(m.base) + " = " + moved + ";");
    return true;
}

}  // namespace armv4t
