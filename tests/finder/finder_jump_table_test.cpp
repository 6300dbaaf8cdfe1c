/*
 * Checks how switch dispatches are recognised, how their pointer tables are read and how the
 * entries become seeds. A test writes code, a literal and a table into an image and calls
 * discover_one on the entry address, without run, so the results are as a single scan leaves them.
 * A comparison before the dispatch decides how many entries are read; without a usable bound,
 * reading ends at the first entry that fails. An accepted table shows up together in jump_tables,
 * data_ranges, discovered_seeds and the counters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "finder/finder_fixture.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;
constexpr uint32_t kTable = kBase + 0x20;
constexpr uint32_t kCases = kBase + 0x80;

// CMP r0,#5; BHI; LSL r0,r0,#2; LDR r1,=table; ADD r0,r0,r1; LDR r0,[r0];
// MOV pc,r0 with six cases of `bx lr; bx lr` at kCases + 4i.
Image thumb_switch(int cmp_imm, Cond bound_cond, int good_entries, int entries = 6) {
    Image img(kBase, 0x400);
    img.thumb(kBase, {t_cmp(0, cmp_imm), t_bcond(bound_cond, kBase + 2, kBase + 0x40),
                      t_lsl(0, 0, 2), t_ldr_lit(1, kBase + 6, kBase + 0x10), t_add(0, 0, 1),
                      t_ldr(0, 0, 0), t_mov_hi(15, 0), t_nop});
    img.w(kBase + 0x10, kTable);
    img.thumb(kBase + 0x40, {0x4770});
    // The table has room for eight words between kBase + 0x20 and the BX LR at kBase + 0x40. It is
    // written last, so a ninth entry would overwrite that default target.
    for (int i = 0; i < entries; ++i) {
        // A zero entry points outside the image and so serves as the bad entry. Good entries are
        // even addresses: MOV pc does not switch modes, so they still mean Thumb code without bit
        // 0.
        img.w(kTable + 4 * i, i < good_entries ? kCases + 4 * i : 0);
        img.thumb(kCases + 4 * i, {0x4770, 0x4770});
    }
    return img;
}

using Finder = FinderOver;

TEST(FinderJumpTable, BoundedThumbTableReadsExactlyTheBound) {
    // Eight valid entries are laid out, but CMP #5 with BHI lets only indices 0 to 5 through.
    // Reading on for as long as entries look good would wrongly give eight.
    Finder x(thumb_switch(5, HI, 8, 8));
    x.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    ASSERT_EQ(x.f.jump_tables.size(), 1u);
    const JumpTable& jt = x.f.jump_tables[0];
    EXPECT_EQ(jt.table, kTable);
    EXPECT_EQ(jt.count, 6u);
    EXPECT_EQ(jt.site, kBase + 0xC);
    EXPECT_EQ(jt.mode, CpuMode::Thumb);
    EXPECT_FALSE(jt.via_bx);
    EXPECT_TRUE(jt.bounded);
    ASSERT_EQ(x.f.discovered_seeds.size(), 6u);
    EXPECT_EQ(x.f.discovered_seeds[5].address, kCases + 20);
    EXPECT_EQ(x.f.discovered_seeds[5].name, "autojt_08000020_05");
    EXPECT_EQ(x.f.discovered_seeds[5].mode, CpuMode::Thumb);
    ASSERT_EQ(x.f.data_ranges.size(), 1u);
    EXPECT_EQ(x.f.data_ranges[0].start, kTable);
    EXPECT_EQ(x.f.data_ranges[0].end, kTable + 24);
    EXPECT_EQ(x.f.data_ranges[0].name, "auto jump_table");
    EXPECT_EQ(x.f.stat_jump_table_sites, 1u);
    EXPECT_EQ(x.f.stat_jump_table_cases, 6u);
    EXPECT_EQ(x.f.stat_jump_tables, 1u);
    EXPECT_EQ(x.f.functions[0].branch_targets, (std::vector<uint32_t>{kBase + 0x40}));
}

TEST(FinderJumpTable, RejectionsChangeOnlyCounters) {
    // With CMP #5 and BHI six entries are wanted, and one bad entry among them rejects the whole
    // table instead of shortening it. CMP #0 with CS lets only indices below zero fall through,
    // which is no bound, and one good entry is then too few. In the overlap row, the single range
    // counted below is the one the test added.
    struct Case {
        const char* what;
        int cmp_imm;
        Cond cond;
        int good;
        bool range_over_table;
        uint64_t FunctionFinder::*counter;
    } cases[] = {
        {"bounded with a bad entry", 5, HI, 5, false, &FunctionFinder::stat_jt_reject_bounded},
        {"cs with zero gives no bound; one entry", 0, CS, 1, false,
         &FunctionFinder::stat_jt_reject_unbounded},
        {"first word already data", 5, HI, 6, true, &FunctionFinder::stat_jt_overlap},
    };
    for (const Case& c : cases) {
        Finder x(thumb_switch(c.cmp_imm, c.cond, c.good));
        if (c.range_over_table) x.f.add_data_range(kTable, kTable + 4, "known");
        x.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
        EXPECT_TRUE(x.f.jump_tables.empty()) << c.what;
        EXPECT_TRUE(x.f.discovered_seeds.empty()) << c.what;
        EXPECT_EQ(x.f.data_ranges.size(), c.range_over_table ? 1u : 0u) << c.what;
        EXPECT_EQ(x.f.*c.counter, 1u) << c.what;
        // The address is remembered even though the table was refused.
        EXPECT_EQ(x.f.jump_table_addresses.count(kTable), 1u) << c.what;
    }
}

TEST(FinderJumpTable, UnboundedTableStopsAtFirstBadEntry) {
    Finder x(thumb_switch(0, CS, 4, 8));
    // Slot 3 lies at kTable + 3 * 4 = kTable + 12 and holds a good pointer, so it is the data
    // range, not the word's value, that ends the table after three entries.
    x.f.add_data_range(kTable + 12, kTable + 16, "cuts the table");
    x.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    ASSERT_EQ(x.f.jump_tables.size(), 1u);
    EXPECT_EQ(x.f.jump_tables[0].count, 3u);
    EXPECT_FALSE(x.f.jump_tables[0].bounded);
}

// gcc's ARM switch: CMP r3,#imm; LDRcc pc,[pc,r3,LSL #2]; B default; and
// the table right behind. The load dispatches by itself, and its own
// condition bounds the index.
TEST(FinderJumpTable, ArmLoadIntoPcReadsTheTableBehindIt) {
    // LS loads for indices 0 to 5, which makes six entries; CC leaves out 5 itself, which makes
    // five. HI loads only for indices above 5, so it says nothing about the table's size, and
    // reading runs through seven good words to the zero behind them.
    struct Case {
        const char* what;
        bool compare;
        Cond cond;
        uint32_t count;
        bool bounded;
    } cases[] = {
        {"LS after CMP #5", true, LS, 6, true},
        {"CC after CMP #5", true, CC, 5, true},
        {"no comparison: read to the first bad entry", false, AL, 7, false},
        {"HI loads out of range: no bound", true, HI, 7, false},
    };
    // The load sits at kBase + 4 and PC reads eight bytes ahead in ARM state, so its base is kBase
    // + 0xC, the word after the branch to the default.
    const uint32_t table = kBase + 0xC;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image img(kBase, 0x400);
        img.arm(kBase, {c.compare ? a_cmp(3, 5) : a_nop, a_ldr_lsl2(15, 15, 3, c.cond),
                        a_b(kBase + 8, kBase + 0x60)});
        img.arm(kBase + 0x60, {a_bx(14)});
        for (uint32_t i = 0; i < 7; ++i) img.w(table + 4 * i, kCases + 4 * i);
        img.w(table + 28, 0);
        for (uint32_t i = 0; i < 16; ++i) img.arm(kCases + 4 * i, {a_bx(14)});
        Finder x(std::move(img));
        x.f.discover_one(kBase, CpuMode::Arm, "", 0, false);
        ASSERT_EQ(x.f.jump_tables.size(), 1u);
        const JumpTable& jt = x.f.jump_tables[0];
        EXPECT_EQ(jt.table, table);
        EXPECT_EQ(jt.count, c.count);
        EXPECT_EQ(jt.bounded, c.bounded);
        EXPECT_EQ(jt.site, kBase + 4);
        EXPECT_FALSE(jt.via_bx);
        EXPECT_EQ(x.f.stat_jump_table_sites, 1u);
        ASSERT_EQ(x.f.discovered_seeds.size(), c.count);
        EXPECT_EQ(x.f.discovered_seeds[2].address, kCases + 8);
        EXPECT_EQ(x.f.discovered_seeds[2].mode, CpuMode::Arm);
        EXPECT_EQ(x.f.data_ranges[0].end, table + 4 * c.count);
    }
}

// LDR r2,=table; CMP r0,#imm; BHI; LDR r1,[r2,r0,LSL #2]; BX r1 in ARM code.
TEST(FinderJumpTable, ArmTableThroughBxTakesModesFromTheEntries) {
    Image img(kBase, 0x2000);
    const uint32_t table = kBase + 0x100;
    img.arm(kBase, {a_ldr_lit(2, kBase, kBase + 0x18), a_cmp(0, 200),
                    a_b(kBase + 8, kBase + 0x40, HI), a_ldr_lsl2(1, 2, 0), a_bx(1), a_nop, table});
    img.arm(kBase + 0x40, {a_bx(14)});
    // 101 good cases (ARM and Thumb alternating), then an ARM pointer with bit 1 set.
    for (uint32_t i = 0; i <= 103; ++i) {
        const uint32_t code = kBase + 0x400 + 8 * i;
        img.arm(code, {a_bx(14), a_bx(14)});
        // Odd entries carry bit 0 and select Thumb through BX; even ones select ARM. Entry 101 has
        // bit 1 set and bit 0 clear, which is no aligned ARM address, so entries 0 to 100 are the
        // 101 that count.
        if (i <= 101) img.w(table + 4 * i, i == 101 ? code + 2 : (i & 1) ? code + 1 : code);
    }
    img.w(kBase + 4, a_nop);  // no bound: the table is read to its first bad entry
    Finder x(std::move(img));
    x.f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    ASSERT_EQ(x.f.jump_tables.size(), 1u);
    EXPECT_TRUE(x.f.jump_tables[0].via_bx);
    EXPECT_EQ(x.f.jump_tables[0].count, 101u);
    ASSERT_EQ(x.f.discovered_seeds.size(), 101u);
    EXPECT_EQ(x.f.discovered_seeds[7].name, "autojt_08000100_07");
    EXPECT_EQ(x.f.discovered_seeds[7].mode, CpuMode::Thumb);
    EXPECT_EQ(x.f.discovered_seeds[100].name, "autojt_08000100_100");
    EXPECT_EQ(x.f.discovered_seeds[100].mode, CpuMode::Arm);

    // A second site dispatching through the same table is not read again.
    Image again = x.img;
    again.arm(kBase + 0x300,
              {a_ldr_lit(2, kBase + 0x300, kBase + 0x30C), a_ldr_lsl2(1, 2, 0), a_bx(1), table});
    Finder y(std::move(again));
    y.f.discover_one(kBase, CpuMode::Arm, "", 0, false);
    y.f.discover_one(kBase + 0x300, CpuMode::Arm, "", 0, false);
    // Both dispatch sites are counted, but the table's address is already known at the second one,
    // so no second record is made.
    EXPECT_EQ(y.f.stat_jump_table_sites, 2u);
    EXPECT_EQ(y.f.jump_tables.size(), 1u);
}

TEST(FinderJumpTable, BoundOnTheTakenPathIsHandedToTheTarget) {
    // CMP r0,#3; BLS L; BX LR; L: LSL r0,r0,#2; LDR r1,=table; ADD; LDR; MOV pc
    Image img(kBase, 0x400);
    const uint32_t L = kBase + 0x40;
    img.thumb(kBase, {t_cmp(0, 3), t_bcond(LS, kBase + 2, L), 0x4770});
    img.thumb(L, {t_lsl(0, 0, 2), t_ldr_lit(1, L + 2, L + 0x10), t_add(0, 0, 1), t_ldr(0, 0, 0),
                  t_mov_hi(15, 0)});
    img.w(L + 0x10, kTable);
    for (int i = 0; i < 6; ++i) {
        img.w(kTable + 4 * i, kCases + 4 * i);
        img.thumb(kCases + 4 * i, {0x4770, 0x4770});
    }
    Finder x(std::move(img));
    x.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    ASSERT_EQ(x.f.seed_bounds.count(L), 1u);
    EXPECT_EQ(x.f.seed_bounds[L].reg, 0);
    // The stored bound is the highest allowed index, not a count: 3 gives 3 + 1 = 4 entries below,
    // although six valid ones are present.
    EXPECT_EQ(x.f.seed_bounds[L].bound, 3u);
    // This scan must come second: the code at L has no comparison of its own and relies on the
    // bound the first scan left.
    x.f.discover_one(L, CpuMode::Thumb, "", 0, false);
    ASSERT_EQ(x.f.jump_tables.size(), 1u);
    EXPECT_EQ(x.f.jump_tables[0].count, 4u);
    EXPECT_TRUE(x.f.jump_tables[0].bounded);
}

// A speculative scan that accepts a table and a bound and then meets data is
// dropped with everything it accepted, so a later real scan finds them again.
TEST(FinderJumpTable, DroppedSpeculativeScanRollsBackItsTables) {
    Image img(kBase, 0x400);
    const uint32_t veneer = kBase + 0x60;
    // The dispatch is a call to a veneer doing BX r0, so the scan goes on behind the BL. There CMP
    // r2,#3 with BLS leaves a bound for kBase + 0x4A, and only then comes the branch into data at
    // kBase + 0x300. Table and bound are therefore accepted before the collision.
    img.thumb(kBase, {t_cmp(0, 5), t_bcond(HI, kBase + 2, kBase + 0x48), t_lsl(0, 0, 2),
                      t_ldr_lit(1, kBase + 6, kBase + 0x1C), t_add(0, 0, 1), t_ldr(0, 0, 0)});
    uint32_t at = img.bl(kBase + 0xC, veneer);
    img.thumb(at, {t_cmp(2, 3), t_bcond(LS, at + 2, kBase + 0x4A), t_b(at + 4, kBase + 0x300)});
    img.w(kBase + 0x1C, kTable);
    img.thumb(kBase + 0x48, {0x4770, 0x4770});
    img.thumb(veneer, {t_bx(0)});
    for (int i = 0; i < 6; ++i) {
        // BX takes the mode from bit 0, so it is set here. A case is six halfwords, 12 bytes, and
        // opens by pushing lr, which lets it be harvested as a function too.
        img.w(kTable + 4 * i, kCases + 12 * i + 1);
        img.thumb(kCases + 12 * i, {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_pop(0, true)});
    }
    Finder x(std::move(img));
    x.f.add_data_range(kBase + 0x300, kBase + 0x310, "data");
    x.f.harvest_code_start = kBase;
    x.f.harvest_code_end = kBase + 0x400;
    x.f.discover_one(kBase, CpuMode::Thumb, "", 0, true);
    EXPECT_TRUE(x.f.functions.empty());
    EXPECT_TRUE(x.f.jump_tables.empty());
    EXPECT_EQ(x.f.data_ranges.size(), 1u);
    // An address left behind here would make the later real scan treat the table as already read.
    EXPECT_TRUE(x.f.jump_table_addresses.empty());
    EXPECT_TRUE(x.f.seed_bounds.empty());
    EXPECT_TRUE(x.f.harvested_tables.empty());
    EXPECT_TRUE(x.f.harvested_keys.empty());
    EXPECT_TRUE(x.f.discovered_seeds.empty());
    EXPECT_TRUE(x.f.harvested_seeds.empty());
    EXPECT_EQ(x.f.stat_jump_tables + x.f.stat_jump_table_cases + x.f.stat_jump_table_sites +
                  x.f.stat_harvested_tables + x.f.stat_harvest_prologue,
              0u);

    x.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
    ASSERT_EQ(x.f.functions.size(), 1u);
    ASSERT_EQ(x.f.jump_tables.size(), 1u);
    EXPECT_EQ(x.f.jump_tables[0].count, 6u);
    EXPECT_EQ(x.f.discovered_seeds.size(), 6u);
    EXPECT_EQ(x.f.harvested_seeds.size(), 6u);
    EXPECT_EQ(x.f.seed_bounds.count(kBase + 0x4A), 1u);
    EXPECT_EQ(x.f.collisions.size(), 1u);
}

TEST(FinderJumpTableSwitches, ReportLineAndSwitchOff) {
    // The threadsafe style starts the test program anew for the child, so setenv acts on that
    // process alone and the variables do not leak into other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto scan = [](bool expect_table) {
        Finder x(thumb_switch(5, HI, 6));
        x.f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
        std::exit(x.f.jump_tables.size() == (expect_table ? 1u : 0u) ? 0 : 1);
    };
    EXPECT_EXIT((setenv("CORVANE_JT_REPORT", "", 1), scan(true)), testing::ExitedWithCode(0),
                "\\[jt\\] base=0x08000020 site=0x0800000C MOVpc  bound=yes  want=6 got=6 -> EMIT");
    // Even the value 0 switches jump tables off, so it does not mean "keep them on".
    EXPECT_EXIT((setenv("CORVANE_NO_JT", "0", 1), scan(false)), testing::ExitedWithCode(0), "");
}

}  // namespace
