// Tiny ARM/Thumb encoders and an image builder, enough to lay out the code
// shapes the finder must recognise (calls, literal pools, jump tables,
// returns through the stack) as byte arrays in tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace fasm {

// Undefined in both instruction sets (coprocessor space in ARM, 11101 in
// Thumb), so a scan that runs off its code stops at once.
inline constexpr uint32_t kFill = 0xEE00E800u;
inline constexpr uint16_t kThumbUndef = 0xE800;

enum Cond : uint32_t { EQ = 0, NE, CS, CC, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL };

// ---- Thumb ----
inline uint16_t t_push(uint8_t low, bool lr) {
    return uint16_t(0xB400 | (lr ? 0x100 : 0) | low);
}
inline uint16_t t_pop(uint8_t low, bool pc) {
    return uint16_t(0xBC00 | (pc ? 0x100 : 0) | low);
}
inline uint16_t t_movs(int rd, int imm) {
    return uint16_t(0x2000 | rd << 8 | imm);
}
inline uint16_t t_cmp(int rn, int imm) {
    return uint16_t(0x2800 | rn << 8 | imm);
}
inline uint16_t t_lsl(int rd, int rm, int imm) {
    return uint16_t(imm << 6 | rm << 3 | rd);
}
inline uint16_t t_add(int rd, int rn, int rm) {
    return uint16_t(0x1800 | rm << 6 | rn << 3 | rd);
}
inline uint16_t t_ldr(int rd, int rn, int off) {
    return uint16_t(0x6800 | (off / 4) << 6 | rn << 3 | rd);
}
inline uint16_t t_mov_hi(int rd, int rm) {
    return uint16_t(0x4600 | (rd & 8) << 4 | (rm & 8) << 3 | (rm & 7) << 3 | (rd & 7));
}
inline uint16_t t_bx(int rm) {
    return uint16_t(0x4700 | rm << 3);
}
inline uint16_t t_swi(int n) {
    return uint16_t(0xDF00 | n);
}
inline constexpr uint16_t t_nop = 0x46C0;  // mov r8, r8
// Literal load; `lit` must be word aligned and ahead of the instruction.
inline uint16_t t_ldr_lit(int rd, uint32_t at, uint32_t lit) {
    return uint16_t(0x4800 | rd << 8 | ((lit - ((at + 4) & ~3u)) / 4));
}
inline uint16_t t_bcond(Cond c, uint32_t at, uint32_t to) {
    return uint16_t(0xD000 | c << 8 | (((to - at - 4) >> 1) & 0xFF));
}
inline uint16_t t_b(uint32_t at, uint32_t to) {
    return uint16_t(0xE000 | (((to - at - 4) >> 1) & 0x7FF));
}
inline std::pair<uint16_t, uint16_t> t_bl(uint32_t at, uint32_t to) {
    const uint32_t off = to - (at + 4);
    return {uint16_t(0xF000 | ((off >> 12) & 0x7FF)), uint16_t(0xF800 | ((off >> 1) & 0x7FF))};
}

// ---- ARM ----
inline uint32_t a_push(uint16_t list) {
    return 0xE92D0000u | list;
}  // stmdb sp!, {list}
inline uint32_t a_pop(uint16_t list) {
    return 0xE8BD0000u | list;
}  // ldmia sp!, {list}
inline uint32_t a_b(uint32_t at, uint32_t to, Cond c = AL) {
    return c << 28 | 0x0A000000u | (((to - at - 8) >> 2) & 0xFFFFFF);
}
inline uint32_t a_bl(uint32_t at, uint32_t to) {
    return 0xEB000000u | (((to - at - 8) >> 2) & 0xFFFFFF);
}
inline uint32_t a_bx(int rm, Cond c = AL) {
    return c << 28 | 0x012FFF10u | uint32_t(rm);
}
inline uint32_t a_mov(int rd, int rm) {
    return 0xE1A00000u | rd << 12 | rm;
}
inline uint32_t a_mov_imm(int rd, int imm8) {
    return 0xE3A00000u | rd << 12 | imm8;
}
inline uint32_t a_cmp(int rn, int imm8) {
    return 0xE3500000u | rn << 16 | imm8;
}
inline uint32_t a_ldr_lsl2(int rd, int rn, int rm, Cond c = AL) {
    return uint32_t(c) << 28 | 0x07900100u | rn << 16 | rd << 12 | rm;
}
inline uint32_t a_umull(int lo, int hi, int rm, int rs) {
    return 0xE0800090u | hi << 16 | lo << 12 | rs << 8 | rm;
}
inline constexpr uint32_t a_nop = 0xE1A00000u;  // mov r0, r0
inline uint32_t a_ldr_lit(int rd, uint32_t at, uint32_t lit) {
    return 0xE59F0000u | rd << 12 | (lit - (at + 8));
}

// A guest image filled with undefined encodings.
struct Image {
    uint32_t base;
    std::vector<uint8_t> bytes;

    Image(uint32_t base_, std::size_t size) : base(base_), bytes(size) {
        for (std::size_t i = 0; i + 4 <= size; i += 4) std::memcpy(&bytes[i], &kFill, 4);
    }
    void h(uint32_t at, uint16_t v) {
        bytes[at - base] = uint8_t(v);
        bytes[at - base + 1] = uint8_t(v >> 8);
    }
    void w(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at - base + i] = uint8_t(v >> (8 * i));
    }
    // Writes halfwords from `at` on; returns the address after them.
    uint32_t thumb(uint32_t at, std::initializer_list<uint16_t> code) {
        for (uint16_t v : code) h(at, v), at += 2;
        return at;
    }
    uint32_t bl(uint32_t at, uint32_t to) {
        auto [hi, lo] = t_bl(at, to);
        return thumb(at, {hi, lo});
    }
    uint32_t arm(uint32_t at, std::initializer_list<uint32_t> code) {
        for (uint32_t v : code) w(at, v), at += 4;
        return at;
    }
    const uint8_t* data() const { return bytes.data(); }
    uint64_t size() const { return bytes.size(); }
};

}  // namespace fasm
