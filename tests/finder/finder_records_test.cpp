/*
 * Checks the lookups and records that scanning rests on: where an address's bytes are read, which
 * addresses count as data, how seeds, exclusions and collisions are stored, and when bytes look
 * like code or a function start. Most tests build an image, register copies or ranges on a finder
 * and query it directly; only the last one runs a scan. Registration order matters, because where
 * copies or ranges overlap the one added first answers.
 */
#include <gtest/gtest.h>

#include <random>

#include "finder/finder.h"
#include "finder/finder_asm.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;

TEST(FinderMapping, CodeCopiesDecideWhereBytesAreRead) {
    Image img(kBase, 0x100);
    img.w(kBase + 0x40, 0x11111111);
    img.w(kBase + 0x80, 0x22222222);
    FunctionFinder f(img.data(), img.size(), kBase);
    f.add_code_copy(0x03000000, kBase + 0x40, 0x20, "first");
    f.add_code_copy(0x03000000, kBase + 0x80, 0x20, "overlapping, added later");
    f.add_code_copy(kBase, 0x09000000, 0x10, "source outside the image");

    uint32_t out = 0xDEAD;
    EXPECT_TRUE(f.map_addr_to_source(0x03000004, &out));
    EXPECT_EQ(out, kBase + 0x44);
    EXPECT_EQ(f.read_u32(0x03000000), 0x11111111u);
    EXPECT_EQ(f.read_u16(0x03000002), 0x1111u);

    // Inside the image by its own address, but its copy's bytes are not.
    out = 0xDEAD;
    // Copies are consulted before the image's own address range. The third copy covers this
    // address and its source lies outside the image, so the lookup fails and leaves out untouched
    // instead of falling back to the image.
    EXPECT_FALSE(f.map_addr_to_source(kBase + 4, &out));
    EXPECT_EQ(out, 0xDEADu);
    EXPECT_FALSE(f.map_addr_to_source(0x03000020, &out));

    // A read must fit entirely: four bytes at +0xFC end exactly at the image's end, while at +0xFD
    // they run one byte over. The length is checked against the image and not the copy: 0x0300001E
    // reads two bytes past the copy's end, but its source bytes from kBase + 0x5E are still in the
    // image.
    struct Case {
        uint32_t addr, n;
        bool readable;
    } cases[] = {
        {kBase + 0xFC, 4, true}, {kBase + 0xFD, 4, false}, {kBase + 0x100, 1, false},
        {kBase - 4, 4, false},   {0x0300001C, 4, true},    {0x0300001E, 4, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.can_read_at(c.addr, c.n), c.readable) << std::hex << c.addr << " n=" << c.n;
    // An unreadable address gives 0, so a caller cannot tell it from a stored zero without asking
    // can_read_at.
    EXPECT_EQ(f.read_u32_public(kBase + 0x100), 0u);
    EXPECT_EQ(f.read_u32_public(kBase + 0x80), 0x22222222u);
}

TEST(FinderSetup, RangesExcludesSeedsAndCollisions) {
    Image img(kBase, 0x40);
    FunctionFinder f(img.data(), img.size(), kBase);
    f.add_data_range(kBase + 0x10, kBase + 0x10, "empty");
    f.add_data_range(kBase + 0x20, kBase + 0x10, "reversed");
    f.add_data_range(kBase + 0x08, kBase + 0x18, "outer");
    f.add_data_range(kBase + 0x0C, kBase + 0x10, "inner");
    EXPECT_EQ(f.find_data_range(kBase + 0x0C)->name, "outer");
    // The end is exclusive. This address also lies between the two ends of the reversed range,
    // which shows that such a range covers nothing and is not swapped round.
    EXPECT_EQ(f.find_data_range(kBase + 0x18), nullptr);
    EXPECT_FALSE(f.addr_in_data_range(kBase + 0x04));

    f.add_exclude(kBase, "first");
    f.add_exclude(kBase, "second");
    EXPECT_EQ(f.excludes.size(), 1u);
    EXPECT_EQ(f.exclude_reasons.at(kBase), "second");

    f.add_seed({kBase, CpuMode::Thumb, "a", 0, false, true});
    f.add_seed({kBase, CpuMode::Thumb, "a", 0, false, false});
    EXPECT_EQ(f.seeds.size(), 2u);
    // Both seeds are kept, but only the pinned one adds a key. A key is twice the address plus 1
    // for Thumb, computed in 64 bits because doubling a high address would overflow 32.
    EXPECT_EQ(f.pinned_keys, (std::unordered_set<uint64_t>{uint64_t(kBase) * 2 + 1}));

    f.quiet = true;
    f.record_collision(kBase + 0x0C, kBase, "fn", "branch");
    // While quiet is set, a collision only raises the flag, which is how a speculative scan can
    // learn that it met data.
    EXPECT_TRUE(f.collisions.empty());
    EXPECT_TRUE(f.collision_in_quiet);
    f.quiet = false;
    f.record_collision(kBase + 0x0C, kBase, "fn", "branch");
    f.record_collision(kBase + 0x30, kBase, "fn", "seed");
    ASSERT_EQ(f.collisions.size(), 2u);
    EXPECT_EQ(f.collisions[0].range_name, "outer");
    EXPECT_EQ(f.collisions[0].range_start, kBase + 0x08);
    EXPECT_EQ(f.collisions[0].range_end, kBase + 0x18);
    // An address outside the known ranges is still recorded, with a range end of 0.
    EXPECT_EQ(f.collisions[1].range_end, 0u);
    EXPECT_EQ(f.collisions[1].kind, "seed");
}

// Many ranges switch the membership test to a sorted index; it must agree
// with the plain first-match search everywhere, also after ranges are added.
TEST(FinderSetup, ManyDataRangesAgreeWithLinearSearch) {
    Image img(kBase, 0x10);
    FunctionFinder f(img.data(), img.size(), kBase);
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 40; ++i) {
            const uint32_t s = kBase + rng() % 0x2000;
            // Lengths run from -0x20 to 0xDF, so empty and reversed ranges are mixed in. The
            // highest possible end is 0x1FFF + 0xDF = 0x20DE past kBase, so the sweep below passes
            // the last range on both sides. The fixed generator seed makes a failure repeatable.
            f.add_data_range(s, s + rng() % 0x100 - 0x20, "r");
        }
        for (uint32_t a = kBase - 0x40; a < kBase + 0x2200; a += 2)
            ASSERT_EQ(f.addr_in_data_range(a), f.find_data_range(a) != nullptr) << std::hex << a;
    }
}

