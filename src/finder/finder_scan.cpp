// The linear scan of one guest function. A small abstract state of registers
// and stack slots lets the scan see computed targets: returns through a
// pushed constant, calls through a literal, jump tables.
#include <cstdio>

#include "finder/finder.h"
#include "finder/finder_internal.h"

namespace corvane {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;
using armv4t::ShiftType;

namespace {

// A scan that reaches this many instructions just stops, and the function is kept with the end
// reached so far: 16 KiB of ARM code or 8 KiB of Thumb code.
constexpr uint32_t kMaxScanInstructions = 4096;

uint32_t rotr(uint32_t v, uint32_t n) {
    n &= 31;
    // A zero count has to be handled apart, because shifting a 32-bit value left by 32 is
    // undefined in C++.
    return n ? (v >> n) | (v << (32 - n)) : v;
}

// A register operand that reaches the ALU as it is.
bool unshifted(const armv4t::Op2& op2) {
    // The shift type is tested as well as the amount, since ARM encodes LSR #32, ASR #32 and RRX
    // with an amount of zero.
    return op2.is_reg && !op2.shift_by_reg && op2.shift_amount == 0 && op2.shift == ShiftType::Lsl;
}

using finder_detail::Scan;
using finder_detail::ScanStep;

// Drops what is known about `r` and also what other entries say in terms of it. `keep_bound`
// spares the index bound, which scan_register_effects asks for at instructions that write PC. A
// register number of 16 or more is ignored.
void forget(Scan& s, uint8_t r, bool keep_bound) {
    if (r >= 16) return;
    s.value[r] = {};
    s.alias[r] = {};
    s.scaled[r] = {};
    s.table_address[r] = {};
    if (!keep_bound) s.bound[r] = {};
    // Slots and aliases are stored as an offset from a base register, so once `r` changes they
    // would point at the wrong place.
    for (Scan::Slot& slot : s.slots)
        if (slot.valid && slot.base == r) slot.valid = false;
    for (Scan::Alias& a : s.alias)
        if (a.valid && a.base == r) a.valid = false;
}

// Forgets what a base-register update invalidates (bound survives).
void forget_base(Scan& s, uint8_t r) {
    forget(s, r, true);
}

void clear_slots(Scan& s) {
    for (Scan::Slot& slot : s.slots) slot.valid = false;
}

// Turns a base and offset into the root register's terms, so that one stack location has one name.
// After `mov r7, sp`, the pair (r7, 8) becomes (sp, 8). One step is enough because
// scan_register_effects copies an existing alias instead of chaining to it.
std::pair<uint8_t, int32_t> resolve(const Scan& s, uint8_t b, int32_t o) {
    if (b < 16 && s.alias[b].valid) return {s.alias[b].base, o + s.alias[b].offset};
    return {b, o};
}

// write_slot keeps locations unique, so one match is all there is.
Scan::Slot* find_slot(Scan& s, std::pair<uint8_t, int32_t> at) {
    for (Scan::Slot& slot : s.slots)
        if (slot.valid && slot.base == at.first && slot.offset == at.second) return &slot;
    return nullptr;
}

// Updates the location if it is already held, else takes the first free slot. With all eight in
// use the new value replaces slots[0]; that merely forgets a fact, so a later load from the lost
// location finds no target.
void write_slot(Scan& s, std::pair<uint8_t, int32_t> at, uint32_t v) {
    if (Scan::Slot* slot = find_slot(s, at)) {
        slot->value = v;
        return;
    }
    for (Scan::Slot& slot : s.slots) {
        if (!slot.valid) {
            slot = {true, at.first, at.second, v};
            return;
        }
    }
    s.slots[0] = {true, at.first, at.second, v};
}

// Offset at which the access happens, relative to the base before the instruction. A post-indexed
// access uses the base unchanged, hence 0. It reads the immediate field, so callers rule out a
// register offset first.
int32_t signed_offset(const armv4t::MemOperand& m) {
    if (!m.pre_index) return 0;
    return m.up ? int32_t(m.offset) : -int32_t(m.offset);
}

// The seven operations whose register result the scan can compute.
bool combine(IrOp op, uint32_t x, uint32_t y, uint32_t* out) {
    // Arithmetic wraps modulo 2^32 as on the CPU. MOV and MVN have no first operand and are
    // handled by the caller; for an operation not listed, `*out` is left untouched.
    switch (op) {
        case IrOp::And:
            *out = x & y;
            return true;
        case IrOp::Eor:
            *out = x ^ y;
            return true;
        case IrOp::Sub:
            *out = x - y;
            return true;
        case IrOp::Rsb:
            *out = y - x;
            return true;
        case IrOp::Add:
            *out = x + y;
            return true;
        case IrOp::Orr:
            *out = x | y;
            return true;
        case IrOp::Bic:
            *out = x & ~y;
            return true;
        default:
            return false;
    }
}

// The bound a CMP with `imm` gives its register where an instruction with
// condition `cond` right after it takes effect: HI or LS bound it by imm, CS
// or CC by imm - 1 (none for imm 0), on the side each leaves in range.
bool comparison_bound(Cond cond, uint32_t imm, uint32_t* bound) {
    // With `cmp r0, #5`, HI and LS both give 5: BHI leaves r0 <= 5 on the fall-through, BLS has it
    // at the target. CS and CC give 4. For imm 0 the subtraction would wrap to 0xFFFFFFFF and pass
    // for a huge bound, so that case reports none.
    if (cond == Cond::Hi || cond == Cond::Ls) {
        *bound = imm;
        return true;
    }
    if ((cond == Cond::Cs || cond == Cond::Cc) && imm != 0) {
        *bound = imm - 1;
        return true;
    }
    return false;
}

}  // namespace

std::string default_function_name(uint32_t address, CpuMode mode) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s_%08X", mode == CpuMode::Thumb ? "tfunc" : "afunc", address);
    return buf;
}

