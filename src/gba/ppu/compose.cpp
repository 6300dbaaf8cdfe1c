// Composition: the final colour of every column from its frontmost layer,
// the layer behind it and the column's effect, eight columns at a time (or
// sixteen with AVX2), and the black margin columns of the widened view. On
// plain rows each group of columns is resolved right here (see resolve.h),
// so that its pair never goes through memory; keyed rows come resolved.

// The colour arithmetic is shared with the 16-byte path and instantiated
// here for 32-byte vectors as well, inlined into the AVX2 functions; its
// calling convention for those vectors is never seen outside this file.
// clang refuses such calls outright, so its builds (the fuzz targets)
// compose eight columns at a time everywhere.
#if defined(__clang__)
#define PPU_WIDE_COMPOSE 0
#else
#define PPU_WIDE_COMPOSE 1
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "gba/ppu/resolve.h"
#include "gba/ppu/row_context.h"
#include "gba/ppu/vector_path.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

inline Lanes load_lanes(const std::uint16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// c5 << 3 | c5 >> 2, as one multiply: c5 x 33 is c5 twice, five bits apart.
template <typename V>
inline V expand_lanes(V c5) {
    return (c5 * 33) >> 2;
}

// The colours of columns from their frontmost layer t, the layer behind u
// and their effects e. Only the effects the row uses are computed.
template <bool Alpha, bool Bright, bool Brighten, typename V>
[[gnu::always_inline]] inline V with_effects(V t, V u, V e, const BlendParams& p) {
    V color = t;
    if constexpr (Bright) {
        const V bright = brightness_color(t, splat<V>(static_cast<int>(p.evy)), Brighten);
        color = e == kEffectBrightness ? bright : color;
    }
    if constexpr (Alpha) {
        const V alpha = blend_colors(t, u, splat<V>(static_cast<int>(p.eva)),
                                     splat<V>(static_cast<int>(p.evb)));
        color = e == kEffectAlpha ? alpha : color;
    }
    return color;
}

// Eight colours as 24 bytes of R, G, B at out; the store runs two bytes
// further, into the next group's place.
[[gnu::always_inline]] inline void store_rgb8(Lanes color, std::uint8_t* out) {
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

// Keyed rows: composed from the pairs resolution left in the row context.
template <bool Alpha, bool Bright, bool Brighten>
[[gnu::always_inline]] inline void compose8(const std::uint16_t* top, const std::uint16_t* under,
                                            const std::uint8_t* effect, const BlendParams& p,
                                            std::uint8_t* out) {
    Lanes e{}, u{};
    if constexpr (Alpha || Bright) e = reinterpret_cast<Lanes>(widen_bytes(load64(effect)));
    if constexpr (Alpha) u = load_lanes(under);
    store_rgb8(with_effects<Alpha, Bright, Brighten>(load_lanes(top), u, e, p), out);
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

// Plain rows: each group of columns is resolved and composed in one go.
// Alpha: the row alpha-blends somewhere, so the layer behind is needed.
template <bool MovedEffects, bool Alpha, bool Bright, bool Brighten>
[[gnu::always_inline]] inline void compose8_resolved(const ResolveInputs& in, std::int32_t i,
                                                     const BlendParams& p, std::uint8_t* out) {
    const PairLanes pair = resolve8<Alpha, MovedEffects>(in, i);
    store_rgb8(with_effects<Alpha, Bright, Brighten>(pair.top, pair.under, pair.effect, p), out);
}

// From column i to the end of the row, eight columns at a time; the last
// group must not read or write past the row.
template <bool MovedEffects, bool Alpha, bool Bright, bool Brighten>
[[gnu::always_inline]] inline void compose_resolved_from(const ResolveInputs& in, std::int32_t i,
                                                         std::int32_t width, const BlendParams& p,
                                                         std::uint8_t* out) {
    for (; i + 8 < width; i += 8) {
        compose8_resolved<MovedEffects, Alpha, Bright, Brighten>(in, i, p, out + 3 * i);
    }
    const PairLanes pair = resolve8<Alpha, MovedEffects, true>(in, i, width - i);
    std::uint8_t last[26];
    store_rgb8(with_effects<Alpha, Bright, Brighten>(pair.top, pair.under, pair.effect, p), last);
    std::memcpy(out + 3 * i, last, static_cast<std::size_t>(3 * (width - i)));
}

template <bool MovedEffects, bool Alpha, bool Bright, bool Brighten>
void compose_resolved(const RowContext& c, const BlendParams& p, std::uint8_t* out) {
    compose_resolved_from<MovedEffects, Alpha, Bright, Brighten>(ResolveInputs(c), 0, c.width, p,
                                                                 out);
}

#if PPU_WIDE_COMPOSE
// Sixteen columns at a time on hosts with AVX2: the same arithmetic in
// 32-byte vectors, and 48 bytes of picture stored in four overlapping steps
// that run four bytes further.
using Lanes16 = std::int16_t __attribute__((vector_size(32)));

[[gnu::always_inline]] PPU_AVX2 inline void store_rgb16(Lanes16 color, std::uint8_t* out) {
    const Lanes16 r = expand_lanes(color & 31);
    const Lanes16 g = expand_lanes((color >> 5) & 31);
    const Lanes16 b = expand_lanes((color >> 10) & 31);
    const auto rg = reinterpret_cast<__m256i>(r | (g << 8));
    const auto bv = reinterpret_cast<__m256i>(b);
    // Words 0x00BBGGRR: columns 0..3 and 8..11, then 4..7 and 12..15.
    const __m256i low = _mm256_unpacklo_epi16(rg, bv);
    const __m256i high = _mm256_unpackhi_epi16(rg, bv);
    const __m256i close_gaps = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1,
                                                -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1,
                                                -1, -1);
    const __m256i packed_low = _mm256_shuffle_epi8(low, close_gaps);
    const __m256i packed_high = _mm256_shuffle_epi8(high, close_gaps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed_low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(packed_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(packed_low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36),
                     _mm256_extracti128_si256(packed_high, 1));
}

[[gnu::always_inline]] PPU_AVX2 inline Lanes16 join(Lanes low, Lanes high) {
    return reinterpret_cast<Lanes16>(_mm256_inserti128_si256(
        _mm256_castsi128_si256(reinterpret_cast<__m128i>(low)), reinterpret_cast<__m128i>(high),
        1));
}

template <bool Alpha, bool Bright, bool Brighten>
[[gnu::always_inline]] PPU_AVX2 inline void compose16(const std::uint16_t* top,
                                                      const std::uint16_t* under,
                                                      const std::uint8_t* effect,
                                                      const BlendParams& p, std::uint8_t* out) {
    Lanes16 t, u{}, e{};
    std::memcpy(&t, top, sizeof t);
    if constexpr (Alpha || Bright) {
        e = reinterpret_cast<Lanes16>(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(effect))));
    }
    if constexpr (Alpha) std::memcpy(&u, under, sizeof u);
    store_rgb16(with_effects<Alpha, Bright, Brighten>(t, u, e, p), out);
}

template <bool Alpha, bool Bright, bool Brighten>
PPU_AVX2 void compose_columns_avx2(const RowContext& c, const BlendParams& p, std::uint8_t* out) {
    const std::uint16_t* top = c.top_color.at0();
    const std::uint16_t* under = c.under_color.at0();
    const std::uint8_t* effect = c.effect.at0();
    const std::int32_t width = c.width;
    std::int32_t i = 0;
    for (; i + 16 < width; i += 16) {
        compose16<Alpha, Bright, Brighten>(top + i, under + i, effect + i, p, out + 3 * i);
    }
    std::uint8_t last[52];
    compose16<Alpha, Bright, Brighten>(top + i, under + i, effect + i, p, last);
    std::memcpy(out + 3 * i, last, static_cast<std::size_t>(3 * (width - i)));
}

template <bool Alpha, bool Bright, bool Brighten>
PPU_AVX2 void compose_resolved_avx2(const RowContext& c, const BlendParams& p, std::uint8_t* out) {
    const ResolveInputs in(c);
    const std::int32_t width = c.width;
    std::int32_t i = 0;
    for (; i + 16 < width; i += 16) {
        const PairLanes low = resolve8<Alpha, false>(in, i);
        const PairLanes high = resolve8<Alpha, false>(in, i + 8);
        store_rgb16(with_effects<Alpha, Bright, Brighten>(join(low.top, high.top),
                                                          join(low.under, high.under),
                                                          join(low.effect, high.effect), p),
                    out + 3 * i);
    }
    compose_resolved_from<false, Alpha, Bright, Brighten>(in, i, width, p, out);
}

#endif

template <bool Alpha, bool Bright, bool Brighten>
void compose_columns_any(const RowContext& c, const BlendParams& p, std::uint8_t* out) {
#if PPU_WIDE_COMPOSE
    if (ppu_wide_vectors()) {
        if (c.keyed) {
            compose_columns_avx2<Alpha, Bright, Brighten>(c, p, out);
        } else {
            compose_resolved_avx2<Alpha, Bright, Brighten>(c, p, out);
        }
        return;
    }
#endif
    if (c.keyed) {
        compose_columns<Alpha, Bright, Brighten>(c, p, out);
    } else {
        compose_resolved<false, Alpha, Bright, Brighten>(c, p, out);
    }
}

}  // namespace

