/*
 * Assembles short ARM and Thumb snippets into in-memory images and checks the verdict
 * link_register_dead_at gives for their first address. LR counts as dead when every path
 * overwrites it before reading it; a read, a software interrupt, an undefined word or unreadable
 * code makes it live. A table covers what single instructions and branches decide, and two further
 * tests cover the length of the walk and the addresses it may read. Each check builds its image
 * first, then passes its bytes, size and base to the query.
 */
#include <gtest/gtest.h>

#include "emitter/lr_liveness.h"
#include "finder/finder_asm.h"

using corvane::link_register_dead_at;

namespace {

constexpr uint32_t kAt = 0x08000100;

struct Case {
    const char* name;
    bool thumb;
    // For Thumb each element is one halfword, so a BL pair takes two elements; for ARM each is a
    // full word.
    std::vector<uint32_t> code;  // placed at kAt
    bool dead;
};

TEST(LinkRegisterLiveness, FirstInstructionsDecide) {
    // The halves are encoded for kAt and kAt + 2, so they must stay the first two elements of
    // their case.
    auto [bl_hi, bl_lo] = fasm::t_bl(kAt, 0x08000400);
    const Case cases[] = {
        {"thumb push lr stores it", true, {fasm::t_push(0x10, true)}, false},
        {"arm bl overwrites", false, {fasm::a_bl(kAt, 0x08000400)}, true},
        {"conditional arm bl", false, {0x0B000000u}, false},
        {"thumb bl pair overwrites", true, {bl_hi, bl_lo}, true},
        {"mov lr, r0", false, {fasm::a_mov(14, 0)}, true},
        {"thumb mov lr, r0", true, {fasm::t_mov_hi(14, 0)}, true},
        {"moveq lr, r0 then bx lr", false, {0x01A0E000u, fasm::a_bx(14)}, false},
        {"mov lr, lr reads it", false, {fasm::a_mov(14, 14)}, false},
        {"add r0, lr, #4 reads it", false, {0xE28E0004u}, false},
        {"mul naming lr", false, {0xE0000E91u, fasm::a_mov(14, 0)}, false},
        {"ldr lr, [r0]", false, {0xE590E000u}, true},
        {"str lr, [r0]", false, {0xE580E000u}, false},
        {"ldm into lr", false, {0xE8BD4000u}, true},
        {"cmp then mov lr", false, {fasm::a_cmp(0, 1), fasm::a_mov(14, 1)}, true},
        {"branch to itself", false, {fasm::a_b(kAt, kAt)}, true},
        {"swi", false, {0xEF000000u}, false},
        {"undefined", false, {fasm::kFill}, false},
        {"cond branch: taken writes lr, fall-through returns",
         false,
         {fasm::a_b(kAt, kAt + 8, fasm::EQ), fasm::a_bx(14), fasm::a_mov(14, 0)},
         false},
        {"cond branch: both paths write lr",
         false,
         {fasm::a_b(kAt, kAt + 8, fasm::EQ), fasm::a_mov(14, 1), fasm::a_mov(14, 0)},
         true},
    };
    for (const Case& c : cases) {
        // A fresh image per case keeps code from a longer earlier case from lying behind a shorter
        // one.
        fasm::Image img(0x08000000, 0x1000);
        uint32_t at = kAt;
        for (uint32_t v : c.code) {
            if (c.thumb) {
                img.h(at, uint16_t(v));
                at += 2;
            } else {
                img.w(at, v);
                at += 4;
            }
        }
        EXPECT_EQ(link_register_dead_at(img.data(), img.size(), img.base, kAt, c.thumb), c.dead) << c.name;
    }
}

TEST(LinkRegisterLiveness, BudgetBoundsTheWalk) {
    // 200 fillers leave the write of LR within reach and the answer is dead; after 300 the walk
    // has given up and must answer live.
    for (uint32_t nops : {200u, 300u}) {
        fasm::Image img(0x08000000, 0x1000);
        uint32_t at = kAt;
        for (uint32_t i = 0; i < nops; ++i) at = img.arm(at, {fasm::a_nop});
        img.arm(at, {fasm::a_mov(14, 0)});
        EXPECT_EQ(link_register_dead_at(img.data(), img.size(), img.base, kAt, false), nops < 256) << nops;
    }
}

TEST(LinkRegisterLiveness, UnreadableCodeIsLive) {
    fasm::Image img(0x08000000, 0x200);
    // The image ends at 0x08000200, so this is its last whole word. A word read at 0x080001FE
    // would need two bytes beyond the end.
    img.arm(0x080001FC, {fasm::a_mov(14, 0)});
    EXPECT_TRUE(link_register_dead_at(img.data(), img.size(), img.base, 0x080001FC, false));
    EXPECT_FALSE(link_register_dead_at(img.data(), img.size(), img.base, 0x080001FE, false)) << "past the end";
    EXPECT_FALSE(link_register_dead_at(img.data(), img.size(), img.base, 0x08000200, false));

    // 0x080000FC lies four bytes below this base, where an unsigned offset would wrap to
    // 0xFFFFFFFC.
    fasm::Image high(0x08000100, 0x100);
    high.arm(0x08000100, {fasm::a_mov(14, 0)});
    EXPECT_FALSE(link_register_dead_at(high.data(), high.size(), high.base, 0x080000FC, false)) << "below base";
    EXPECT_FALSE(link_register_dead_at(nullptr, 0, 0x08000000, 0x08000100, false));

    // RAM code may change at run time: live without looking at it.
    for (uint32_t ram : {0x02000000u, 0x03000000u}) {
        fasm::Image r(ram, 0x100);
        r.arm(ram, {fasm::a_mov(14, 0)});
        EXPECT_FALSE(link_register_dead_at(r.data(), r.size(), r.base, ram, false)) << std::hex << ram;
    }
    // The BIOS area is readable.
    fasm::Image bios(0, 0x100);
    bios.arm(0x40, {fasm::a_mov(14, 0)});
    EXPECT_TRUE(link_register_dead_at(bios.data(), bios.size(), bios.base, 0x40, false));
}

}  // namespace