// Files a target whose mode may differ from the scanned function's. Bit 0 is cleared first, then
// zero and unreadable addresses are dropped silently, while one inside a data range is recorded as
// a collision.
void FunctionFinder::record_branch(Scan& s, uint32_t target, CpuMode mode) {
    const uint32_t t = target & ~1u;
    if (t == 0 || !can_read_at(t, mode_width(mode))) return;
    Function& f = *s.fn;
    if (addr_in_data_range(t)) {
        record_collision(t, f.start, f.name, "branch");
        return;
    }
    if (mode == f.mode) {
        f.branch_targets.push_back(t);
    } else {
        // A scan decodes in one mode, so a target in the other mode becomes a function of its own.
        // It inherits the speculative flag: a target reached from a guess is itself a guess and
        // must stay discardable.
        FunctionSeed seed;
        seed.address = t;
        seed.mode = mode;
        seed.speculative = s.speculative;
        discovered_seeds.push_back(std::move(seed));
    }
    ++stat_branch_targets;
}

// For direct branches, which on ARMv4T cannot change the instruction set, so the target belongs to
// the scanned function's own mode. Unlike record_branch it neither masks the address nor tests
// that it can be read; the BL pair rule does both before calling.
void FunctionFinder::record_direct_target(Scan& s, uint32_t target) {
    Function& f = *s.fn;
    if (addr_in_data_range(target)) {
        record_collision(target, f.start, f.name, "branch");
        return;
    }
    f.branch_targets.push_back(target);
    ++stat_branch_targets;
}

// Stores what discover_one will assume about a register when it starts at `target`; a later bound
// for the same target replaces the earlier one. During a speculative scan the previous state is
// logged before the change, with an empty optional standing for no entry.
void FunctionFinder::set_seed_bound(uint32_t target, SeedBound bound) {
    auto it = seed_bounds.find(target);
    if (journal_) {
        std::optional<SeedBound> prev;
        if (it != seed_bounds.end()) prev = it->second;
        journal_->seed_bounds.emplace_back(target, prev);
    }
    if (it != seed_bounds.end())
        it->second = bound;
    else
        seed_bounds.emplace(target, bound);
}

// Returns the shared state to what it was when the journal was opened. Cutting the two lists back
// to their old lengths relies on the scan having only appended to them. The sorted view of the
// ranges is dropped so that it cannot still answer for ranges just cut off.
void FunctionFinder::roll_back(const Journal& j) {
    jump_tables.resize(j.jump_tables);
    data_ranges.resize(j.data_ranges);
    drop_range_index();
    for (uint32_t a : j.table_addresses) jump_table_addresses.erase(a);
    for (uint32_t a : j.harvested_tables) harvested_tables.erase(a);
    for (uint64_t k : j.harvested_keys) harvested_keys.erase(k);
    // Undone newest first, so the oldest value wins. If a target without an entry was set to A and
    // then to B, the log holds (none, A): walking backwards restores A and then erases the entry.
    for (auto it = j.seed_bounds.rbegin(); it != j.seed_bounds.rend(); ++it) {
        if (it->second)
            seed_bounds[it->first] = *it->second;
        else
            seed_bounds.erase(it->first);
    }
    for (std::size_t i = 0; i < std::size(finder_detail::kJournaledStats); ++i)
        this->*finder_detail::kJournaledStats[i] = j.stats[i];
}

