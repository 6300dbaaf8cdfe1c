// Whole runs over small images, each showing one shape of real game code.
#include <gtest/gtest.h>

#include "finder/finder_fixture.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;
constexpr uint32_t kIwram = 0x03000000;
const CpuMode T = CpuMode::Thumb, A = CpuMode::Arm;

struct Scenario : FinderOver {
    using FinderOver::FinderOver;
    void seed(uint32_t a, CpuMode m, bool pinned = false) {
        FunctionSeed s = fasm::seed(a, m);
        s.pinned = pinned;
        f.add_seed(s);
    }
    const Function* at(uint32_t a, CpuMode m) const {
        for (const Function& fn : f.functions)
            if (fn.start == a && fn.mode == m) return &fn;
        return nullptr;
    }
    std::vector<std::pair<uint32_t, CpuMode>> found() const {
        std::vector<std::pair<uint32_t, CpuMode>> out;
        for (const Function& fn : f.functions) out.emplace_back(fn.start, fn.mode);
        return out;
    }
};

void thumb_leaf(Image& img, uint32_t at) {
    img.thumb(at, {t_push(0x10, true), t_movs(0, 1), t_nop, t_nop, t_nop, t_pop(0x10, true)});
}

TEST(FinderScenario, LiteralPoolHoldsACallbackPointer) {
    Image img(kBase, 0x200);
    const uint32_t cb = kBase + 0x100;
    // main registers a callback: the pointer only ever appears in its pool.
    img.thumb(kBase, {t_push(0, true), t_ldr_lit(0, kBase + 2, kBase + 0x10),
                      t_ldr_lit(1, kBase + 4, kBase + 0x14), t_ldr(0, 1, 0), t_pop(0, true)});
    img.w(kBase + 0x10, cb + 1);
    img.w(kBase + 0x14, 0x03007FFC);  // a RAM address, not code
    thumb_leaf(img, cb);
    Scenario r(std::move(img));
    r.seed(kBase, T);
    r.f.run(100);
    EXPECT_EQ(r.found(), (std::vector<std::pair<uint32_t, CpuMode>>{{kBase, T}, {cb, T}}));
    EXPECT_EQ(r.f.stat_literal_loads, 2u);
    EXPECT_EQ(r.f.stat_literal_seeds, 1u);
    EXPECT_EQ(r.f.stat_found_only, 1u);
}

TEST(FinderScenario, SwitchTablesInBothInstructionSets) {
    for (CpuMode mode : {T, A}) {
        for (bool bounded : {true, false}) {
            Image img(kBase, 0x400);
            const uint32_t table = kBase + 0x40, cases = kBase + 0x100, dflt = kBase + 0x80;
            if (mode == T) {
                img.thumb(kBase, {bounded ? t_cmp(0, 3) : t_nop, t_bcond(HI, kBase + 2, dflt),
                                  t_lsl(0, 0, 2), t_ldr_lit(1, kBase + 6, kBase + 0x10),
                                  t_add(0, 0, 1), t_ldr(0, 0, 0), t_mov_hi(15, 0), t_nop});
                img.w(kBase + 0x10, table);
                img.thumb(dflt, {0x4770});
            } else {
                img.arm(kBase,
                        {a_ldr_lit(2, kBase, kBase + 0x18), bounded ? a_cmp(0, 3) : a_nop,
                         a_b(kBase + 8, dflt, HI), a_ldr_lsl2(1, 2, 0), a_bx(1), a_nop, table});
                img.arm(dflt, {a_bx(14)});
            }
            for (uint32_t i = 0; i < 6; ++i) {
                const uint32_t c = cases + 0x10 * i;
                if (mode == T) {
                    img.thumb(c, {t_movs(0, uint8_t(i)), t_nop, t_nop, t_nop, t_nop, 0x4770});
                } else {
                    img.arm(c, {a_mov_imm(0, int(i)), a_nop, a_nop, a_nop, a_nop, a_bx(14)});
                }
                // Four cases; the unbounded read stops at the zero word.
                img.w(table + 4 * i, i < 4 ? c : 0);
            }
            Scenario r(std::move(img));
            r.seed(kBase, mode);
            r.f.run(100);
            SCOPED_TRACE(std::string(mode == T ? "thumb " : "arm ") +
                         (bounded ? "bounded" : "unbounded"));
            ASSERT_EQ(r.f.jump_tables.size(), 1u);
            EXPECT_EQ(r.f.jump_tables[0].bounded, bounded);
            EXPECT_EQ(r.f.jump_tables[0].count, 4u);
            EXPECT_EQ(r.f.jump_tables[0].via_bx, mode == A);
            EXPECT_EQ(r.f.functions.size(), 6u);  // switch, default, four cases
            for (uint32_t i = 0; i < 4; ++i) {
                const Function* c = r.at(cases + 0x10 * i, mode);
                ASSERT_NE(c, nullptr) << i;
                char name[32];
                std::snprintf(name, sizeof name, "autojt_%08X_%02u", table, i);
                EXPECT_EQ(c->name, name);
            }
            for (const Function& fn : r.f.functions)
                EXPECT_FALSE(fn.start >= table && fn.start < table + 16);
        }
    }
}

