/*
 * Follows guest code forward from an address, one decoded instruction at a time, until LR is
 * either overwritten or possibly read. A classifier judges each instruction, and the walk stops on
 * a verdict or moves to the next address. Conditional branches make the two call each other, with
 * one visited set and one budget shared by all paths of a query.
 */
#include "emitter/lr_liveness.h"

#include <unordered_set>

#include "armv4t/decode.h"
#include "armv4t/instr.h"

namespace corvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

struct Image {
    const uint8_t* data;
    uint64_t size;
    uint32_t base;
};

// Code anywhere else (RAM copies) may change at run time.
bool readable_region(uint32_t a) {
    return a < 0x4000u || (a >= 0x08000000u && a < 0x0E000000u);
}

// The offset is computed in 64 bits, so an address near the top of the range can't wrap past the
// size check.
bool fetch(const Image& img, uint32_t p, bool thumb, Instr* out) {
    const uint32_t n = thumb ? 2 : 4;
    if (p < img.base) return false;
    const uint64_t off = uint64_t(p) - img.base;
    if (off + n > img.size) return false;
    *out = armv4t::decode_bytes(img.data + off, p, thumb);
    return true;
}

// Live means that LR may still be read, Dead that it is overwritten first, and Next that this
// instruction settles nothing.
enum class Step { Live, Dead, Next };

bool link_dead_from(const Image& img, uint32_t p, bool thumb, std::unordered_set<uint32_t>& visited,
                    uint32_t& budget);

Step classify(const Image& img, const Instr& ins, bool thumb, std::unordered_set<uint32_t>& visited,
              uint32_t& budget, uint32_t* continue_at) {
    // An overwrite proves LR dead only when it is unconditional; if the condition fails, the old
    // value survives.
    const bool always = ins.cond == Cond::Al;
    const IrOp op = ins.op;
    switch (op) {
        case IrOp::Bl:
            return always ? Step::Dead : Step::Live;
        case IrOp::BlHi:
            return Step::Dead;
        case IrOp::B:
            if (always) {
                *continue_at = ins.target;
                return Step::Next;
            }
            // Both ways out of a conditional branch must be dead. The second walk may stop where
            // it meets the first, because it starts only after the first was found dead.
            if (!link_dead_from(img, ins.target, thumb, visited, budget)) return Step::Live;
            return link_dead_from(img, ins.pc + (thumb ? 2 : 4), thumb, visited, budget)
                       ? Step::Dead
                       : Step::Live;
        default:
            break;
    }
    // A write to the program counter leaves for a place the walk doesn't know, so this test comes
    // before any that could answer Dead.
    if (ins.writes_pc || ins.data_writes_pc) return Step::Live;
    // BlLo uses the value its first half left in LR, and MSR can switch to a mode with a different
    // LR.
    if (op == IrOp::BlLo || op == IrOp::Swi || op == IrOp::Msr) return Step::Live;

    if (armv4t::is_data_processing(op)) {
        const auto& o = ins.op2;
        // Reads are tested before the write, so add lr, lr, #4 is live although it also overwrites
        // LR. For a shift by register, shift_amount holds the register number.
        const bool reads_lr = (op != IrOp::Mov && op != IrOp::Mvn && ins.rn == 14) ||
                              (o.is_reg && o.rm == 14) ||
                              (o.is_reg && o.shift_by_reg && o.shift_amount == 14);
        if (reads_lr) return Step::Live;
        if (always && !armv4t::is_compare(op) && ins.rd == 14) return Step::Dead;
        return Step::Next;
    }
    const auto& m = ins.mem;
    switch (op) {
        case IrOp::Ldr:
        case IrOp::Ldrb:
        case IrOp::Ldrh:
        case IrOp::Ldrsb:
        case IrOp::Ldrsh:
            if (m.base == 14 || (m.reg_offset && m.rm == 14)) return Step::Live;
            return always && ins.rd == 14 ? Step::Dead : Step::Next;
        case IrOp::Str:
        case IrOp::Strb:
        case IrOp::Strh:
            if (ins.rd == 14 || m.base == 14 || (m.reg_offset && m.rm == 14)) return Step::Live;
            return Step::Next;
        case IrOp::Ldm:
            if (ins.block.user_bank || ins.block.base == 14) return Step::Live;
            // 0x4000 is bit 14 of the list, the bit for LR.
            return always && (ins.block.reg_list & 0x4000u) ? Step::Dead : Step::Next;
        case IrOp::Stm:
            if (ins.block.user_bank || ins.block.base == 14 || (ins.block.reg_list & 0x4000u)) {
                return Step::Live;
            }
            return Step::Next;
        case IrOp::Swp:
        case IrOp::Swpb:
            if (ins.rn == 14 || ins.rm == 14) return Step::Live;
            return always && ins.rd == 14 ? Step::Dead : Step::Next;
        case IrOp::Mul:
        case IrOp::Mla:
        case IrOp::Umull:
        case IrOp::Umlal:
        case IrOp::Smull:
        case IrOp::Smlal:
            // Any use of r14 counts as live, even purely as a destination, which errs on the
            // cautious side.
            if (ins.rd == 14 || ins.rn == 14 || ins.rs == 14 || ins.rm == 14) return Step::Live;
            return Step::Next;
        case IrOp::Mrs:
            return always && ins.rd == 14 ? Step::Dead : Step::Next;
        default:
            return Step::Live;
    }
}

bool link_dead_from(const Image& img, uint32_t p, bool thumb, std::unordered_set<uint32_t>& visited,
                    uint32_t& budget) {
    for (;;) {
        // A path that joins one already examined adds no new reader of LR.
        if (!visited.insert(p).second) return true;
        // The budget counts instructions over all paths together, so branching code can't make the
        // walk grow without limit.
        if (budget == 0 || !readable_region(p)) return false;
        --budget;
        Instr ins;
        if (!fetch(img, p, thumb, &ins)) return false;
        if (ins.undefined || ins.op == IrOp::Und) return false;
        // The following instruction is the default; only an unconditional branch replaces it with
        // its target.
        uint32_t next = p + (thumb ? 2 : 4);
        switch (classify(img, ins, thumb, visited, budget, &next)) {
            case Step::Live:
                return false;
            case Step::Dead:
                return true;
            case Step::Next:
                p = next;
                break;
        }
    }
}

}  // namespace

bool link_register_dead_at(const uint8_t* image, uint64_t image_size, uint32_t image_base,
                           uint32_t address, bool thumb) {
    if (image == nullptr || !readable_region(address)) return false;
    std::unordered_set<uint32_t> visited;
    uint32_t budget = 256;
    // Bit 0 is cleared so that an address with the Thumb bit set, such as 0x08000101, is read from
    // 0x08000100.
    return link_dead_from(Image{image, image_size, image_base}, address & ~1u, thumb, visited,
                          budget);
}

}  // namespace corvane
