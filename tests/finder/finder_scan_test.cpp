/*
 * Checks what one call of discover_one makes of a piece of code: where the function ends, which
 * targets it records and which seeds it adds. The scan follows known register and stack values, so
 * the tests load a constant, move it about and then see whether a jump through it is resolved.
 * Losing track must yield no target instead of a stale one. Targets in the same mode go into the
 * function's list, while a change of mode needs a seed, which carries its own mode.
 */
#include <gtest/gtest.h>

#include "finder/finder_fixture.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;
using Targets = std::vector<uint32_t>;

struct Scanned : FinderOver {
    using FinderOver::FinderOver;
    const Function& only() {
        // ASSERT macros need a void function, so this only notes a wrong count. The checked at()
        // then throws on an empty list instead of reading past it.
        EXPECT_EQ(f.functions.size(), 1u);
        return f.functions.at(0);
    }
};

TEST(FinderScan, EndsAndRecordedTargets) {
    // An undefined first instruction still gives a function, with its end equal to its start. A
    // conditional return ends the function and records the next address as a target. In the last
    // row, MOV lr, pc at offset 0 reads PC as 8, so 8 is recorded as the place the call through r3
    // returns to, while r3 itself is unknown.
    struct Case {
        const char* what;
        CpuMode mode;
        std::vector<uint32_t> code;  // halfwords for Thumb, words for ARM
        uint32_t end_offset;
        Targets targets;  // offsets from kBase
    } cases[] = {
        {"undefined first instruction", CpuMode::Thumb, {kThumbUndef}, 0, {}},
        {"thumb return", CpuMode::Thumb, {t_nop, 0x4770}, 4, {}},
        {"conditional bx lr", CpuMode::Arm, {a_bx(14, NE), a_nop}, 4, {4}},
        {"unconditional bx lr", CpuMode::Arm, {a_bx(14)}, 4, {}},
        {"bl continues", CpuMode::Arm, {a_bl(kBase, kBase + 0x40), a_bx(14)}, 8, {0x40}},
        {"push lr then pop pc with lr unknown",
         CpuMode::Thumb,
         {t_push(0, true), t_pop(0, true)},
         4,
         {}},
        {"swi records the next instruction", CpuMode::Thumb, {t_swi(5), 0x4770}, 4, {2}},
        {"conditional branch",
         CpuMode::Thumb,
         {t_bcond(EQ, kBase, kBase + 6), t_nop, 0x4770},
         6,
         {6}},
        {"mov lr, pc before an indirect call", CpuMode::Arm, {a_mov(14, 15), a_bx(3)}, 8, {8}},
    };
    for (const Case& c : cases) {
        Image img(kBase, 0x100);
        uint32_t at = kBase;
        for (uint32_t v : c.code) {
            if (c.mode == CpuMode::Thumb)
                img.h(at, uint16_t(v)), at += 2;
            else
                img.w(at, v), at += 4;
        }
        Scanned s(std::move(img));
        s.f.discover_one(kBase, c.mode, "", 0, false);
        const Function& fn = s.only();
        Targets want;
        for (uint32_t t : c.targets) want.push_back(kBase + t);
        EXPECT_EQ(fn.end, kBase + c.end_offset) << c.what;
        // discover_one does not clip, so both ends agree here; only the finishing steps of run can
        // move end.
        EXPECT_EQ(fn.scan_end, fn.end) << c.what;
        EXPECT_EQ(fn.branch_targets, want) << c.what;
    }
}