TEST(FinderScenario, CodeCopiedToIwram) {
    Image img(kBase, 0x400);
    const uint32_t src = kBase + 0x200;
    // ROM: call the copied routine through a literal and a BX veneer.
    const uint32_t veneer = kBase + 0x10;
    img.thumb(kBase, {t_push(0, true), t_ldr_lit(0, kBase + 2, kBase + 0xC)});
    img.bl(kBase + 4, veneer);
    img.thumb(kBase + 8, {t_pop(0, true)});
    img.w(kBase + 0xC, kIwram + 1);
    img.thumb(veneer, {t_bx(0)});
    // IWRAM: the entry calls a second routine; a third is only known by its
    // prologue. Offsets are encoded for where the code runs.
    const auto [hi, lo] = t_bl(kIwram + 2, kIwram + 0x20);
    img.thumb(src, {t_push(0, true), hi, lo, t_pop(0, true)});
    thumb_leaf(img, src + 0x20);
    thumb_leaf(img, src + 0x40);
    Scenario r(std::move(img));
    r.f.add_code_copy(kIwram, src, 0x60, "iwram code");
    r.seed(kBase, T);
    r.seed(kIwram, T);
    r.f.run(100);
    for (uint32_t off : {0x00u, 0x20u, 0x40u}) {
        const Function* fn = r.at(kIwram + off, T);
        ASSERT_NE(fn, nullptr) << off;
        EXPECT_EQ(fn->source, src + off);
    }
    EXPECT_EQ(r.f.stat_code_copy_seeds, 2u);
    EXPECT_EQ(r.at(src, T), nullptr);  // the bytes are never run where they lie
}

TEST(FinderScenario, PinnedSeedBecomesAResumePoint) {
    Image img(kBase, 0x100);
    img.thumb(kBase, {t_push(0, true), t_movs(0, 1), t_movs(1, 2), t_movs(2, 3), t_pop(0, true)});
    Scenario r(std::move(img));
    r.seed(kBase, T);
    r.seed(kBase + 4, T, true);  // e.g. a return address known from a save state
    r.f.run(100);
    ASSERT_EQ(r.f.functions.size(), 1u);
    EXPECT_EQ(r.f.functions[0].resume_points, (std::vector<uint32_t>{kBase + 4}));
    EXPECT_EQ(r.f.functions[0].end, kBase + 10);
    EXPECT_EQ(r.f.stat_resume_points, 1u);
}

// The guest may be re-entered behind an ARM call and behind a store that
// halts the CPU: the host chain unwinds under both.
TEST(FinderScenario, CallReturnsAndHaltStoresAreResumePoints) {
    Image img(kBase, 0x200);
    const uint32_t leaf = kBase + 0x100;
    // mov r12, #0x04000000; strb r0, [r12, #0x301]; bl leaf; mov r0, r0;
    // str r0, [r12, #0x300]; bx lr
    img.arm(kBase, {0xE3A0C301u, 0xE5CC0301u, a_bl(kBase + 8, leaf), a_nop, 0xE58C0300u,
                    a_bx(14)});
    img.arm(leaf, {a_nop, a_bx(14)});
    // A second entry splits the first function behind the call: the point
    // behind the word store moves to the function that now holds it.
    const uint32_t split = kBase + 0x0C;
    img.arm(kBase + 0x40, {a_b(kBase + 0x40, split)});
    Scenario r(std::move(img));
    r.seed(kBase, A);
    r.seed(kBase + 0x40, A);
    r.f.run(100);
    const Function* first = r.at(kBase, A);
    const Function* second = r.at(split, A);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Behind the byte store to 0x04000301; the call's return is the split.
    EXPECT_EQ(first->resume_points, (std::vector<uint32_t>{kBase + 8}));
    EXPECT_EQ(second->resume_points, (std::vector<uint32_t>{kBase + 0x14}));
    EXPECT_EQ(r.f.stat_resume_points, 2u);
    EXPECT_EQ(r.f.stat_functions_with_resume_points, 2u);
    EXPECT_TRUE(r.at(leaf, A)->resume_points.empty());
}