// A store whose address the scan knows and that reaches the halt control
// byte (0x04000301).
bool FunctionFinder::stores_to_haltcnt(const Scan& s, const Instr& in) const {
    constexpr uint32_t kHaltcnt = 0x04000301u;
    if (in.op != IrOp::Strb && in.op != IrOp::Strh && in.op != IrOp::Str) return false;
    const armv4t::MemOperand& m = in.mem;
    // Both the base and a register offset must hold known values; anything less answers false, and
    // then no resume point is recorded for the store.
    if (m.base >= 15 || !s.value[m.base].known) return false;
    uint32_t offset = 0;
    if (m.reg_offset) {
        if (m.rm >= 15 || !s.value[m.rm].known || m.shift_amount != 0 ||
            m.shift != ShiftType::Lsl)
            return false;
        offset = s.value[m.rm].value;
    } else {
        offset = m.offset;
    }
    uint32_t address = s.value[m.base].value;
    if (m.pre_index) address = m.up ? address + offset : address - offset;
    const uint32_t width = in.op == IrOp::Strb ? 1u : in.op == IrOp::Strh ? 2u : 4u;
    // The low address bits do not count for wide stores, so the address is aligned before the
    // test. An STRH or STR to 0x04000300 covers 0x04000301 and matches; an STRB must hit that byte
    // exactly.
    address &= ~(width - 1u);
    return address <= kHaltcnt && kHaltcnt < address + width;
}

// An address the finder cannot read as a whole instruction of the function's mode is skipped.
void FunctionFinder::record_resume_point(Scan& s, uint32_t address) {
    if (can_read_at(address, mode_width(s.fn->mode))) s.fn->resume_points.push_back(address);
}

// Direct branch and call targets; answers the call target of a Thumb BL
// pair (0 when none) for the jump-table rule.
uint32_t FunctionFinder::scan_direct_targets(Scan& s, const Instr& in, const ScanStep& at) {
    const uint32_t p = at.p, w = at.w;
    const CpuMode mode = at.mode;
    const bool thumb = at.thumb;
    const uint64_t img = at.img;
    uint32_t bl_pair_target = 0;
    // The halves of a Thumb BL are left out here because neither holds the full target; the pair
    // is put together below.
    if (in.writes_pc && !in.indirect && in.target != 0 && in.op != IrOp::BlHi &&
        in.op != IrOp::BlLo) {
        record_direct_target(s, in.target);
    }
    // The first half carries the upper part of the target and the second half the rest, so the
    // next halfword is decoded ahead of its turn. `img` counts from the image base, which is
    // subtracted before the size check so that a BL at the very end does not read past the data.
    if (thumb && in.op == IrOp::BlHi) {
        const uint64_t next = img + 2;
        if (next - base + 2 <= size) {
            const uint8_t* nb = data + (next - base);
            const Instr lo = armv4t::decode_bytes(nb, p + 2, true);
            if (lo.op == IrOp::BlLo) {
                const uint32_t t = (lo.imm + in.target) & ~1u;
                bl_pair_target = t;
                if (t != 0 && can_read_at(t, 2)) record_direct_target(s, t);
                // The callee comes back behind both halves, so a pair at 0x08000100 also records
                // 0x08000104 as a target.
                if (can_read_at(p + 4, 2)) record_branch(s, p + 4, mode);
            }
        }
    }
    if (in.op == IrOp::Swi) record_branch(s, p + w, mode);
    // An ARM call returns into the middle of its caller; when the host chain
    // unwinds under the call (a halt, a frame presented from the run loop),
    // the caller is re-entered there, so the address needs a row of its own.
    if (!thumb && in.op == IrOp::Bl) record_resume_point(s, p + w);
    // A store that halts the CPU ends the host chain the same way, and the
    // wake continues right behind it.
    if (stores_to_haltcnt(s, in)) record_resume_point(s, p + w);
    return bl_pair_target;
}

