/*
 * Checks how a FunctionFinder proposes speculative function entries, from prologues inside code
 * that is copied to RAM and from tables of code pointers. The tests lay out machine code in an
 * Image and call the collecting method directly, without a full run of the finder. The copy scan
 * returns its seeds and leaves the finder's own list alone, while the table harvest appends to
 * harvested_seeds and raises counters that carry over from call to call. Harvesting yields nothing
 * until the code window is set.
 */
#include <gtest/gtest.h>

#include "finder/finder_fixture.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;
constexpr uint32_t kIwram = 0x03000000;

using Finder = FinderOver;

void arm_body(Image& img, uint32_t at) {
    img.arm(at, {a_nop, a_nop, a_nop, a_nop, a_pop(0x8000)});
}

TEST(FinderCodeCopySeeds, ArmAndThumbPrologues) {
    Image img(kBase, 0x400);
    const uint32_t src = kBase + 0x100;
    // ARM copy: push as first word; mov r12,sp + push; conditional push;
    // pushes on r11 and ascending pushes are not entries.
    img.arm(src, {a_push(0x4010)});
    arm_body(img, src + 4);
    img.arm(src + 0x20, {0xE1A0C00D, a_push(0xD800)});
    arm_body(img, src + 0x28);
    img.arm(src + 0x40, {0x192D4000});  // stmdbne sp!, {lr}
    arm_body(img, src + 0x44);
    img.arm(src + 0x60, {0xE92B4000, 0xE8AD4000});
    arm_body(img, src + 0x68);
    // Thumb copy: empty push, push {lr}, push {r0}.
    const uint32_t tsrc = kBase + 0x200;
    img.thumb(tsrc, {0xB400, t_nop, t_nop, t_nop, t_nop, t_nop, t_nop, 0xB500, t_nop, t_nop, t_nop,
                     t_nop, t_nop, 0xB401, t_nop, t_nop, t_nop, t_nop, t_nop});

    Finder x(std::move(img));
    x.f.add_code_copy(kIwram, src, 0x80, "arm copy");
    x.f.add_code_copy(kIwram + 0x1000, tsrc, 0x40, "thumb copy");
    x.f.add_seed(seed(kIwram, CpuMode::Arm));  // also a prologue: not produced again
    x.f.add_seed(seed(kIwram + 0x1000, CpuMode::Thumb));
    const std::vector<FunctionSeed> got = x.f.collect_code_copy_seeds();
    // The mov r12, sp at 0x20 is the entry, not the push behind it at 0x24. In the Thumb copy push
    // {lr} is halfword 7 and push {r0} halfword 13, which gives the offsets 0xE and 0x1A.
    std::vector<std::pair<uint32_t, CpuMode>> want = {{kIwram + 0x20, CpuMode::Arm},
                                                      {kIwram + 0x40, CpuMode::Arm},
                                                      {kIwram + 0x100E, CpuMode::Thumb},
                                                      {kIwram + 0x101A, CpuMode::Thumb}};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].address, want[i].first) << i;
        EXPECT_EQ(got[i].mode, want[i].second) << i;
        EXPECT_TRUE(got[i].speculative);
        EXPECT_FALSE(got[i].pinned);
        // The address is where the code runs and the source is where its bytes lie, at the same
        // offset in both: 0x0300100E comes from tsrc + 0xE, which is 0x0800020E.
        EXPECT_EQ(got[i].source,
                  (got[i].mode == CpuMode::Arm ? src : tsrc) +
                      (got[i].address - (got[i].mode == CpuMode::Arm ? kIwram : kIwram + 0x1000)));
    }
    EXPECT_EQ(x.f.seeds.size(), 2u);  // nothing changed

    // Only copies holding a seed of the same instruction set are scanned.
    FunctionFinder other(x.img.data(), x.img.size(), kBase);
    other.add_code_copy(kIwram, src, 0x80, "arm copy");
    other.add_code_copy(kIwram + 0x1000, tsrc, 0x40, "thumb copy");
    // The modes are crossed here: a Thumb seed sits in the ARM copy, right on an ARM prologue, and
    // an ARM seed in the Thumb copy. A seed in range is not enough to bring out prologues of the
    // other set.
    other.add_seed(seed(kIwram + 0x40, CpuMode::Thumb));
    other.add_seed(seed(kIwram + 0x1000, CpuMode::Arm));
    EXPECT_TRUE(other.collect_code_copy_seeds().empty());
}

// The seeds are in table order. An empty list means the whole table is refused, so the counter of
// harvested tables must stay at 0 too.
struct HarvestCase {
    const char* what;
    std::vector<uint32_t> words;  // the table
    std::vector<std::pair<uint32_t, CpuMode>> seeds;
};