TEST(FinderScenario, TheReturnPointOfACallThroughALoadedAddressIsFound) {
    // An interrupt dispatcher: add lr, pc, #0; ldr pc, [r0, #-4]; then the
    // code the handler comes back to.
    Image img(kBase, 0x100);
    img.arm(kBase, {a_push(0x500F), a_mov_imm(0, 4), 0xE28FE000u, 0xE510F004u, a_pop(0x500F),
                    0xE25EF004u});
    Scenario r(std::move(img));
    r.seed(kBase, A);
    r.f.run(100);
    EXPECT_EQ(r.found(), (std::vector<std::pair<uint32_t, CpuMode>>{{kBase, A}, {kBase + 0x10, A}}));
}

TEST(FinderScenario, SpeculativeScanIntoDataIsDropped) {
    Image img(kBase, 0x200);
    const uint32_t fake = kBase + 0x100, data = kBase + 0x180;
    img.thumb(kBase, {t_ldr_lit(0, kBase, kBase + 8), 0x4770});
    img.w(kBase + 8, fake + 1);
    // Decodes for six instructions, then branches into the sprite data.
    img.thumb(fake, {t_nop, t_nop, t_nop, t_nop, t_nop, t_b(fake + 10, data)});
    Scenario r(std::move(img));
    r.f.add_data_range(data, data + 0x40, "sprites");
    r.seed(kBase, T);
    r.f.run(100);
    EXPECT_EQ(r.found(), (std::vector<std::pair<uint32_t, CpuMode>>{{kBase, T}}));
    EXPECT_TRUE(r.f.collisions.empty());
    EXPECT_EQ(r.f.stat_literal_seeds, 1u);
}

TEST(FinderScenario, BlUsedAsAFarJump) {
    Image img(kBase, 0x200);
    const uint32_t far = kBase + 0x180, next = kBase + 8;
    // A ends with a BL that never returns; the next function follows at once.
    uint32_t at = img.thumb(kBase, {t_push(0, true), t_movs(0, 0)});
    at = img.bl(at, far);
    EXPECT_EQ(at, next);
    thumb_leaf(img, next);
    thumb_leaf(img, far);
    Scenario r(std::move(img));
    r.seed(kBase, T);
    r.f.run(100);
    EXPECT_EQ(r.found(),
              (std::vector<std::pair<uint32_t, CpuMode>>{{kBase, T}, {next, T}, {far, T}}));
    EXPECT_EQ(r.f.functions[0].end, next);
    EXPECT_EQ(r.f.functions[0].scan_end, next + 12);
}

TEST(FinderScenario, FunctionEndClippedByTheNext) {
    Image img(kBase, 0x200);
    // An ARM routine that falls through into the next one (no return of its own).
    img.arm(kBase, {a_mov_imm(0, 1), a_mov_imm(1, 2)});
    img.arm(kBase + 8, {a_push(0x4010), a_mov_imm(0, 3), a_pop(0x8010)});
    Scenario r(std::move(img));
    r.seed(kBase, A);
    r.seed(kBase + 8, A);
    r.f.run(100);
    ASSERT_EQ(r.f.functions.size(), 2u);
    EXPECT_EQ(r.f.functions[0].end, kBase + 8);
    EXPECT_EQ(r.f.functions[0].scan_end, kBase + 0x14);
    EXPECT_EQ(r.f.functions[1].end, kBase + 0x14);
}

}  // namespace
