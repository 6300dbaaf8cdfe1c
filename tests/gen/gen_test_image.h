// A small cartridge for the generator and lockstep tests: an ARM entry that
// stores to IWRAM, loops, and switches to Thumb code that calls a function
// and parks in an idle loop.
#pragma once

#include <cstdint>
#include <vector>

#include "finder/finder_asm.h"

namespace gentest {

inline constexpr uint32_t kBase = 0x08000000;
inline constexpr uint32_t kArmLoop = 0x080000CC;
inline constexpr uint32_t kThumbEntry = 0x080000E0;
inline constexpr uint32_t kThumbMovR3 = 0x080000E2;  // movs r3, #7
inline constexpr uint32_t kThumbAfterCall = 0x080000E8;
inline constexpr uint32_t kThumbIdle = 0x080000EC;
inline constexpr uint32_t kThumbFunc = 0x08000100;

inline fasm::Image make_cart() {
    using namespace fasm;
    Image img(kBase, 0x400);
    img.arm(kBase, {a_b(kBase, 0x080000C0)});
    img.arm(0x080000C0, {
                            a_mov_imm(0, 5),
                            0xE3A01403u,  // mov r1, #0x03000000
                            0xE5810000u,  // str r0, [r1]
                            0xE2800001u,  // add r0, r0, #1       (kArmLoop)
                            a_cmp(0, 9),
                            a_b(0x080000D4, kArmLoop, NE),
                            0xE28F2001u,  // add r2, pc, #1 -> kThumbEntry | 1
                            a_bx(2),
                        });
    img.thumb(kThumbEntry, {t_movs(0, 0), t_movs(3, 7)});
    img.bl(0x080000E4, kThumbFunc);
    img.thumb(kThumbAfterCall, {t_cmp(0, 3), t_bcond(NE, 0x080000EA, 0x080000E4), t_b(kThumbIdle, kThumbIdle)});
    img.thumb(kThumbFunc, {
                              t_push(0, true),
                              0x1C40,  // adds r0, r0, #1
                              t_add(3, 3, 3),
                              0x604B,  // str r3, [r1, #4]
                              0x808B,  // strh r3, [r1, #4]
                              t_pop(0, true),
                          });
    return img;
}

}  // namespace gentest
