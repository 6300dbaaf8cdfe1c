/*
 * Checks the complete run: it works through the caller's seeds and what their scans turn up, adds
 * seeds from code copies, and then finishes the function list. Finishing sorts, drops excluded
 * entries, absorbs pinned functions into the ones around them as resume points and clips overlaps.
 * The order of collisions, the source addresses and the counters are used to observe steps that
 * the final, sorted list no longer shows. The last test fills the function list by hand to
 * exercise finishing alone.
 */
#include <gtest/gtest.h>

#include "finder/finder_fixture.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;
using Addrs = std::vector<uint32_t>;

struct Finder : FinderOver {
    using FinderOver::FinderOver;
    Addrs starts() const {
        Addrs out;
        for (const Function& fn : f.functions) out.push_back(fn.start);
        return out;
    }
};

TEST(FinderRun, NoSeedsGiveAnEmptyResult) {
    Finder x(Image(kBase, 0x40));
    x.f.run(100);
    EXPECT_TRUE(x.f.functions.empty());
    EXPECT_EQ(
        x.f.stat_functions + x.f.stat_found_only + x.f.stat_seeded_only + x.f.stat_caller_seeds,
        0u);
    EXPECT_FALSE(x.f.partial_result);
}

TEST(FinderRun, DuplicateSeedsAndSeedsInData) {
    Image img(kBase, 0x40);
    img.thumb(kBase, {0x4770});
    Finder x(std::move(img));
    x.f.add_data_range(kBase + 0x20, kBase + 0x30, "table");
    x.f.add_seed(seed(kBase, CpuMode::Thumb, "alpha"));
    x.f.add_seed(seed(kBase, CpuMode::Thumb, "beta"));
    x.f.add_seed(seed(kBase + 0x20, CpuMode::Arm, "in_data"));
    // If run did not reset this flag, the collisions expected below would be dropped instead of
    // recorded.
    x.f.quiet = true;  // as an earlier speculative scan leaves it
    x.f.run(0);
    ASSERT_EQ(x.f.functions.size(), 2u);
    // For two seeds with the same address and mode the first name wins. The duplicate still counts
    // among the caller's seeds, so that counter is 3 while only two functions exist.
    EXPECT_EQ(x.f.functions[0].name, "alpha");
    EXPECT_EQ(x.f.functions[1].name, "in_data");  // still handed to discovery
    EXPECT_EQ(x.f.stat_caller_seeds, 3u);
    EXPECT_EQ(x.f.stat_seeded_only, 2u);
    ASSERT_EQ(x.f.collisions.size(), 2u);
    EXPECT_EQ(x.f.collisions[0].kind, "seed");
    // The seed is checked before a function exists for it, so the start is 0 and only the name
    // identifies it.
    EXPECT_EQ(x.f.collisions[0].function_start, 0u);
    EXPECT_EQ(x.f.collisions[0].function_name, "in_data");
    EXPECT_EQ(x.f.collisions[1].kind, "branch");
}

// Each scanned function ends by branching into data, so the collision list
// shows the order in which the work list handed out its entries.
TEST(FinderRun, WorkListIsDepthFirstWithTargetsBeforeSeeds) {
    Image img(kBase, 0x400);
    const uint32_t A = kBase, D = kBase + 0x200;
    img.thumb(A, {t_bcond(EQ, A, A + 0x20), t_bcond(NE, A + 2, A + 0x24), t_nop, t_bx(15)});
    img.w(A + 8, a_b(A + 8, D));  // ARM code reached by BX PC
    img.thumb(A + 0x20, {t_bcond(EQ, A + 0x20, A + 0x30), t_b(A + 0x22, D), t_b(A + 0x24, D)});
    img.thumb(A + 0x30, {t_b(A + 0x30, D)});
    img.thumb(A + 0x40, {t_b(A + 0x40, D)});
    Finder x(std::move(img));
    x.f.add_data_range(D, D + 0x10, "data");
    x.f.add_seed(seed(A, CpuMode::Thumb));
    x.f.add_seed(seed(A + 0x40, CpuMode::Thumb));
    x.f.run(100);
    Addrs order;
    for (const Collision& c : x.f.collisions) order.push_back(c.function_start - A);
    // 0x30, found while scanning 0x20, is handled before 0x20's sibling 0x24. The ARM seed at 0x08
    // waits until A's branch targets are done, and the caller's second seed 0x40 comes last. A is
    // absent because none of its own branches leads into data.
    EXPECT_EQ(order, (Addrs{0x20, 0x30, 0x24, 0x08, 0x40}));
    EXPECT_EQ(x.f.stat_found_only, 4u);
    EXPECT_EQ(x.f.stat_seeded_only, 2u);
    // The index names positions in the final, sorted list.
    ASSERT_EQ(x.f.function_index.size(), x.f.functions.size());
    // Scanning order differs from address order, so positions noted during discovery would be
    // wrong after the sort.
    for (std::size_t i = 0; i < x.f.functions.size(); ++i)
        EXPECT_EQ(
            x.f.function_index.at(function_key(x.f.functions[i].start, x.f.functions[i].mode)), i);
}