// Targets computed from the abstract state: an ALU write, a load or a
// pop into PC, a BX through a known register.
void FunctionFinder::scan_computed_targets(Scan& s, const Instr& in, const ScanStep& at) {
    // Runs before scan_register_effects, so the register values and slots seen here are those the
    // instruction itself reads.
    Function& f = *s.fn;
    const CpuMode mode = at.mode;
    const uint32_t pc_operand = at.pc_operand, pc_writer = at.pc_writer;
    const bool is_dp = at.is_dp;
    if (in.indirect) {
        ++stat_indirect_jumps;
        f.has_indirect_jump = true;
        // A call through a computed address: the link register was just set
        // to a point close behind (`mov lr, pc` or `add lr, pc, #n`), where
        // the callee comes back. BX records its link value below.
        const Scan::Value link = s.value[14];
        const bool via_lr = is_dp && in.op2.is_reg && in.op2.rm == 14;
        if (in.op != IrOp::Bx && link.known && !via_lr) {
            // The window tells a link set for this call from an old constant. `mov lr, pc` at
            // 0x08000100 leaves 0x08000108 in LR; a load into PC at 0x08000104 sees it 4 bytes
            // ahead and records it. A jump through LR itself was excluded above, since there LR is
            // the destination.
            const uint32_t back = link.value & ~1u;
            if (back > at.p && back - at.p <= 64)
                record_branch(s, link.value, (link.value & 1) ? CpuMode::Thumb : mode);
        }
        if (is_dp && in.rd == 15 && (!in.op2.is_reg || unshifted(in.op2))) {
            // An immediate counts as a known operand, so the register and immediate forms share
            // the code below. If an operand is unknown or combine does not cover the operation,
            // `ok` stays false and nothing is recorded.
            const Scan::Value y =
                in.op2.is_reg ? s.value[in.op2.rm] : Scan::Value{true, in.op2.imm};
            bool ok = false;
            uint32_t v = 0;
            if (y.known && in.op == IrOp::Mov) {
                v = y.value;
                ok = true;
            } else if (y.known && in.op == IrOp::Mvn) {
                v = ~y.value;
                ok = true;
            } else if (y.known && (in.rn == 15 || s.value[in.rn].known)) {
                const uint32_t x = in.rn == 15 ? pc_writer : s.value[in.rn].value;
                ok = combine(in.op, x, y.value, &v);
            }
            const bool thumb_target = !in.op2.is_reg && (v & 1) && in.rn != 15;
            if (ok) record_branch(s, v, thumb_target ? CpuMode::Thumb : mode);
        } else if (in.op == IrOp::Ldr && in.rd == 15 && !in.mem.reg_offset) {
            const uint8_t b = in.mem.base;
            const int32_t off = signed_offset(in.mem);
            bool found = false;
            if (b == 15 || s.value[b].known) {
                const uint32_t x = b == 15 ? pc_operand : s.value[b].value;
                const uint32_t a = x + uint32_t(off);
                if (can_read_at(a & ~3u, 4)) {
                    // The ARM7TDMI reads the aligned word and rotates it for a misaligned address:
                    // for 0x08000102 the word at 0x08000100 is rotated right by 16 bits.
                    const uint32_t word = rotr(read_u32(a & ~3u), 8 * (a & 3));
                    record_branch(s, word, (word & 1) ? CpuMode::Thumb : mode);
                    found = true;
                }
            }
            if (!found && b != 15) {
                // The address is not a known image address, but the scan may have seen the word
                // being stored. This finds the target of a function that pushes a constant and
                // loads it back into PC.
                if (const Scan::Slot* slot = find_slot(s, resolve(s, b, off)))
                    record_branch(s, slot->value, (slot->value & 1) ? CpuMode::Thumb : mode);
            }
        } else if (in.op == IrOp::Ldm && in.block.base < 15) {
            const armv4t::BlockOperand& bl = in.block;
            int32_t off;
            // An empty list on the ARM7TDMI transfers PC alone yet moves the base by 64 bytes,
            // which gives the offsets 0, 4, -60 and -64 for IA, IB, DA and DB.
            if (bl.reg_list == 0) {
                off = bl.up ? (bl.pre_index ? 4 : 0) : (bl.pre_index ? -64 : -60);
            } else {
                // PC is the highest register, so it sits at the highest address, above the n other
                // registers. `pop {r4, r5, pc}` has n = 2 and takes PC from offset 8. Descending
                // forms end at the base itself (DA) or 4 below it (DB).
                const int32_t n = __builtin_popcount(bl.reg_list & 0x7FFF);
                off = bl.up ? 4 * n + (bl.pre_index ? 4 : 0) : (bl.pre_index ? -4 : 0);
            }
            if (const Scan::Slot* slot = find_slot(s, resolve(s, bl.base, off)))
                record_branch(s, slot->value, mode);
        } else if (in.op == IrOp::Bx) {
            const uint8_t rm = in.rm;
            if (rm == 15) {
                // `bx pc` reads an address with bit 0 clear and so continues in ARM state. In
                // Thumb at 0x08000100 it lands on 0x08000104.
                record_branch(s, pc_operand, CpuMode::Arm);
            } else if (s.value[rm].known) {
                const uint32_t v = s.value[rm].value;
                record_branch(s, v, (v & 1) ? CpuMode::Thumb : CpuMode::Arm);
            }
            // A BX through another register while LR holds a known value is taken as a call, so
            // the return address is a target too. Here bit 0 alone picks the mode, and there is no
            // distance limit.
            if (rm != 14 && s.value[14].known) {
                const uint32_t v = s.value[14].value;
                record_branch(s, v, (v & 1) ? CpuMode::Thumb : CpuMode::Arm);
            }
        }
    }
}