// Computed jumps through constants, the stack and aliases of the stack
// pointer. r0 or lr is first loaded with X from a literal at kBase + 0x40.
TEST(FinderScan, ComputedTargetsInArmCode) {
    const uint32_t X = kBase + 0x80;
    const uint32_t lit = kBase + 0x40;
    // The code starts at kBase + 4, where PC reads as kBase + 0xC: that is the third word, holding
    // X, in the first row, and the base for the ADD that lands on kBase + 0x10. STMIA stores the
    // lowest register at the lowest address, so r0's X lies at [sp]. A stored PC is the
    // instruction's address plus 12, not plus 8. Rows without targets must give up rather than
    // guess.
    struct Case {
        const char* what;
        std::vector<uint32_t> code;  // from kBase + 4, after LDR r0, =X
        Targets targets;
    } cases[] = {
        {"ldr pc from a literal", {0xE59FF000u, a_nop, X}, {X}},  // ldr pc, [pc, #0]
        {"mov pc, #imm", {0xE3A0F408u}, {kBase}},                 // mov pc, #0x08000000
        {"add pc, pc, #imm keeps the mode", {0xE28FF005u}, {kBase + 4 + 8 + 4}},
        {"mov pc, register", {a_mov(15, 0)}, {X}},
        // Amount 0 that still shifts: RRX, and LSR #0 meaning LSR #32.
        {"mov pc, register, rrx", {0xE1A0F060u}, {}},
        {"mov pc, register, lsr #32", {0xE1A0F020u}, {}},
        {"store through an alias of sp, load from sp",
         {0xE1A0700Du, 0xE5870008u, 0xE59DF008u},  // mov r7, sp; str r0, [r7, #8]; ldr pc, [sp, #8]
         {X}},
        {"stmia without writeback", {0xE88D0003u, 0xE59DF000u}, {X}},  // ldr pc, [sp]
        // str r0, [r2]; mov r2, #0x100; ldr pc, [r2]: the slot belonged to the old r2.
        {"a new value of the base drops its slots", {0xE5820000u, 0xE3A02C01u, 0xE592F000u}, {}},
        {"push and pop of lr", {a_mov(14, 0), a_push(0x4010), a_pop(0x8010)}, {X}},
        {"stored pc",
         {0xE50DF004u, 0xE51DF004u},
         {kBase + 4 + 12}},  // str pc, [sp, #-4]; ldr pc, ...
    };
    for (const Case& c : cases) {
        Image img(kBase, 0x100);
        img.w(kBase, a_ldr_lit(0, kBase, lit));
        uint32_t at = kBase + 4;
        for (uint32_t v : c.code) img.w(at, v), at += 4;
        img.w(lit, X);
        Scanned s(std::move(img));
        s.f.discover_one(kBase, CpuMode::Arm, "", 0, false);
        EXPECT_EQ(s.only().branch_targets, c.targets) << c.what;
    }
}

TEST(FinderScan, NameSourceAndUndefinedStop) {
    Scanned s(Image(kBase, 0x20));
    s.f.add_code_copy(0x03000000, kBase + 0x10, 0x10, "iwram");
    s.f.discover_one(0x03000004, CpuMode::Thumb, "", 0, false);
    const Function& fn = s.only();
    EXPECT_EQ(fn.name, "tfunc_03000004");
    EXPECT_EQ(fn.source, kBase + 0x14);
    EXPECT_EQ(fn.end, fn.start);
    // Nothing was written to this image, so its unset bytes evidently decode as an undefined Thumb
    // instruction and the function stays empty.
    EXPECT_EQ(s.f.stat_undefined_stops, 1u);
    // Unmapped entries and sources outside the image are no-ops.
    s.f.discover_one(0x03000020, CpuMode::Arm, "", 0, false);
    // An explicit source is used in place of the mapping; this one is the first address past the
    // image, so the call adds nothing although kBase itself is mapped.
    s.f.discover_one(kBase, CpuMode::Arm, "", kBase + 0x20, false);
    EXPECT_EQ(s.f.functions.size(), 1u);
}

TEST(FinderScan, ThumbCallRecordsTargetAndReturnAddress) {
    Image img(kBase, 0x100);
    uint32_t at = img.bl(kBase, kBase + 0x80);
    img.thumb(at, {0x4770});
    Scanned s(std::move(img));
    s.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    // A Thumb BL is two halfwords, so the return address is kBase + 4. It is recorded here,
    // whereas the ARM BL in the first test records only its target.
    EXPECT_EQ(s.only().branch_targets, (Targets{kBase + 0x80, kBase + 4}));
    EXPECT_EQ(s.only().end, kBase + 6);
}

TEST(FinderScan, LiteralLoadThroughBxBecomesOtherModeSeed) {
    Image img(kBase, 0x200);
    img.arm(kBase, {a_ldr_lit(0, kBase, kBase + 8), a_bx(0), kBase + 0x101});
    img.thumb(kBase + 0x100, {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_pop(0, true)});
    Scanned s(std::move(img));
    s.f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    // The same address is seeded twice for different reasons: the resolved BX proves that it is
    // reached, so this seed is not speculative, while the literal that holds it only suggests
    // code.
    ASSERT_EQ(s.f.discovered_seeds.size(), 1u);
    EXPECT_EQ(s.f.discovered_seeds[0].address, kBase + 0x100);
    EXPECT_EQ(s.f.discovered_seeds[0].mode, CpuMode::Thumb);
    EXPECT_FALSE(s.f.discovered_seeds[0].speculative);
    ASSERT_EQ(s.f.literal_seeds.size(), 1u);
    EXPECT_EQ(s.f.literal_seeds[0].address, kBase + 0x100);
    EXPECT_TRUE(s.f.literal_seeds[0].speculative);
    EXPECT_EQ(s.f.stat_literal_loads, 1u);
    // The flag and the counter are set even though the jump was resolved.
    EXPECT_TRUE(s.only().has_indirect_jump);
    EXPECT_EQ(s.f.stat_indirect_jumps, 1u);
}