TEST(FinderRun, LimitBoundsOnlyWorkFromCodeCopySeeds) {
    Image img(kBase, 0x200);
    const uint32_t src = kBase + 0x100, iw = 0x03000000;
    img.thumb(src, {t_bcond(EQ, iw, iw + 4), 0x4770, 0x4770, 0x4770});
    // Its branch target lies past the copy's bytes in the image.
    img.thumb(src + 0x10,
              {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_b(iw + 0x1A, iw + 0x200)});
    img.thumb(kBase, {0x4770});
    for (uint64_t limit : {1u, 5u}) {
        Finder x(img);
        x.f.add_code_copy(iw, src, 0x40, "iwram");
        x.f.add_code_copy(iw + 0x200, kBase, 0x10, "second");
        x.f.add_seed(seed(iw, CpuMode::Thumb));
        x.f.run(limit);
        EXPECT_EQ(x.f.stat_code_copy_seeds, 1u);
        EXPECT_EQ(x.f.seeds.size(), 2u);
        // With limit 1 the seed found in the copy is still counted and listed, but no function
        // comes from it. The caller's seed and its branch target iw + 4 are scanned regardless.
        // With limit 5 the copy's function at iw + 0x10 is scanned, and so is its branch target in
        // the second copy.
        if (limit == 1) {
            EXPECT_EQ(x.starts(), (Addrs{iw, iw + 4}));
        } else {
            EXPECT_EQ(x.starts(), (Addrs{iw, iw + 4, iw + 0x10, iw + 0x200}));
            EXPECT_EQ(x.f.functions[2].source, src + 0x10);
            EXPECT_EQ(x.f.functions[3].source, kBase);  // mapped, not src + 0x200
        }
        EXPECT_EQ(x.f.functions[1].source, src + 4);
    }
}

TEST(FinderRun, BrakeStopsDiscoveryAndMarksTheResultPartial) {
    Image img(kBase, 0x100);
    img.thumb(kBase,
              {t_bcond(EQ, kBase, kBase + 0x10), t_bcond(EQ, kBase + 2, kBase + 0x12),
               t_bcond(EQ, kBase + 4, kBase + 0x14), t_bcond(EQ, kBase + 6, kBase + 0x16), 0x4770});
    img.thumb(kBase + 0x10, {t_nop, t_nop, t_nop, 0x4770});
    // Two seeds plus the four branch targets from kBase make six entries, more than the brake of
    // 3, so the run halts after position 2 with two functions. The function at kBase, scanned up
    // to +0xA, is still cut back to +8, where the other one starts. With the high brake the four
    // targets are scanned too, which gives six functions.
    for (std::size_t brake : {3u, 2'000'000u}) {
        Finder x(img);
        x.f.worklist_brake = brake;
        x.f.add_seed(seed(kBase + 8, CpuMode::Thumb));
        x.f.add_seed(seed(kBase, CpuMode::Thumb));
        testing::internal::CaptureStderr();
        x.f.run(100);
        const std::string err = testing::internal::GetCapturedStderr();
        if (brake == 3) {
            EXPECT_EQ(err,
                      "[finder] WORKLIST BRAKE at 6 (pos=2 functions=2) — halting; discovery is "
                      "not converging\n");
            EXPECT_TRUE(x.f.partial_result);
            EXPECT_EQ(x.starts(), (Addrs{kBase, kBase + 8}));  // finished: sorted
            EXPECT_EQ(x.f.functions[0].end, kBase + 8);        // and clipped
            EXPECT_EQ(x.f.stat_functions, 2u);
        } else {
            EXPECT_EQ(err, "");
            EXPECT_FALSE(x.f.partial_result);
            EXPECT_EQ(x.f.functions.size(), 6u);
        }
    }
}