// Jump tables: a pending table's dispatch, then table loads, and the
// bounds that comparisons put on an index.
void FunctionFinder::scan_jump_tables(Scan& s, const Instr& in, const ScanStep& at,
                                      uint32_t bl_pair_target) {
    const uint32_t p = at.p, w = at.w;
    const uint32_t pc_operand = at.pc_operand;
    const bool is_dp = at.is_dp;
    const bool jt_enabled = at.jt_enabled;
    // A table load into a register stays pending until that register is jumped through or
    // overwritten; unrelated instructions may stand between. This is checked before the load rules
    // below, which may set a new pending table from the same instruction.
    if (s.pending_table.pending) {
        const uint8_t dest = s.pending_table.dest;
        bool dispatch = false, via_bx = false;
        // ARMv4T Thumb has no call through a register, so compilers call a small stub holding `bx
        // rN`. A call to such a stub for the loaded register counts as the dispatch.
        auto veneer_bx_dest = [&](uint32_t t) {
            if (t == 0 || !can_read_at(t, 2)) return false;
            const Instr v = armv4t::ThumbDecoder::decode(read_u16(t), t);
            return v.op == IrOp::Bx && v.rm == dest;
        };
        if (in.op == IrOp::Bx && in.rm == dest) {
            dispatch = via_bx = true;
        } else if (is_dp && !armv4t::is_compare(in.op) && in.rd == 15 && unshifted(in.op2) &&
                   in.op2.rm == dest) {
            dispatch = true;
        } else if (in.is_call && in.op != IrOp::BlHi && in.op != IrOp::BlLo &&
                   veneer_bx_dest(in.target)) {
            dispatch = via_bx = true;
        } else if (in.op == IrOp::BlHi && veneer_bx_dest(bl_pair_target)) {
            dispatch = via_bx = true;
        }
        if (dispatch) {
            ++stat_jump_table_sites;
            const Scan::PendingTable pt = s.pending_table;
            s.pending_table.pending = false;
            // A count of 0 tells read_jump_table that no bound on the index is known.
            read_jump_table(s, pt.table, pt.entry_size, p, via_bx, pt.bounded ? pt.count : 0);
        } else if (in.rd == dest) {
            s.pending_table.pending = false;
        }
    }
    if (jt_enabled && in.op == IrOp::Ldr) {
        const armv4t::MemOperand& m = in.mem;
        // PC as the base reads as the instruction's address + 8: gcc's ARM
        // switch keeps its table right behind the load.
        const Scan::Value table =
            m.base == 15 ? Scan::Value{true, pc_operand} : s.value[m.base & 15];
        if (m.reg_offset && m.base < 16 && m.rm < 16 && m.shift == ShiftType::Lsl &&
            m.shift_amount == 2 && table.known && in_image(table.value)) {
            // A bound is the greatest valid index, so the number of entries is one more: an index
            // of at most 7 means 8 entries.
            bool bounded = s.bound[m.rm].known;
            uint32_t bound = s.bound[m.rm].value;
            if (in.rd == 15) {
                // A load into PC is its own dispatch (LDRLS PC, [PC, Rm, LSL #2]).
                // Its condition, right after the index's comparison, keeps the
                // index in range where it loads.
                if (!bounded && s.comparison.valid && s.comparison.pc + w == p &&
                    s.comparison.reg == m.rm && (in.cond == Cond::Ls || in.cond == Cond::Cc))
                    bounded = comparison_bound(in.cond, s.comparison.imm, &bound);
                ++stat_jump_table_sites;
                read_jump_table(s, table.value, 4, p, false, bounded ? bound + 1 : 0);
            } else {
                s.pending_table = {true, in.rd, 4, table.value, bounded ? bound + 1 : 0, bounded};
            }
        } else if (!m.reg_offset && m.base < 16 && s.table_address[m.base].valid &&
                   s.table_address[m.base].stride == 4) {
            // The table address was formed by an earlier ADD, and the load may add a constant to
            // it. With a base of 0x08000200 and `[r1, #4]` the table starts at 0x08000204.
            const Scan::TableAddress& ta = s.table_address[m.base];
            s.pending_table = {true,
                               in.rd,
                               4,
                               ta.base + uint32_t(signed_offset(m)),
                               ta.has_bound ? ta.bound + 1 : 0,
                               ta.has_bound};
        }
    }
    // The comparison must be the instruction directly before this one. After `cmp r0, #7`, BHI or
    // BCS leaves the range behind and the fall-through is bounded, so the fact goes into this
    // scan. With BLS or BCC the range holds at the target, so it is kept in seed_bounds for the
    // scan that starts there.
    if (s.comparison.valid && s.comparison.pc + w == p && in.writes_pc) {
        uint32_t bound = 0;
        if (comparison_bound(in.cond, s.comparison.imm, &bound)) {
            if (in.cond == Cond::Hi || in.cond == Cond::Cs)
                s.bound[s.comparison.reg] = {true, bound};
            else if (in.target != 0)
                set_seed_bound(in.target, {s.comparison.reg, bound});
        }
    }
    // Cleared after its use above, so a comparison lives for exactly one further instruction and
    // stale flags cannot bound an index.
    s.comparison.valid = false;
    if (in.op == IrOp::Cmp && !in.op2.is_reg && in.rn < 16)
        s.comparison = {true, p, in.rn, in.op2.imm};
}

