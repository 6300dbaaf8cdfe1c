// Seed generators for entries that no direct branch reveals: prologues inside
// code copies, and tables of code pointers met in literal pools.
#include <unordered_set>

#include "finder/finder.h"
#include "finder/finder_internal.h"

namespace corvane {

// Produces speculative function seeds in two ways, one scanning copied code for push prologues and
// the other reading runs of code pointers from a table. The copy scan returns its seeds and
// changes no member, while the table harvest appends to harvested_seeds and notes its set
// insertions in the journal when there is one. Both pass candidates through looks_like_code and
// use function_key, so the same address may be seeded once per CPU mode.
std::vector<FunctionSeed> FunctionFinder::collect_code_copy_seeds() const {
    std::vector<FunctionSeed> out;
    if (code_copies.empty()) return out;
    std::unordered_set<uint64_t> known;
    // Starting from the existing seeds and growing with each add, this set keeps overlapping
    // copies from yielding one entry twice.
    for (const FunctionSeed& s : seeds) known.insert(function_key(s.address, s.mode));

    auto add = [&](uint32_t address, CpuMode mode, const CodeCopy& k) {
        if (!known.insert(function_key(address, mode)).second) return;
        FunctionSeed s;
        s.address = address;
        s.mode = mode;
        // Maps the run address back to its load address: with dest 0x03000000 and src 0x08001000,
        // entry 0x03000040 gets source 0x08001040.
        s.source = k.src + (address - k.dest);
        s.speculative = true;
        out.push_back(std::move(s));
    };

    for (const CodeCopy& k : code_copies) {
        // Computed in 64 bits so a copy ending at the top of the address space does not wrap to 0.
        const uint64_t end = uint64_t(k.dest) + k.size;
        bool has_arm = false, has_thumb = false;
        // A mode is scanned only if a seed of that mode already lies in the copy; a copy without
        // seeds yields nothing.
        for (const FunctionSeed& s : seeds) {
            if (s.address < k.dest || uint64_t(s.address) >= end) continue;
            (s.mode == CpuMode::Thumb ? has_thumb : has_arm) = true;
        }
        if (has_arm) {
            for (uint64_t j = (uint64_t(k.dest) + 3) & ~uint64_t(3); j + 4 <= end; j += 4) {
                const uint32_t J = uint32_t(j);
                if (!can_read_at(J, 4)) break;
                const armv4t::Instr in = armv4t::ArmDecoder::decode(read_u32(J), J);
                const armv4t::BlockOperand& b = in.block;
                // Matches STMDB sp! with a non-empty list, such as 0xE92D4010, which pushes r4 and
                // lr.
                if (!(in.op == armv4t::IrOp::Stm && b.base == 13 && b.pre_index && !b.up &&
                      b.writeback && !b.load && b.reg_list != 0))
                    continue;
                uint32_t entry = J;
                // MOV r12, sp ahead of the push belongs to the same prologue.
                if (j >= uint64_t(k.dest) + 4 && read_u32(J - 4) == 0xE1A0C00Du) entry = J - 4;
                if (looks_like_code(entry, CpuMode::Arm, true)) add(entry, CpuMode::Arm, k);
            }
        }
        if (has_thumb) {
            for (uint64_t i = (uint64_t(k.dest) + 1) & ~uint64_t(1); i + 2 <= end; i += 2) {
                const uint32_t I = uint32_t(i);
                if (!can_read_at(I, 2)) break;
                const uint16_t h = read_u16(I);
                // Accepts PUSH with or without lr: 0xB510 masks to 0xB400 and its low nine bits,
                // 0x110, name r4 and lr. An empty list is skipped.
                if ((h & 0xFE00) != 0xB400 || (h & 0x01FF) == 0) continue;
                if (looks_like_code(I, CpuMode::Thumb, true)) add(I, CpuMode::Thumb, k);
            }
        }
    }
    return out;
}

void FunctionFinder::harvest_aot_pointer_table(uint32_t table) {
    if (harvest_code_start >= harvest_code_end) return;
    if (table & 3) return;
    if (!in_image(table)) return;
    // Marked before the contents are judged, so a rejected table is not read again; calls turned
    // away above leave no mark.
    if (!harvested_tables.insert(table).second) return;
    if (journal_) journal_->harvested_tables.push_back(table);

    struct Entry {
        uint32_t word, target;
    };
    std::vector<Entry> kept;
    for (uint64_t a = table; a < uint64_t(table) + 4096; a += 4) {
        if (a > 0xFFFFFFFFu || !can_read_at(uint32_t(a), 4)) break;
        const uint32_t w = read_u32(uint32_t(a));
        // A halfword-aligned address without the Thumb bit fits neither mode, so it ends the
        // table.
        if ((w & 3) == 2) break;
        const uint32_t t = w & ~1u;
        if (t < harvest_code_start || t >= harvest_code_end) break;
        kept.push_back({w, t});
    }
    if (kept.size() < 2) return;

    // Sets count distinct targets, so a repeated pointer votes once.
    std::unordered_set<uint32_t> all, thumb_tagged, thumb_push, arm_prologue;
    for (const Entry& e : kept) {
        all.insert(e.target);
        if ((e.word & 1) && looks_like_code(e.target, CpuMode::Thumb, true))
            thumb_tagged.insert(e.target);
        if (is_thumb_func_prologue(e.target) && looks_like_code(e.target, CpuMode::Thumb, true))
            thumb_push.insert(e.target);
        else if (is_arm_func_prologue(e.target) && looks_like_code(e.target, CpuMode::Arm, true))
            arm_prologue.insert(e.target);
    }

    enum class Pick { ByBit, Thumb, Arm } pick;
    // At least two targets and half of all must agree: with five targets, three tagged pass (6 >=
    // 5) and two fail (4 < 5).
    if (thumb_tagged.size() >= 2 && 2 * thumb_tagged.size() >= all.size())
        pick = Pick::ByBit;
    else if (thumb_push.size() >= 2 && 2 * thumb_push.size() >= all.size() && arm_prologue.empty())
        pick = Pick::Thumb;
    else if (thumb_push.empty() && arm_prologue.size() >= 2 &&
             2 * arm_prologue.size() >= all.size())
        pick = Pick::Arm;
    else
        return;

    bool any = false;
    for (const Entry& e : kept) {
        const CpuMode m = pick == Pick::Thumb ? CpuMode::Thumb
                          : pick == Pick::Arm ? CpuMode::Arm
                          : (e.word & 1)      ? CpuMode::Thumb
                                              : CpuMode::Arm;
        if (!looks_like_code(e.target, m, true)) continue;
        // Arm entries need a prologue even after the vote, so the no-prologue count below can only
        // come from Thumb.
        if (m == CpuMode::Arm && !is_arm_func_prologue(e.target)) continue;
        const uint64_t key = function_key(e.target, m);
        // Keys persist across tables, so a function listed in two tables is seeded once.
        if (!harvested_keys.insert(key).second) continue;
        if (journal_) journal_->harvested_keys.push_back(key);
        FunctionSeed s;
        s.address = e.target;
        s.mode = m;
        s.speculative = true;
        harvested_seeds.push_back(std::move(s));
        const bool prologue =
            m == CpuMode::Thumb ? is_thumb_func_prologue(e.target) : is_arm_func_prologue(e.target);
        ++(prologue ? stat_harvest_prologue : stat_harvest_no_prologue);
        any = true;
    }
    if (any) ++stat_harvested_tables;
}

}  // namespace corvane
