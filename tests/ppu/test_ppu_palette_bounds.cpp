// Palette reads stay inside the 1 KiB palette: the vector paths read
// colours several bytes at a time, and rows with at most two backgrounds
// read them straight from the caller's palette. Here that palette lies
// flush against an inaccessible page, after it and before it, while the
// scenes show the first and the last entries of both halves, blended and
// brightened, at every vector level the host has.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gba/ppu/ppu.h"
#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "reference_check.h"
#include "scene.h"

namespace {

using namespace ppu_test;

// One accessible page between two inaccessible ones.
class GuardedPage {
  public:
    GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* p = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<u8*>(p);
        if (mprotect(base_ + size_, size_, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, 3 * size_);
            base_ = nullptr;
        }
    }
    ~GuardedPage() {
        if (base_) munmap(base_, 3 * size_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool ok() const { return base_ != nullptr && size_ >= 0x400; }
    u8* first() const { return base_ + size_; }                      // right after the lower guard
    u8* last(std::size_t n) const { return base_ + 2 * size_ - n; }  // right before the upper one

  private:
    std::size_t size_;
    u8* base_ = nullptr;
};

// Colour indices at both ends of a palette half, and transparency.
u8 end_byte(Rng& r) {
    static constexpr std::array<u8, 6> kBytes = {0, 1, 2, 253, 254, 255};
    return kBytes[r.below(kBytes.size())];
}

// A mode 0..2 scene with one or two 256-colour backgrounds and 256-colour
// sprites over them, all drawn from end_byte, and effect `effect`.
Scene end_scene(Rng& r, u32 mode, u32 effect) {
    Scene s;
    for (auto& b : s.vram) b = end_byte(r);
    for (u32 e = 0; e < 512; ++e) s.bg_color(e, static_cast<u16>(r.next()));
    for (int n = 0; n < 64; ++n) {
        const u16 kind = static_cast<u16>(r.chance(40) ? 0x0400 : 0);
        const u16 a0 = static_cast<u16>(r.below(160) | kind | 0x2000 | (r.below(2) << 14));
        const u16 a1 = static_cast<u16>(r.below(512) | (r.below(4) << 14));
        const u16 a2 = static_cast<u16>(r.below(1024) | (r.below(4) << 10));
        s.sprite(n, a0, a1, a2);
    }
    // Modes 0 and 1: BG0 and BG1 text layers (or one of them); mode 2: BG2
    // and BG3, affine.
    const u16 layers = static_cast<u16>(r.chance(30) ? 1 : 3) << (mode == 2 ? 2 : 0);
    s.dispcnt = static_cast<u16>(mode | 0x1040 | (layers << 8));
    for (u32 n = 0; n < 4; ++n) {
        s.reg16(0x08 + 2 * n, static_cast<u16>(0x80 | (n << 8) | r.below(4)));
        s.reg16(0x10 + 4 * n, static_cast<u16>(r.below(512)));
        s.reg16(0x12 + 4 * n, static_cast<u16>(r.below(512)));
    }
    s.identity_affine_bg(2);
    s.identity_affine_bg(3);
    s.reg16(0x50, static_cast<u16>((r.next() & 0x3F3F) | (effect << 6)));
    s.reg16(0x52, static_cast<u16>((r.below(17) << 8) | r.below(17)));
    s.reg16(0x54, static_cast<u16>(r.below(17)));
    return s;
}

class PpuPaletteBounds : public PpuAtVectorLevel {};

TEST_P(PpuPaletteBounds, PaletteAgainstAnInaccessiblePageMatchesTheReference) {
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    u8* const places[2] = {page.first(), page.last(0x400)};
    for (u32 seed = 0; seed < 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng r(9100 + seed);
        const Scene s = end_scene(r, seed % 3, seed / 3 % 4);
        ppu_reference::ReferencePpu ref;
        std::vector<u8> want(ref.view_bytes(), 0x5A);
        ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        for (u8* pal : places) {
            SCOPED_TRACE(pal == page.first() ? "after the lower guard" : "before the upper guard");
            std::memcpy(pal, s.pal.data(), 0x400);
            gba::GbaPpu ppu;
            std::vector<u8> got(ppu.view_bytes(), 0xCD);
            ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), pal);
            ASSERT_TRUE(same_pixels(got.data(), want.data(), got.size(), ppu.view_width()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PpuPaletteBounds, ::testing::ValuesIn(kVectorLevels),
                         vector_level_param_name);

}  // namespace