void compose_row(RowContext& c, std::uint8_t* out) {
    const BlendParams p = blend_params(c.io);
    const bool alpha = (c.effects_used & kEffectAlpha) != 0;
    const bool bright = (c.effects_used & kEffectBrightness) != 0;
    if (c.keyed) {
        // The last group of sixteen may reach past the row; give it defined
        // input (groups never reach past the widest row).
        const std::int32_t end = std::min(c.width + 16, kMaxColumns + kSlack);
        for (std::int32_t i = c.width; i < end; ++i) {
            c.top_color[i] = 0;
            c.under_color[i] = 0;
            c.effect[i] = kEffectNone;
        }
    }
    if (c.moved_effects && !c.keyed) {
        // Rare (margin hooks moved pixels between layers): every effect,
        // eight columns at a time.
        p.effect == 2 ? compose_resolved<true, true, true, true>(c, p, out)
                      : compose_resolved<true, true, true, false>(c, p, out);
    } else if (bright) {
        if (p.effect == 2) {
            alpha ? compose_columns_any<true, true, true>(c, p, out)
                  : compose_columns_any<false, true, true>(c, p, out);
        } else {
            alpha ? compose_columns_any<true, true, false>(c, p, out)
                  : compose_columns_any<false, true, false>(c, p, out);
        }
    } else if (alpha) {
        compose_columns_any<true, false, false>(c, p, out);
    } else {
        compose_columns_any<false, false, false>(c, p, out);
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