// Register effects. New facts are computed from the state before the
// instruction, then the written register is forgotten (which also drops
// slots and aliases based on it), then the new facts are set.
void FunctionFinder::scan_register_effects(Scan& s, const Instr& in, const ScanStep& at) {
    const uint32_t pc_operand = at.pc_operand, pc_stored = at.pc_stored;
    Scan::Value new_value;
    Scan::Alias new_alias;
    Scan::Scaled new_scaled;
    Scan::TableAddress new_table;
    const uint8_t rd = in.rd;
    // scan_jump_tables may just have set a bound at this very branch. Keeping bounds for
    // instructions that write PC protects it, whatever register number `rd` holds.
    const bool keep_bound = in.writes_pc;

    if (in.op == IrOp::Str) {
        const armv4t::MemOperand& m = in.mem;
        // A store of a known value to a plain base and offset updates one slot. With an unknown
        // value or a harder address the scan forgets every slot, since it cannot say which of them
        // still hold.
        if (!m.reg_offset && !m.writeback && m.base < 15) {
            Scan::Value v = rd == 15 ? Scan::Value{true, pc_stored} : s.value[rd];
            if (v.known)
                write_slot(s, resolve(s, m.base, signed_offset(m)), v.value);
            else
                clear_slots(s);
        } else {
            clear_slots(s);
        }
    } else if (in.op == IrOp::Strb || in.op == IrOp::Strh) {
        clear_slots(s);
    } else if (in.op == IrOp::Stm) {
        const armv4t::BlockOperand& bl = in.block;
        if (bl.base < 15 && bl.reg_list != 0) {
            // Writeback moves the base, so offsets measured from its old value no longer fit. If
            // the base is an alias, its slots are filed under another register, and all of them
            // are dropped.
            if (bl.writeback) {
                if (s.alias[bl.base].valid) {
                    clear_slots(s);
                } else {
                    for (Scan::Slot& slot : s.slots)
                        if (slot.valid && slot.base == bl.base) slot.valid = false;
                }
            }
            // Registers go to ascending addresses in register order. Offsets are first taken from
            // the old base, then shifted by `delta` to fit the updated one. For `push {r4, lr}`, n
            // = 2 and start and delta are both -8, so r4 lands at 0 and LR at 4, just where `pop
            // {r4, pc}` looks for PC.
            const int32_t n = __builtin_popcount(bl.reg_list);
            const int32_t start =
                bl.up ? (bl.pre_index ? 4 : 0) : -4 * n + (bl.pre_index ? 0 : 4);
            const int32_t delta = bl.up ? 4 * n : -4 * n;
            int32_t rank = 0;
            for (uint8_t r = 0; r < 16; ++r) {
                if (!(bl.reg_list & (1u << r))) continue;
                const int32_t off = start + 4 * rank - (bl.writeback ? delta : 0);
                ++rank;
                const auto at = resolve(s, bl.base, off);
                const Scan::Value v = r == 15 ? Scan::Value{true, pc_stored} : s.value[r];
                // The address is exact here, so an unknown value invalidates its own location and
                // leaves the other slots alone.
                if (v.known)
                    write_slot(s, at, v.value);
                else if (Scan::Slot* slot = find_slot(s, at))
                    slot->valid = false;
            }
        } else {
            clear_slots(s);
        }
    } else if (in.op == IrOp::Ldm) {
        // An empty list loads PC, as in scan_computed_targets. Writeback then forgets the base,
        // and with it the slots filed under that register.
        const uint16_t list = in.block.reg_list ? in.block.reg_list : 0x8000;
        for (uint8_t r = 0; r < 16; ++r)
            if (list & (1u << r)) forget(s, r, false);
        if (in.block.writeback) forget(s, in.block.base, false);
    } else if (in.op == IrOp::Mov && !in.op2.is_reg) {
        new_value = {true, in.op2.imm};
    } else if (in.op == IrOp::Mov && in.op2.is_reg && !in.op2.shift_by_reg && in.op2.rm < 16) {
        const uint8_t rm = in.op2.rm;
        if (unshifted(in.op2)) {
            if (rm == 15) {
                new_value = {true, pc_operand};
            } else {
                new_value = s.value[rm];
                // Copying the source's own alias keeps each alias pointing at the root register,
                // which resolve depends on.
                new_alias = s.alias[rm].valid ? s.alias[rm] : Scan::Alias{true, rm, 0};
                if (rm != rd) {
                    new_scaled = s.scaled[rm];
                    new_table = s.table_address[rm];
                }
            }
        } else if (in.op2.shift == ShiftType::Lsl && in.op2.shift_amount != 0) {
            // `lsl r1, r0, #2` with r0 <= 7 is remembered in r1 as shift 2, bound 7, source r0.
            // The source is kept because its bound may become known later than the shift.
            new_scaled = {true, in.op2.shift_amount, s.bound[rm].known, s.bound[rm].value, rm};
        }
    } else if ((in.op == IrOp::Add || in.op == IrOp::Sub) && !in.op2.is_reg) {
        // The usual way to form a nearby address. In Thumb at 0x08000102, `add r0, pc, #8` reads
        // PC as 0x08000104 and yields 0x0800010C.
        if (in.op == IrOp::Add && in.rn == 15)
            new_value = {true, pc_operand + in.op2.imm};
        else if (in.rn < 15 && s.value[in.rn].known)
            new_value = {true, in.op == IrOp::Add ? s.value[in.rn].value + in.op2.imm
                                                  : s.value[in.rn].value - in.op2.imm};
        else if (in.op == IrOp::Sub && in.rn == 15 && s.value[15].known)
            new_value = {true, s.value[15].value - in.op2.imm};
    } else if (in.op == IrOp::Add && in.op2.is_reg && !in.op2.shift_by_reg &&
               in.op2.shift == ShiftType::Lsl && in.rn < 16 && in.op2.rm < 16) {
        auto known_in_image = [&](uint8_t r) {
            return s.value[r].known && in_image(s.value[r].value);
        };
        const uint8_t rn = in.rn, rm = in.op2.rm;
        // ARM forms base plus scaled index in one ADD with a shift. Thumb needs an LSL and then an
        // ADD, which the else branch pieces together from the `scaled` fact. The stride is 1 <<
        // shift; scan_jump_tables uses addresses of stride 4.
        if (in.op2.shift_amount != 0) {
            if (known_in_image(rn))
                new_table = {true, s.value[rn].value, 1u << in.op2.shift_amount,
                             s.bound[rm].known, s.bound[rm].value};
        } else {
            auto from = [&](uint8_t b, uint8_t idx) {
                if (!known_in_image(b) || !s.scaled[idx].valid) return false;
                const Scan::Scaled& sc = s.scaled[idx];
                new_table = {true, s.value[b].value, 1u << sc.shift, false, 0};
                // The bound seen at the shift comes first; failing that, the index register's
                // present bound serves, for a comparison that came after the shift.
                if (sc.has_bound) {
                    new_table.has_bound = true;
                    new_table.bound = sc.bound;
                } else if (s.bound[sc.source].known) {
                    new_table.has_bound = true;
                    new_table.bound = s.bound[sc.source].value;
                }
                return true;
            };
            // Either operand of the ADD may hold the table base, so both orders are tried.
            if (!from(rn, rm)) from(rm, rn);
        }
    } else if (in.op == IrOp::Ldr && !in.mem.reg_offset && !in.mem.writeback) {
        const uint8_t b = in.mem.base;
        if (b == 15 || s.value[b].known) {
            const uint32_t a =
                (b == 15 ? pc_operand : s.value[b].value) + uint32_t(signed_offset(in.mem));
            if (can_read_at(a & ~3u, 4)) {
                const uint32_t v = rotr(read_u32(a & ~3u), 8 * (a & 3));
                new_value = {true, v};
                // Loads relative to PC read the literal pool. A word there that looks like a code
                // pointer is a guess, so it becomes a speculative seed that a collision can
                // discard. The pointer table harvest below runs whether or not seed_from_literals
                // is set.
                if (b == 15) {
                    if (seed_from_literals) {
                        ++stat_literal_loads;
                        uint32_t t;
                        CpuMode m;
                        if (is_literal_code_pointer(v, &t, &m)) {
                            FunctionSeed seed;
                            seed.address = t;
                            seed.mode = m;
                            seed.speculative = true;
                            literal_seeds.push_back(std::move(seed));
                            ++stat_literal_seeds;
                        }
                    }
                    harvest_aot_pointer_table(v);
                }
            }
        }
    }

    if (rd < 16) {
        forget(s, rd, keep_bound);
        // A long multiply writes its low word through `rn`, and a call
        // writes the link register; neither may keep stale facts.
        if (in.op >= IrOp::Umull && in.op <= IrOp::Smlal) forget(s, in.rn, false);
        if (in.link) forget(s, 14, keep_bound);
        if (new_value.known) s.value[rd] = new_value;
        // An alias to the register itself would describe the new value by itself. It arises for
        // `mov sp, r7` when r7 was copied from sp.
        if (new_alias.valid && new_alias.base != rd) s.alias[rd] = new_alias;
        if (new_scaled.valid) s.scaled[rd] = new_scaled;
        if (new_table.valid) s.table_address[rd] = new_table;
    }

    // Base-register writeback of single transfers.
    if (armv4t::is_single_transfer(in.op) && in.mem.writeback && in.mem.base < 16)
        forget_base(s, in.mem.base);
}

