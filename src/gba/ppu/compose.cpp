// Composition: the final colour of every column from its frontmost layer,
// the layer behind it and the column's effect, eight columns at a time, and
// the black margin columns of the widened view.
#include <cstring>

#include "gba/ppu/row_context.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

inline Lanes load_lanes(const std::uint16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// c5 << 3 | c5 >> 2, as one multiply: c5 x 33 is c5 twice, five bits apart.
inline Lanes expand_lanes(Lanes c5) {
    return (c5 * 33) >> 2;
}

// Eight columns as 24 bytes of R, G, B at out; the store runs two bytes
// further, into the next group's place. Only the effects the row uses are
// computed.
template <bool Alpha, bool Bright, bool Brighten>
[[gnu::always_inline]] inline void compose8(const std::uint16_t* top, const std::uint16_t* under,
                                            const std::uint8_t* effect, const BlendParams& p,
                                            std::uint8_t* out) {
    const Lanes t = load_lanes(top);
    Lanes color = t;
    if constexpr (Alpha || Bright) {
        const auto e = reinterpret_cast<Lanes>(widen_bytes(load64(effect)));
        if constexpr (Bright) {
            const Lanes bright =
                brightness_color(t, splat<Lanes>(static_cast<int>(p.evy)), Brighten);
            color = e == kEffectBrightness ? bright : color;
        }
        if constexpr (Alpha) {
            const Lanes alpha =
                blend_colors(t, load_lanes(under), splat<Lanes>(static_cast<int>(p.eva)),
                             splat<Lanes>(static_cast<int>(p.evb)));
            color = e == kEffectAlpha ? alpha : color;
        }
    }
    const Lanes r = expand_lanes(color & 31);
    const Lanes g = expand_lanes((color >> 5) & 31);
    const Lanes b = expand_lanes((color >> 10) & 31);
    const Lanes rg = r | (g << 8);
    // Pixels as words 0x00BBGGRR, then two to a 64-bit lane with the gap
    // between them closed: six bytes of picture per lane.
    const Lanes halves[2] = {PPU_SHUFFLE(Lanes, rg, b, 0, 8, 1, 9, 2, 10, 3, 11),
                             PPU_SHUFFLE(Lanes, rg, b, 4, 12, 5, 13, 6, 14, 7, 15)};
    for (int h = 0; h < 2; ++h) {
        const auto pairs = reinterpret_cast<U64x2>(halves[h]);
        const U64x2 packed = (pairs & 0xFFFFFFu) | ((pairs >> 8) & 0xFFFFFF000000u);
        const std::uint64_t first = packed[0], second = packed[1];
        std::memcpy(out + 12 * h, &first, 8);
        std::memcpy(out + 12 * h + 6, &second, 8);
    }
}

template <bool Alpha, bool Bright, bool Brighten>
void compose_columns(const RowContext& c, const BlendParams& p, std::uint8_t* out) {
    const std::uint16_t* top = c.top_color.at0();
    const std::uint16_t* under = c.under_color.at0();
    const std::uint8_t* effect = c.effect.at0();
    const std::int32_t width = c.width;
    std::int32_t i = 0;
    for (; i + 8 < width; i += 8) {
        compose8<Alpha, Bright, Brighten>(top + i, under + i, effect + i, p, out + 3 * i);
    }
    // The last group must not write past the row.
    std::uint8_t last[26];
    compose8<Alpha, Bright, Brighten>(top + i, under + i, effect + i, p, last);
    std::memcpy(out + 3 * i, last, static_cast<std::size_t>(3 * (width - i)));
}

}  // namespace

void compose_row(RowContext& c, std::uint8_t* out) {
    // The last group of eight may reach past the row; give it defined input.
    for (std::int32_t i = c.width; i < c.width + 8; ++i) {
        c.top_color[i] = 0;
        c.under_color[i] = 0;
        c.effect[i] = kEffectNone;
    }
    const BlendParams p = blend_params(c.io);
    const bool alpha = (c.effects_used & kEffectAlpha) != 0;
    const bool bright = (c.effects_used & kEffectBrightness) != 0;
    if (bright) {
        if (p.effect == 2) {
            alpha ? compose_columns<true, true, true>(c, p, out)
                  : compose_columns<false, true, true>(c, p, out);
        } else {
            alpha ? compose_columns<true, true, false>(c, p, out)
                  : compose_columns<false, true, false>(c, p, out);
        }
    } else if (alpha) {
        compose_columns<true, false, false>(c, p, out);
    } else {
        compose_columns<false, false, false>(c, p, out);
    }
    if (!c.wide) return;

    // Columns outside [black_lo, black_hi) are blanked.
    std::int32_t black_lo = 0, black_hi = c.width;
    const std::int32_t native_lo = c.left, native_hi = c.left + kNativeColumns;
    if (c.black_margin) {
        black_lo = native_lo;
        black_hi = native_hi;
    } else if (c.dispcnt & 0x0F00) {
        if (g_ws_pillarbox) {
            black_lo = native_lo;
            black_hi = native_hi;
        } else {
            if (g_ws_pillarbox_left) black_lo = native_lo;
            if (g_ws_pillarbox_right) black_hi = native_hi;
        }
    }
    std::memset(out, 0, static_cast<std::size_t>(black_lo) * 3);
    std::memset(out + black_hi * 3, 0, static_cast<std::size_t>(c.width - black_hi) * 3);
}

}  // namespace gba::ppu_detail
