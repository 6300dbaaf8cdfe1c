// The fast renderer against the reference renderer: whole frames compared
// pixel for pixel, and the vector levels the comparisons run at.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "gba/ppu/ppu.h"
#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "scene.h"

namespace ppu_test {

// The first pixel where two frames `width` columns wide differ.
inline ::testing::AssertionResult same_pixels(const u8* got, const u8* want, std::size_t bytes,
                                              u32 width) {
    for (std::size_t p = 0; p < bytes; p += 3) {
        if (std::memcmp(got + p, want + p, 3) != 0) {
            const std::size_t px = p / 3;
            return ::testing::AssertionFailure()
                   << "first difference at (" << px % width << "," << px / width << ") of a "
                   << width << "-wide frame: got " << to_string({got[p], got[p + 1], got[p + 2]})
                   << " want " << to_string({want[p], want[p + 1], want[p + 2]});
        }
    }
    return ::testing::AssertionSuccess();
}

// The scene's frame from both renderers, widened by `left` and `right`
// columns.
inline ::testing::AssertionResult same_as_reference(const Scene& s, u32 left, u32 right) {
    gba::GbaPpu ppu;
    ppu_reference::ReferencePpu ref;
    ppu.set_view_margins(left, right, 0, 0);
    ref.set_view_margins(left, right, 0, 0);
    const std::size_t bytes = ppu.view_bytes();
    std::vector<u8> got(bytes, 0xCD), want(bytes, 0x5A);
    ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    return same_pixels(got.data(), want.data(), bytes, ppu.view_width());
}

// Every vector level, lowest first, and its name in test names and traces.
constexpr gba::PpuVectorLevel kVectorLevels[] = {
    gba::PpuVectorLevel::kBaseline, gba::PpuVectorLevel::kAvx2, gba::PpuVectorLevel::kAvx512};

inline std::string vector_level_name(gba::PpuVectorLevel level) {
    switch (level) {
        case gba::PpuVectorLevel::kBaseline:
            return "Baseline";
        case gba::PpuVectorLevel::kAvx2:
            return "Avx2";
        default:
            return "Avx512";
    }
}

// For INSTANTIATE_TEST_SUITE_P over kVectorLevels.
inline std::string vector_level_param_name(
    const ::testing::TestParamInfo<gba::PpuVectorLevel>& info) {
    return vector_level_name(info.param);
}

// Holds the renderer at `level` (or below, on hosts without it) for a scope.
struct CappedVectors {
    explicit CappedVectors(gba::PpuVectorLevel level) { gba::ppu_cap_vector_level(level); }
    ~CappedVectors() { gba::ppu_cap_vector_level(gba::PpuVectorLevel::kAvx512); }
    CappedVectors(const CappedVectors&) = delete;
    CappedVectors& operator=(const CappedVectors&) = delete;
};

// A test run once per vector level (INSTANTIATE over kVectorLevels): the
// renderer held at the level, skipped where the host lacks it.
class PpuAtVectorLevel : public PpuGlobalsGuard,
                         public ::testing::WithParamInterface<gba::PpuVectorLevel> {
  protected:
    void SetUp() override {
        PpuGlobalsGuard::SetUp();
        if (gba::ppu_host_vector_level() < GetParam()) GTEST_SKIP() << "the host lacks the level";
        gba::ppu_cap_vector_level(GetParam());
    }
    void TearDown() override {
        gba::ppu_cap_vector_level(gba::PpuVectorLevel::kAvx512);
        PpuGlobalsGuard::TearDown();
    }
};

}  // namespace ppu_test