// Scans one function and appends it to `functions`, or leaves without a word when its bytes cannot
// be located or the same address and mode is already indexed. An explicit `source` must lie in the
// image; 0 has the address mapped instead.
void FunctionFinder::discover_one(uint32_t address, CpuMode mode, std::string name, uint32_t source,
                                  bool speculative) {
    uint32_t src = source;
    if (source != 0) {
        if (!in_image(source)) return;
    } else if (!map_addr_to_source(address, &src)) {
        return;
    }
    const uint64_t key = function_key(address, mode);
    if (function_index.count(key)) return;

    // collision_in_quiet decides after the loop whether the scan is dropped, so a value left by an
    // earlier scan must not carry over.
    quiet = speculative;
    collision_in_quiet = false;

    Function f;
    f.start = address;
    f.source = src;
    f.mode = mode;
    if (name.empty()) {
        f.name = default_function_name(address, mode);
    } else {
        f.name = std::move(name);
    }
    f.end = address;
    // Indexed before the scan with the position the function will take when it is appended. That
    // holds as long as nothing else is added to `functions` meanwhile.
    function_index[key] = functions.size();

    Journal journal;
    journal.jump_tables = jump_tables.size();
    journal.data_ranges = data_ranges.size();
    for (std::size_t i = 0; i < std::size(finder_detail::kJournaledStats); ++i)
        journal.stats[i] = this->*finder_detail::kJournaledStats[i];
    // The snapshot is taken for every scan, but changes are logged for speculative ones alone.
    journal_ = speculative ? &journal : nullptr;
    struct JournalScope {  // the journal lives on this frame only
        Journal*& slot;
        ~JournalScope() { slot = nullptr; }
    } journal_scope{journal_};

    Scan s;
    s.fn = &f;
    s.speculative = speculative;
    // An earlier scan may have reached this address through a conditional branch right after a
    // comparison; the index range it proved is carried into this scan.
    if (auto it = seed_bounds.find(address); it != seed_bounds.end() && it->second.reg < 16)
        s.bound[it->second.reg] = {true, it->second.bound};

    const bool thumb = mode == CpuMode::Thumb;
    const uint32_t w = mode_width(mode);
    const bool jt_enabled = jump_table_detection_enabled();

    uint32_t p = address;
    for (uint32_t count = 0; count < kMaxScanInstructions; ++count) {
        // `p` is the guest address and `img` the place of its bytes, which differ for copied code:
        // with address 0x03000000 and source 0x08001000, p = 0x03000010 reads 0x08001010. The
        // 64-bit sum cannot wrap past the size check.
        const uint64_t img = uint64_t(src) + (p - address);
        if (img < base || img - base + w > size) break;
        if (addr_in_data_range(p)) {
            record_collision(p, f.start, f.name, "branch");
            break;
        }
        const uint8_t* bytes = data + (img - base);
        const Instr in = armv4t::decode_bytes(bytes, p, thumb);
        // The undefined instruction is not part of the function, because `end` is advanced further
        // down.
        if (in.undefined) {
            ++stat_undefined_stops;
            break;
        }

        ScanStep at;
        at.p = p;
        at.w = w;
        at.mode = mode;
        at.thumb = thumb;
        at.img = img;
        // PC as an operand is ahead of the instruction and word-aligned in Thumb: at 0x08000102 it
        // reads 0x08000104, while an ALU write into PC uses 0x08000106. A stored PC in ARM state
        // is 12 ahead, so at 0x08000100 the value is 0x0800010C.
        at.pc_operand = thumb ? (p + 4) & ~3u : p + 8;
        at.pc_writer = thumb ? p + 4 : p + 8;
        at.pc_stored = thumb ? (p + 4) & ~3u : p + 12;
        at.is_dp = armv4t::is_data_processing(in.op);
        at.jt_enabled = jt_enabled;

        // Register effects must come last. In `ldr r1, [r1, r0, lsl #2]` the table rule needs the
        // old r1, which scan_register_effects forgets.
        const uint32_t bl_pair_target = scan_direct_targets(s, in, at);
        scan_computed_targets(s, in, at);
        scan_jump_tables(s, in, at, bl_pair_target);
        scan_register_effects(s, in, at);

        f.end = p + w;
        if (in.is_return || in.indirect) {
            // When the condition fails, execution goes on behind the return or jump. The scan
            // still ends here, so the address is recorded as a target to keep that code from being
            // missed.
            if (in.cond != Cond::Al) record_branch(s, p + w, mode);
            break;
        }
        // A conditional branch or a call can continue at the next instruction; an unconditional
        // jump cannot, and what follows may be data.
        if (in.writes_pc && in.cond == Cond::Al && !in.is_call) break;
        p += w;
    }

    // A speculative scan that collided was probably reading data. Its index entry goes, or the
    // lookup at the top would refuse a later real seed. The three seed lists are emptied outright,
    // which relies on them holding nothing from earlier scans.
    if (collision_in_quiet) {
        function_index.erase(key);
        discovered_seeds.clear();
        literal_seeds.clear();
        harvested_seeds.clear();
        collision_in_quiet = false;
        // Whatever the dropped scan accepted goes too, so a later real scan
        // of the same code finds it again.
        roll_back(journal);
        return;
    }
    // Saved apart from `end`, which the run may lower afterwards.
    f.scan_end = f.end;
    functions.push_back(std::move(f));
}

}  // namespace corvane
