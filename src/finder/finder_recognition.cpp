// Tests that tell whether real instructions start at an address.
#include "finder/finder.h"
#include "finder/finder_internal.h"

namespace corvane {

// Judges an address by decoding what lies there. decodable_run is the base test; looks_like_code
// applies it to a plain address, and is_literal_code_pointer to a loaded value whose low bit
// selects the instruction set. The answers depend on data_ranges, so a range added later can turn
// a yes into a no.
bool FunctionFinder::decodable_run(uint32_t t, CpuMode mode, uint32_t n) const {
    const uint32_t w = mode_width(mode);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = t + i * w;
        // A run cut short by the end of the readable bytes passes once one instruction has
        // decoded.
        if (!can_read_at(a, w)) return i > 0;
        const uint32_t raw = mode == CpuMode::Thumb ? read_u16(a) : read_u32(a);
        if (decode_in_mode(mode, raw, a).undefined) return false;
    }
    return true;
}

bool FunctionFinder::looks_like_code(uint32_t address, CpuMode mode, bool strict) const {
    const uint32_t w = mode_width(mode);
    if (address & (w - 1)) return false;
    if (!can_read_at(address, w) || addr_in_data_range(address)) return false;
    return decodable_run(address, mode, strict ? 6 : 1);
}

bool FunctionFinder::is_arm_func_prologue(uint32_t address) const {
    for (uint32_t a : {address, address + 4}) {
        if (!can_read_at(a, 4)) return false;
        const armv4t::Instr in = armv4t::ArmDecoder::decode(read_u32(a), a);
        const armv4t::BlockOperand& b = in.block;
        // This is STMDB sp! with LR in the list; one other instruction may come before it.
        if (in.op == armv4t::IrOp::Stm && !b.load && b.writeback && b.base == 13 && b.pre_index &&
            !b.up && (b.reg_list & (1u << 14)))
            return true;
    }
    return false;
}

bool FunctionFinder::is_thumb_func_prologue(uint32_t address) const {
    if (!can_read_at(address, 2)) return false;
    // High byte 0xB5 is a PUSH that includes LR, for example 0xB510 for push {r4, lr}.
    return (read_u16(address) >> 8) == 0xB5;
}

bool FunctionFinder::is_literal_code_pointer(uint32_t v, uint32_t* target, CpuMode* mode) const {
    const CpuMode m = (v & 1) ? CpuMode::Thumb : CpuMode::Arm;
    // ARM code is word-aligned, so 0x08000102 is refused, while 0x08000103 means Thumb code at
    // 0x08000102.
    if (m == CpuMode::Arm && (v & 2)) return false;
    const uint32_t t = v & ~1u;
    if (!in_image(t)) return false;
    if (addr_in_data_range(t)) return false;
    uint32_t mapped;
    if (!map_addr_to_source(t, &mapped)) return false;
    if (!decodable_run(t, m, 6)) return false;
    // ARM targets must also show a prologue; the outputs are written only after this last test.
    if (m == CpuMode::Arm && !is_arm_func_prologue(t)) return false;
    *target = t;
    *mode = m;
    return true;
}

}  // namespace corvane
