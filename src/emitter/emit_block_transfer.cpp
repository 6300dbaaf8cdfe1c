/*
 * Writes the C statements for one LDM or STM. The base, the first address and the final base go
 * into temporaries, then the listed registers are moved lowest number first at rising addresses,
 * whatever the direction of the instruction. The base register changes after the transfers, except
 * where an exception return needs it sooner. A load of r15 leaves the emitted function, so it
 * charges its own cycles through runtime_tick before dispatching or returning.
 */
#include <bit>
#include <string>

#include "emitter/emit_common.h"
#include "emitter/emit_families.h"
#include "armv4t/arm_rules.h"

namespace armv4t {

namespace {

// What a block store writes for r15.
std::string stored_pc(const Instr& ins) {
    return hex_const(arm_rule_stm_pc_value(ins.pc, ins.thumb));
}

}  // namespace

void emit_block_transfer(std::ostream& out, const Instr& ins, std::string_view indent) {
    const BlockOperand& blk = ins.block;
    const bool load = ins.op == IrOp::Ldm;
    const std::string b = temp_name("_b", ins);
    const std::string a = temp_name("_a", ins);
    const std::string fb = temp_name("_fb", ins);
    const std::string pc = temp_name("_pc", ins);
    const std::string cyc = cyc_var_for(ins);
    // Only the address of each access is masked. With a base of 0x03000002 the first IA access
    // goes to 0x03000000, while the written-back base keeps its low bits.
    const std::string aligned = a + " & ~3u";
    // The mode is known only at run time, so the emitted code tests it. User and System mode fall
    // through to the ordinary load of r15; other modes tick and leave through the exception
    // return.
    const std::string priv_return = "if (" + std::string(kPrivilegedTest) + ") { runtime_tick(" +
                                    cyc + "); runtime_exception_return(" + pc +
                                    " & ~1u); return; }";
    const std::string move_base = reg_expr(blk.base) + " = " + fb + ";";

    emit_line(out, indent, "uint32_t " + b + " = " + reg_expr(blk.base) + ";");

    if (blk.reg_list == 0) {
        // An empty list moves r15 alone but steps the base as for all sixteen.
        const char* start =
            blk.up ? (blk.pre_index ? " + 4u;" : ";") : (blk.pre_index ? " - 0x40u;" : " - 0x3Cu;");
        emit_line(out, indent, "uint32_t " + a + " = " + b + start);
        emit_line(out, indent, "uint32_t " + fb + " = " + b + (blk.up ? " + 0x40u;" : " - 0x40u;"));
        emit_line(out, indent, cyc + " += runtime_mem_cycles(" + aligned + ", 4u, 0u);");
        if (load) {
            emit_line(out, indent, "uint32_t " + pc + " = bus_read_u32(" + aligned + ");");
            // The base must move first here too, since the exception return below may leave the
            // function.
            if (blk.writeback) emit_line(out, indent, move_base);
            if (blk.user_bank) emit_line(out, indent, priv_return);
            emit_line(out, indent, "g_cpu.R[15] = " + pc + " & ~1u;");
            emit_line(out, indent, "runtime_tick(" + cyc + ");");
            emit_line(out, indent, "runtime_dispatch(g_cpu.R[15]);");
            emit_line(out, indent, "return;");
        } else {
            emit_line(out, indent, trace_store_line(ins, aligned, stored_pc(ins), 4));
            emit_line(out, indent, "bus_write_u32(" + aligned + ", " + stored_pc(ins) + ");");
            if (blk.writeback) emit_line(out, indent, move_base);
        }
        return;
    }

    const uint32_t count = static_cast<uint32_t>(std::popcount(blk.reg_list));
    std::string start;
    if (blk.up) {
        start = blk.pre_index ? b + " + 4u" : b;
    } else {
        // Descending forms start at their lowest address and walk up. For three registers,
        // decrement-before starts at base - 12 and decrement-after at base - 8. The empty list has
        // returned above, so count - 1 cannot wrap.
        start = b + " - " + std::to_string(blk.pre_index ? 4 * count : 4 * (count - 1)) + "u";
    }
    emit_line(out, indent, "uint32_t " + a + " = " + start + ";");
    emit_line(
        out, indent,
        "uint32_t " + fb + " = " + b + (blk.up ? " + " : " - ") + std::to_string(4 * count) + "u;");

    const bool loads_pc = load && (blk.reg_list & 0x8000u) != 0;
    const bool base_in_list = (blk.reg_list >> blk.base) & 1u;
    // A loaded base keeps the value from memory, so write-back is dropped; a store still writes it
    // back.
    bool writeback_pending = blk.writeback && !(load && base_in_list);
    // Tells whether a lower register is stored ahead of the base. With base r1, list 0x0003 gives
    // true and r1 is stored as the final base; list 0x0006 gives false and the old r1 is stored.
    const bool below_base = (blk.reg_list & ((1u << blk.base) - 1u)) != 0;
    bool first = true;
    for (uint32_t j = 0; j < 16; ++j) {
        if (!((blk.reg_list >> j) & 1u)) continue;
        const std::string js = std::to_string(j);
        emit_line(
            out, indent,
            cyc + " += runtime_mem_cycles(" + aligned + ", 4u, " + (first ? "0u" : "1u") + ");");
        first = false;
        if (load && j < 15) {
            // Without r15 in the list, the user-bank form loads the User mode registers. With r15
            // it loads the current mode's registers and turns into an exception return.
            if (blk.user_bank && !loads_pc) {
                emit_line(out, indent,
                          "runtime_write_user_reg(" + js + "u, bus_read_u32(" + aligned + "));");
            } else {
                emit_line(out, indent, reg_expr(uint8_t(j)) + " = bus_read_u32(" + aligned + ");");
            }
        } else if (load) {
            emit_line(out, indent, "uint32_t " + pc + " = bus_read_u32(" + aligned + ");");
            if (blk.user_bank) {
                // The base of the mode the instruction ran in moves before the
                // exception return switches banks.
                if (writeback_pending) {
                    emit_line(out, indent, move_base);
                    writeback_pending = false;
                }
                emit_line(out, indent, priv_return);
            }
            emit_line(out, indent, "g_cpu.R[15] = " + pc + " & ~1u;");
        } else {
            std::string v;
            if (j == 15) {
                v = stored_pc(ins);
            } else if (j == blk.base && blk.writeback && below_base) {
                v = fb;  // the base already moved when it is not the first register
            } else if (blk.user_bank) {
                v = "runtime_read_user_reg(" + js + "u)";
            } else {
                v = reg_expr(uint8_t(j));
            }
            emit_line(out, indent, trace_store_line(ins, aligned, v, 4));
            emit_line(out, indent, "bus_write_u32(" + aligned + ", " + v + ");");
        }
        emit_line(out, indent, a + " += 4u;");
    }
    if (writeback_pending) emit_line(out, indent, move_base);
    if (loads_pc) {
        emit_line(out, indent, "runtime_tick(" + cyc + ");");
        // A load of r15 through r13 is how a function usually pops its return address, so the
        // runtime is asked first whether a host return completes the call.
        if (blk.base == 13) {
            emit_line(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
        }
        emit_line(out, indent, "runtime_dispatch(g_cpu.R[15]);");
        emit_line(out, indent, "return;");
    }
}

}  // namespace armv4t
