// Colour correction: models of how the console's kinds of screen show each of
// the 32,768 console colours, stored as one table from the 15-bit colour to a
// 24-bit RGB colour so that correcting a frame costs one lookup per pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace corvane::runtime {

enum class ScreenKind : int32_t { Raw = 0, Unlit = 1, Frontlit = 2, Backlit = 3, Classic = 4 };

struct ColorSettings {
    ScreenKind kind = ScreenKind::Raw;
    double darken = -1.0;  // negative: the kind's own default
    int32_t gamut = 0;     // 1: Display P3 target, anything else: sRGB
};

// Exactly "raw", "unlit", "frontlit", "backlit" or "classic"; `out` is left
// alone for anything else.
bool screen_kind_from_name(std::string_view name, ScreenKind& out);

class ColorLut {
  public:
    static constexpr uint32_t kEntries = 32768;

    explicit ColorLut(const ColorSettings& settings);

    // Converts width x height RGB24 pixels; source and destination may be the
    // same buffer.
    void map_rgb888(const uint8_t* source, uint8_t* destination, int32_t width,
                    int32_t height) const;

    // Entry index = red5 | green5 << 5 | blue5 << 10; three bytes each.
    // Null for the raw pass-through.
    std::unique_ptr<uint8_t[]> table;
    bool raw = true;
};

}  // namespace corvane::runtime