TEST(FinderRecognition, LooksLikeCode) {
    Image img(kBase, 0x40);
    img.thumb(kBase, {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_nop, kThumbUndef});
    img.arm(kBase + 0x20, {a_push(0x4010), a_nop, a_nop, a_nop, a_nop, 0xEE000000});
    img.w(kBase + 0x3C, a_nop);
    FunctionFinder f(img.data(), img.size(), kBase);
    f.add_data_range(kBase + 0x10, kBase + 0x14, "data");

    // Strict mode checks six instructions. From kBase these are the push and five nops; from kBase
    // + 2 the sixth is the undefined one at +0xC, which the lenient mode does not reach. Running
    // out of image after at least one good instruction is no failure, but having none to read is.
    struct Case {
        uint32_t addr;
        CpuMode mode;
        bool strict, expected;
    } cases[] = {
        {kBase, CpuMode::Thumb, true, true},
        {kBase + 1, CpuMode::Thumb, false, false},  // mode bit must be stripped first
        {kBase + 2, CpuMode::Thumb, true, false},   // undefined sixth instruction
        {kBase + 2, CpuMode::Thumb, false, true},
        {kBase + 0x22, CpuMode::Arm, false, false},  // misaligned for ARM
        {kBase + 0x20, CpuMode::Arm, true, false},   // undefined sixth word
        {kBase + 0x24, CpuMode::Arm, true, false},
        {kBase + 0x3C, CpuMode::Arm, true, true},      // one good word, then the image ends
        {kBase + 0x10, CpuMode::Thumb, false, false},  // in a data range
        {kBase + 0x40, CpuMode::Thumb, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.looks_like_code(c.addr, c.mode, c.strict), c.expected) << std::hex << c.addr;
}

TEST(FinderRecognition, Prologues) {
    Image img(kBase, 0x30);
    img.w(kBase, 0x12345678);
    img.w(kBase + 4, a_push(0x4030));
    img.w(kBase + 8, 0x092D4000);     // stmdbeq sp!, {lr}: any condition counts
    img.w(kBase + 0x10, 0xE92B4000);  // stmdb r11!, {lr}
    img.w(kBase + 0x14, 0xE8AD4000);  // stmia sp!, {lr}
    img.w(kBase + 0x2C, a_push(0x4000));
    img.thumb(kBase + 0x20, {0xB500, 0xB5F0, 0xB410});
    FunctionFinder f(img.data(), img.size(), kBase);
    EXPECT_TRUE(f.is_arm_func_prologue(kBase));  // found in the second word
    EXPECT_TRUE(f.is_arm_func_prologue(kBase + 8));
    // Neither word examined here qualifies: the first stores through r11 instead of sp, and the
    // second counts upwards, which is not a push.
    EXPECT_FALSE(f.is_arm_func_prologue(kBase + 0x10));
    EXPECT_TRUE(f.is_arm_func_prologue(kBase + 0x28));
    EXPECT_FALSE(f.is_arm_func_prologue(kBase + 0x30));  // unreadable
    EXPECT_TRUE(f.is_thumb_func_prologue(kBase + 0x20));
    EXPECT_TRUE(f.is_thumb_func_prologue(kBase + 0x22));
    // 0xB410 pushes r4 without lr, so it does not mark a function start.
    EXPECT_FALSE(f.is_thumb_func_prologue(kBase + 0x24));
}

// A word that a literal load reads becomes a speculative seed only when it
// points at plausible code: Thumb by bit 0, ARM with a prologue up front.
TEST(FinderRecognition, LiteralCodePointers) {
    Image img(kBase, 0x200);
    const uint32_t lit = kBase + 8;
    img.thumb(kBase, {t_ldr_lit(0, kBase, lit), 0x4770});
    img.thumb(kBase + 0x100, {t_push(0, true), t_nop, t_nop, t_nop, t_nop, t_pop(0, true)});
    img.arm(kBase + 0x140, {a_nop, a_push(0x4000), a_nop, a_nop, a_nop, a_pop(0x8000)});
    img.arm(kBase + 0x180, {a_nop, a_nop, a_push(0x4000), a_nop, a_nop, a_pop(0x8000)});
    struct Case {
        const char* what;
        uint32_t value;
        bool seed;
        CpuMode mode;
    } cases[] = {
        {"thumb pointer", kBase + 0x101, true, CpuMode::Thumb},
        {"arm pointer, prologue in its second word", kBase + 0x140, true, CpuMode::Arm},
        {"arm pointer with bit 1 set", kBase + 0x102, false, CpuMode::Arm},
        {"arm prologue too late", kBase + 0x180, false, CpuMode::Arm},
        {"its copy maps outside the image", kBase + 0x1C1, false, CpuMode::Thumb},
        {"outside the image", 0x03000001, false, CpuMode::Thumb},
        {"in a data range", kBase + 0x101, false, CpuMode::Thumb},
    };
    for (const Case& c : cases) {
        // The literal is rewritten in the shared image before a new finder is built, so no seeds
        // or counters carry over between rows.
        img.w(lit, c.value);
        FunctionFinder f(img.data(), img.size(), kBase);
        f.add_code_copy(kBase + 0x1C0, 0x09000000, 0x40, "broken copy");
        // The row's text switches the range on, so rewording it would turn this case into an
        // accepted pointer.
        if (std::string(c.what) == "in a data range")
            f.add_data_range(kBase + 0x100, kBase + 0x102, "data");
        f.discover_one(kBase, CpuMode::Thumb, "", 0, false);
        // The load is counted whether or not its word is accepted as a seed.
        EXPECT_EQ(f.stat_literal_loads, 1u) << c.what;
        EXPECT_EQ(f.stat_literal_seeds, c.seed ? 1u : 0u) << c.what;
        ASSERT_EQ(f.literal_seeds.size(), c.seed ? 1u : 0u) << c.what;
        if (!c.seed) continue;
        EXPECT_EQ(f.literal_seeds[0].address, c.value & ~1u) << c.what;
        EXPECT_EQ(f.literal_seeds[0].mode, c.mode) << c.what;
        EXPECT_TRUE(f.literal_seeds[0].speculative) << c.what;
        EXPECT_EQ(f.literal_seeds[0].source, 0u) << c.what;
    }
}

}  // namespace