TEST(FinderScan, PushedConstantIsFoundByThePop) {
    Image img(kBase, 0x100);
    img.thumb(kBase, {t_ldr_lit(1, kBase, kBase + 8), t_push(0x02, false), t_pop(0, true), t_nop});
    img.w(kBase + 8, kBase + 0x41);
    Scanned s(std::move(img));
    s.f.seed_from_literals = false;
    s.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    // The constant goes from the literal to r1, to the stack and into pc, and bit 0 is stripped
    // from the recorded target. Turning literal seeds off stops the counting of loads but not the
    // tracking of their values.
    EXPECT_EQ(s.only().branch_targets, (Targets{kBase + 0x40}));
    EXPECT_EQ(s.f.stat_literal_loads, 0u);
}

// A register the instruction writes must lose its known value, also the
// low word of a long multiply and the link register of a call.
TEST(FinderScan, WrittenRegistersLoseTheirValue) {
    Image img(kBase, 0x100);
    img.arm(kBase, {a_ldr_lit(2, kBase, kBase + 0x20), a_ldr_lit(14, kBase + 4, kBase + 0x20),
                    a_umull(2, 3, 4, 5), a_bl(kBase + 0xC, kBase + 0x80), a_bx(2)});
    img.w(kBase + 0x20, kBase + 0x40);
    Scanned s(std::move(img));
    s.f.seed_from_literals = false;
    s.f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    // Had r2 kept its loaded value across the UMULL, the final BX would add kBase + 0x40 here.
    EXPECT_EQ(s.only().branch_targets, (Targets{kBase + 0x80}));
}

TEST(FinderScan, ScanIsBoundedAndKnownKeysAreLeftAlone) {
    Image img(kBase, 0x3000);
    for (uint32_t a = kBase; a < kBase + 0x3000; a += 2) img.h(a, t_nop);
    Scanned s(std::move(img));
    s.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    // The scan stops after 4096 instructions of two bytes each, at 0x2000, although the nops run
    // on to 0x3000.
    EXPECT_EQ(s.only().end, kBase + 4096 * 2);
    // The same address and mode are already known, so the call adds nothing, and the speculative
    // request must not leave quiet switched on.
    s.f.discover_one(kBase, CpuMode::Thumb, "other", 0, true);
    EXPECT_FALSE(s.f.quiet);
    EXPECT_EQ(s.f.functions.size(), 1u);
}

TEST(FinderScan, SpeculativeCollisionLeavesNothingBehind) {
    for (bool speculative : {true, false}) {
        Image img(kBase, 0x100);
        // The literal load comes first and points to plausible code at kBase + 0x40, so a literal
        // seed already exists when the branch into data is met. Dropping the scan must take that
        // seed back as well.
        img.thumb(kBase, {t_ldr_lit(0, kBase, kBase + 0x10), t_b(kBase + 2, kBase + 0x20)});
        img.w(kBase + 0x10, kBase + 0x41);
        img.thumb(kBase + 0x40, {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_pop(0, true)});
        Scanned s(std::move(img));
        s.f.add_data_range(kBase + 0x20, kBase + 0x30, "data");
        s.f.discover_one(kBase, CpuMode::Thumb, "", 0, speculative);
        if (speculative) {
            EXPECT_TRUE(s.f.functions.empty());
            EXPECT_TRUE(s.f.function_index.empty());
            EXPECT_TRUE(s.f.collisions.empty());
            EXPECT_TRUE(s.f.literal_seeds.empty());
            // The flag is cleared too, so this collision is not carried over into the next scan.
            EXPECT_FALSE(s.f.collision_in_quiet);
        } else {
            ASSERT_EQ(s.f.collisions.size(), 1u);
            // The recorded address is where the branch leads, not where the branch stands.
            EXPECT_EQ(s.f.collisions[0].address, kBase + 0x20);
            EXPECT_EQ(s.f.collisions[0].kind, "branch");
            EXPECT_EQ(s.f.collisions[0].range_name, "data");
            EXPECT_EQ(s.f.functions.size(), 1u);
        }
    }
}

}  // namespace