TEST(FinderHarvest, PointerTables) {
    const uint32_t t0 = kBase + 0x100, t1 = kBase + 0x120, t2 = kBase + 0x140;  // Thumb, push {lr}
    const uint32_t a0 = kBase + 0x200, a1 = kBase + 0x220;                      // ARM, stmdb sp!
    const uint32_t plain = kBase + 0x160;                                       // Thumb, no push
    const CpuMode T = CpuMode::Thumb, A = CpuMode::Arm;
    // Even pointers are settled for the table as a whole: plain has no push yet is taken as Thumb
    // alongside t0 and t1, while t0 among ARM prologues voids the table. The last two cases break
    // off after one good pointer, and a single entry does not count as a table.
    const HarvestCase cases[] = {
        {"odd pointers to Thumb code", {t0 + 1, t1 + 1, t2 + 1, 0}, {{t0, T}, {t1, T}, {t2, T}}},
        {"even pointers to Thumb pushes", {t0, t1, plain, 0}, {{t0, T}, {t1, T}, {plain, T}}},
        {"even pointers to ARM prologues", {a0, a1, 0}, {{a0, A}, {a1, A}}},
        {"one Thumb push spoils an ARM table", {a0, a1, t0, 0}, {}},
        {"bit 1 ends the table after one entry", {t0 + 1, kBase + 0x102, t1 + 1}, {}},
        {"outside the code window", {t0 + 1, 0x09000001, t1 + 1}, {}},
    };
    for (const HarvestCase& c : cases) {
        Image img(kBase, 0x400);
        for (uint32_t t : {t0, t1, t2})
            img.thumb(t, {t_push(0x10, true), t_nop, t_nop, t_nop, t_nop, t_pop(0x10, true)});
        img.thumb(plain, {t_nop, t_nop, t_nop, t_nop, t_nop, 0x4770});
        for (uint32_t a : {a0, a1}) {
            img.arm(a, {a_push(0x4000)});
            arm_body(img, a + 4);
        }
        uint32_t at = kBase + 0x300;
        for (uint32_t w : c.words) img.w(at, w), at += 4;
        Finder x(std::move(img));
        x.f.harvest_aot_pointer_table(kBase + 0x300);
        EXPECT_TRUE(x.f.harvested_seeds.empty()) << c.what << ": window closed by default";
        EXPECT_TRUE(x.f.harvested_tables.empty()) << c.what << ": not read, so not marked";
        x.f.harvest_code_start = kBase;
        x.f.harvest_code_end = kBase + 0x300;
        x.f.harvest_aot_pointer_table(kBase + 0x300);
        std::vector<std::pair<uint32_t, CpuMode>> got;
        for (const FunctionSeed& s : x.f.harvested_seeds) {
            got.emplace_back(s.address, s.mode);
            EXPECT_TRUE(s.speculative);
        }
        EXPECT_EQ(got, c.seeds) << c.what;
        EXPECT_EQ(x.f.stat_harvested_tables, c.seeds.empty() ? 0u : 1u) << c.what;
        // A table is read once per finder.
        x.f.harvested_seeds.clear();
        x.f.harvest_aot_pointer_table(kBase + 0x300);
        EXPECT_TRUE(x.f.harvested_seeds.empty()) << c.what;
    }
}

TEST(FinderHarvest, CountsProloguesAndStopsAt1024Entries) {
    Image img(kBase, 0x3000);
    const uint32_t code = kBase + 0x2000;
    img.thumb(code, {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_nop, t_nop, t_nop, t_nop, t_nop,
                     t_nop});
    // From kBase + 4, entry 1024 on points somewhere new.
    for (uint32_t i = 0; i < 1100; ++i)
        img.w(kBase + 4 * i, i >= 1025 ? code + 9 : code + 1 + 2 * (i % 4));
    Finder x(std::move(img));
    x.f.harvest_code_start = kBase;
    x.f.harvest_code_end = kBase + 0x3000;
    // Reads words 1 to 1024 and so stops just short of the new target at word 1025. They cycle
    // through code, code + 2, code + 4 and code + 6, hence four keys. Only code itself holds a
    // push, and the counters go up once per key, not per entry.
    x.f.harvest_aot_pointer_table(kBase + 4);
    ASSERT_EQ(x.f.harvested_seeds.size(), 4u);  // distinct keys only
    EXPECT_EQ(x.f.stat_harvest_prologue, 1u);
    EXPECT_EQ(x.f.stat_harvest_no_prologue, 3u);
    // One entry further on, a new table reaches the new target; known keys
    // are not produced again.
    x.f.harvest_aot_pointer_table(kBase + 8);
    // This read covers words 2 to 1025, so only its last entry is new, and its seed goes behind
    // the four already there.
    ASSERT_EQ(x.f.harvested_seeds.size(), 5u);
    EXPECT_EQ(x.f.harvested_seeds[4].address, code + 8);
    EXPECT_EQ(x.f.stat_harvested_tables, 2u);
}

}  // namespace