// The finishing steps, applied to a list of functions as discovery left it.
TEST(FinderFinish, ClippingAbsorptionExclusionAndResumePoints) {
    struct Fn {
        uint32_t start, end;
        CpuMode mode;
        // Clipping compares the distance between start and source. In the "other mapping" row it
        // is 0x600 for one function and 0 for the other, so their overlapping addresses stand for
        // different bytes and both keep their ends.
        uint32_t source;
    };
    struct Expect {
        uint32_t start, end;
        CpuMode mode;
        std::vector<uint32_t> resume;
    };
    struct Case {
        const char* what;
        std::vector<Fn> fns;
        std::vector<uint32_t> pinned;  // Thumb keys by start
        std::vector<uint32_t> excluded;
        bool every_instruction;
        std::vector<Expect> result;
        uint64_t resume_points, with_resume_points;
    };
    const CpuMode A = CpuMode::Arm, T = CpuMode::Thumb;
    // In the row with a pinned function inside another, 0x110 is absorbed and so does not cut its
    // container, which ends at the next remaining start, 0x130. A pinned function with no
    // container keeps its full end. With every instruction on, the inner addresses are two bytes
    // apart for Thumb, and a single ARM instruction of four bytes yields none.
    const Case cases[] = {
        {"same mode clips",
         {{0x120, 0x160, A, 0x120}, {0x100, 0x140, A, 0x100}},
         {},
         {},
         false,
         {{0x100, 0x120, A, {}}, {0x120, 0x160, A, {}}},
         0,
         0},
        {"other mode does not clip",
         {{0x100, 0x140, A, 0x100}, {0x120, 0x130, T, 0x120}},
         {},
         {},
         false,
         {{0x100, 0x140, A, {}}, {0x120, 0x130, T, {}}},
         0,
         0},
        {"other mapping does not clip",
         {{0x300, 0x360, A, 0x900}, {0x340, 0x350, A, 0x340}},
         {},
         {},
         false,
         {{0x300, 0x360, A, {}}, {0x340, 0x350, A, {}}},
         0,
         0},
        {"pinned inside becomes a resume point",
         {{0x100, 0x140, T, 0x100}, {0x110, 0x120, T, 0x110}, {0x130, 0x150, T, 0x130}},
         {0x110},
         {},
         false,
         {{0x100, 0x130, T, {0x110}}, {0x130, 0x150, T, {}}},
         1,
         1},
        {"pinned without container stays unclipped",
         {{0x100, 0x140, T, 0x100}, {0x80, 0x120, T, 0x80}},
         {0x80},
         {},
         false,
         {{0x80, 0x120, T, {}}, {0x100, 0x140, T, {}}},
         0,
         0},
        {"every instruction",
         {{0x100, 0x108, T, 0x100}, {0x200, 0x204, A, 0x200}},
         {},
         {},
         true,
         {{0x100, 0x108, T, {0x102, 0x104, 0x106}}, {0x200, 0x204, A, {}}},
         3,
         1},
        {"exclusions in both modes",
         {{0x100, 0x110, T, 0x100}, {0x100, 0x110, A, 0x100}, {0x110, 0x120, T, 0x110}},
         {},
         {0x100},
         false,
         {{0x110, 0x120, T, {}}},
         0,
         0},
        {"same start, both modes, ARM first",
         {{0x100, 0x110, T, 0x100}, {0x100, 0x110, A, 0x100}},
         {},
         {},
         false,
         {{0x100, 0x110, A, {}}, {0x100, 0x110, T, {}}},
         0,
         0},
    };
    for (const Case& c : cases) {
        Finder x(Image(0, 0x10));
        for (const Fn& fn : c.fns) {
            Function f;
            f.start = fn.start;
            f.end = f.scan_end = fn.end;
            f.mode = fn.mode;
            f.source = fn.source;
            x.f.functions.push_back(std::move(f));
        }
        // Pins are entered for Thumb only, so a row that pins an ARM function would have no
        // effect.
        for (uint32_t p : c.pinned) x.f.pinned_keys.insert(function_key(p, T));
        for (uint32_t e : c.excluded) x.f.add_exclude(e, "test");
        x.f.resume_every_instruction = c.every_instruction;
        // No seeds are registered, so nothing is scanned and only the finishing steps touch the
        // list.
        x.f.run(0);
        ASSERT_EQ(x.f.functions.size(), c.result.size()) << c.what;
        for (std::size_t i = 0; i < c.result.size(); ++i) {
            const Function& f = x.f.functions[i];
            EXPECT_EQ(f.start, c.result[i].start) << c.what;
            EXPECT_EQ(f.end, c.result[i].end) << c.what;
            EXPECT_EQ(f.mode, c.result[i].mode) << c.what;
            EXPECT_EQ(f.resume_points, c.result[i].resume) << c.what;
        }
        EXPECT_EQ(x.f.stat_resume_points, c.resume_points) << c.what;
        EXPECT_EQ(x.f.stat_functions_with_resume_points, c.with_resume_points) << c.what;
        // An exclusion names an address without a mode, so the one row that has it loses both
        // functions at 0x100. A new row that drops another number needs its own expected count.
        EXPECT_EQ(x.f.stat_excluded, c.excluded.empty() ? 0u : 2u) << c.what;
        EXPECT_EQ(x.f.stat_functions, c.result.size()) << c.what;
    }
}

}  // namespace
