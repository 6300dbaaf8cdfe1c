// Composition: the final colour of every column from its frontmost layer,
// the layer behind it and the column's effect, eight columns at a time (or
// sixteen with AVX2), and the black margin columns of the widened view. On
// plain rows each group of columns is resolved right here (see resolve.h),
// so that its pair never goes through memory: through the row's table, or
// by comparisons where at most two backgrounds are drawn; keyed rows come
// resolved.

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

#include <bit>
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

// The high halves of c x k, unsigned: one multiply, where a low-half one by
// a constant would be turned into shifts and adds.
inline Lanes mul_high(Lanes c, std::int16_t k) {
    return reinterpret_cast<Lanes>(
        _mm_mulhi_epu16(reinterpret_cast<__m128i>(c), reinterpret_cast<__m128i>(Lanes{} + k)));
}

#if PPU_WIDE_COMPOSE
using Lanes16 = std::int16_t __attribute__((vector_size(32)));

PPU_AVX2 inline Lanes16 mul_high(Lanes16 c, std::int16_t k) {
    return reinterpret_cast<Lanes16>(
        _mm256_mulhi_epu16(reinterpret_cast<__m256i>(c), reinterpret_cast<__m256i>(Lanes16{} + k)));
}
#endif

// The picture's bytes of colours c: red | green << 8, and blue. A channel
// c5 becomes c5 << 3 | c5 >> 2, that is c5 x 33 / 4 rounded down, which a
// high-half multiply gives in one step once the channel is moved to the top
// bits: c5 x 2^11 x 264 / 2^16. One multiplier and one mask for all three
// keep the constants in registers.
template <typename V>
[[gnu::always_inline]] inline void picture_channels(V c, V& rg, V& b) {
    const auto top = static_cast<std::int16_t>(0xF800);
    const V r = mul_high(c << 11, 264);
    const V g = mul_high((c << 6) & top, 264);
    rg = r | (g << 8);
    b = mul_high((c << 1) & top, 264);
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

// Eight colours as 24 bytes of R, G, B at out. The store runs two bytes
// further, into the next group's place, unless Exact (the row's last group).
template <bool Exact = false>
[[gnu::always_inline]] inline void store_rgb8(Lanes color, std::uint8_t* out) {
    Lanes rg, b;
    picture_channels(color, rg, b);
    // Pixels as words 0x00BBGGRR, then two to a 64-bit lane with the gap
    // between them closed: six bytes of picture per lane.
    const Lanes halves[2] = {PPU_SHUFFLE(Lanes, rg, b, 0, 8, 1, 9, 2, 10, 3, 11),
                             PPU_SHUFFLE(Lanes, rg, b, 4, 12, 5, 13, 6, 14, 7, 15)};
    for (int h = 0; h < 2; ++h) {
        const auto pairs = reinterpret_cast<U64x2>(halves[h]);
        const U64x2 packed = (pairs & 0xFFFFFFu) | ((pairs >> 8) & 0xFFFFFF000000u);
        const std::uint64_t first = packed[0], second = packed[1];
        std::memcpy(out + 12 * h, &first, 8);
        std::memcpy(out + 12 * h + 6, &second, Exact && h == 1 ? 6 : 8);
    }
}

// Where the pairs of a row's columns come from, eight columns at a time.
// Plain rows: resolved right here. Under: the row alpha-blends somewhere,
// so the layer behind is needed.
template <bool Under, bool MovedEffects>
struct ResolvedGroups {
    [[maybe_unused]] static constexpr bool kWords = false;
    ResolveInputs in;
    [[gnu::always_inline]] PairLanes operator()(std::int32_t i) const {
        return resolve8<Under, MovedEffects>(in, i);
    }
};

// Rows resolved by comparisons (see resolve8_words), from the first N
// backgrounds in front-to-back order.
template <bool Under, int N>
struct WordGroups {
    [[maybe_unused]] static constexpr bool kWords = true, kUnder = Under;
    [[maybe_unused]] static constexpr int kLayers = N;
    LayerWordInputs in;
    [[gnu::always_inline]] PairLanes operator()(std::int32_t i) const {
        return resolve8_words<Under, N>(in, i);
    }
};

// Keyed rows: the pairs resolution left in the row context.
struct KeyedGroups {
    [[maybe_unused]] static constexpr bool kWords = false;
    const std::uint16_t* top;
    const std::uint16_t* under;
    const std::uint8_t* effect;
    [[gnu::always_inline]] PairLanes operator()(std::int32_t i) const {
        return {load_lanes(top + i), load_lanes(under + i),
                reinterpret_cast<Lanes>(widen_bytes(load64(effect + i)))};
    }
};

// Columns [i, end) from `groups`, eight at a time; the span being composed
// has at least eight columns before `end`. The last group ends at `end`
// exactly, going over columns already done where need be (they come out the
// same), so nothing is read or written past the span.
template <bool Alpha, bool Bright, bool Brighten, typename Groups>
[[gnu::always_inline]] inline void compose_span(const Groups& groups, std::int32_t i,
                                                std::int32_t end, const BlendParams& p,
                                                std::uint8_t* out) {
    // A group's store runs two bytes past it: at least one more column must follow.
    for (; i + 8 < end; i += 8) {
        const PairLanes pair = groups(i);
        store_rgb8(with_effects<Alpha, Bright, Brighten>(pair.top, pair.under, pair.effect, p),
                   out + 3 * i);
    }
    i = end - 8;
    const PairLanes pair = groups(i);
    store_rgb8<true>(with_effects<Alpha, Bright, Brighten>(pair.top, pair.under, pair.effect, p),
                     out + 3 * i);
}

// The row functions take the registers by value: a local of their own,
// which the picture's stores cannot alias, keeps the coefficients in
// registers.
template <bool Alpha, bool Bright, bool Brighten, typename Groups>
void compose_columns(Groups groups, std::int32_t lo, std::int32_t hi, BlendParams p,
                     std::uint8_t* out) {
    compose_span<Alpha, Bright, Brighten>(groups, lo, hi, p, out);
}

#if PPU_WIDE_COMPOSE
// Sixteen columns at a time on hosts with AVX2: the same arithmetic in
// 32-byte vectors, and 48 bytes of picture stored in four overlapping steps
// that run four bytes further unless Exact (the row's last group).
template <bool Exact = false>
[[gnu::always_inline]] PPU_AVX2 inline void store_rgb16(Lanes16 color, std::uint8_t* out) {
    Lanes16 rg16, b16;
    picture_channels(color, rg16, b16);
    const auto rg = reinterpret_cast<__m256i>(rg16);
    const auto bv = reinterpret_cast<__m256i>(b16);
    // Words 0x00BBGGRR: columns 0..3 and 8..11, then 4..7 and 12..15.
    const __m256i low = _mm256_unpacklo_epi16(rg, bv);
    const __m256i high = _mm256_unpackhi_epi16(rg, bv);
    const __m256i close_gaps =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed_low = _mm256_shuffle_epi8(low, close_gaps);
    const __m256i packed_high = _mm256_shuffle_epi8(high, close_gaps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed_low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(packed_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(packed_low, 1));
    const __m128i last = _mm256_extracti128_si256(packed_high, 1);
    if constexpr (Exact) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), last);
        const std::uint32_t tail = static_cast<std::uint32_t>(_mm_extract_epi32(last, 2));
        std::memcpy(out + 44, &tail, sizeof tail);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), last);
    }
}

[[gnu::always_inline]] PPU_AVX2 inline Lanes16 join(Lanes low, Lanes high) {
    return reinterpret_cast<Lanes16>(
        _mm256_inserti128_si256(_mm256_castsi128_si256(reinterpret_cast<__m128i>(low)),
                                reinterpret_cast<__m128i>(high), 1));
}

[[gnu::always_inline]] PPU_AVX2 inline Lanes16 widen16(const std::uint8_t* p) {
    return reinterpret_cast<Lanes16>(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// The colours of the entries of sixteen words.
[[gnu::always_inline]] PPU_AVX2 inline Lanes16 look_up16(const std::uint8_t* lut, Lanes16 word) {
    const auto w = reinterpret_cast<__m256i>(word);
    return reinterpret_cast<Lanes16>(
        _mm256_inserti128_si256(_mm256_castsi128_si256(look_up8(lut, _mm256_castsi256_si128(w))),
                                look_up8(lut, _mm256_extracti128_si256(w, 1)), 1));
}

// Columns i..i+15 by comparisons, made sixteen lanes at a time.
template <bool Under, int N>
[[gnu::always_inline]] PPU_AVX2 inline void resolve16_words(const LayerWordInputs& in,
                                                            std::int32_t i, Lanes16& top,
                                                            Lanes16& under, Lanes16& effect) {
    LayerLines<Lanes16> l;
    l.drawn = widen16(in.drawn + i);
    l.states = load_lanes_of<Lanes16>(in.states + i);
    for (int k = 0; k < N; ++k) l.entries[k] = load_lanes_of<Lanes16>(in.entries[k] + i);
    l.sprites = load_lanes_of<Lanes16>(in.sprite_entries + i);
    const LayerWords<Lanes16> w = layer_words<Under, N>(in, l);
    effect = w.code & widen16(in.effects + i);
    top = look_up16(in.lut, w.top);
    under = Lanes16{};
    if constexpr (Under) {
        // Only blended columns read the layer behind.
        const auto blended = reinterpret_cast<__m256i>(effect == kEffectAlpha);
        if (!_mm256_testz_si256(blended, blended)) under = look_up16(in.lut, w.under);
    }
}

template <bool Alpha, bool Bright, bool Brighten, typename Groups>
PPU_AVX2 void compose_columns_avx2(Groups groups, std::int32_t i, std::int32_t hi, BlendParams p,
                                   std::uint8_t* out) {
    // Sixteen-column groups, the last one stored exactly; eight-column ones
    // finish the span where its width is not a multiple of sixteen.
    for (; i + 16 <= hi; i += 16) {
        Lanes16 color;
        if constexpr (Groups::kWords) {
            Lanes16 top, under, effect;
            resolve16_words<Groups::kUnder, Groups::kLayers>(groups.in, i, top, under, effect);
            color = with_effects<Alpha, Bright, Brighten>(top, under, effect, p);
        } else {
            const PairLanes low = groups(i);
            const PairLanes high = groups(i + 8);
            color = with_effects<Alpha, Bright, Brighten>(
                join(low.top, high.top), join(low.under, high.under),
                join(low.effect, high.effect), p);
        }
        if (i + 18 <= hi) {
            store_rgb16(color, out + 3 * i);
        } else {
            store_rgb16<true>(color, out + 3 * i);
        }
    }
    if (i < hi) compose_span<Alpha, Bright, Brighten>(groups, i, hi, p, out);
}

#endif

template <bool Alpha, bool Bright, bool Brighten, typename Groups>
void compose_columns_any(const Groups& groups, std::int32_t lo, std::int32_t hi,
                         const BlendParams& p, std::uint8_t* out) {
#if PPU_WIDE_COMPOSE
    if (ppu_wide_vectors()) {
        compose_columns_avx2<Alpha, Bright, Brighten>(groups, lo, hi, p, out);
        return;
    }
#endif
    compose_columns<Alpha, Bright, Brighten>(groups, lo, hi, p, out);
}

// The row's effects decide which arithmetic is compiled in.
template <typename Groups, bool Alpha>
void compose_effects(const Groups& groups, std::int32_t lo, std::int32_t hi, const BlendParams& p,
                     bool bright, std::uint8_t* out) {
    if (!bright) {
        compose_columns_any<Alpha, false, false>(groups, lo, hi, p, out);
    } else if (p.effect == 2) {
        compose_columns_any<Alpha, true, true>(groups, lo, hi, p, out);
    } else {
        compose_columns_any<Alpha, true, false>(groups, lo, hi, p, out);
    }
}

template <bool Under, int N>
void compose_words(const RowContext& c, std::int32_t lo, std::int32_t hi, const BlendParams& p,
                   bool bright, std::uint8_t* out) {
    const WordGroups<Under, N> groups{LayerWordInputs(c)};
    compose_effects<WordGroups<Under, N>, Under>(groups, lo, hi, p, bright, out);
}

}  // namespace

void compose_row(RowContext& c, std::uint8_t* out) {
    // Columns outside [lo, hi) are blank.
    std::int32_t lo = 0, hi = c.width;
    if (c.wide) {
        const std::int32_t native_lo = c.left, native_hi = c.left + kNativeColumns;
        if (c.black_margin) {
            lo = native_lo;
            hi = native_hi;
        } else if (c.dispcnt & 0x0F00) {
            if (g_ws_pillarbox) {
                lo = native_lo;
                hi = native_hi;
            } else {
                if (g_ws_pillarbox_left) lo = native_lo;
                if (g_ws_pillarbox_right) hi = native_hi;
            }
        }
        std::memset(out, 0, static_cast<std::size_t>(lo) * 3);
        std::memset(out + hi * 3, 0, static_cast<std::size_t>(c.width - hi) * 3);
    }

    const BlendParams p = blend_params(c.io);
    const bool alpha = (c.effects_used & kEffectAlpha) != 0;
    const bool bright = (c.effects_used & kEffectBrightness) != 0;
    if (c.keyed) {
        const KeyedGroups groups{c.top_color.at0(), c.under_color.at0(), c.effect.at0()};
        alpha ? compose_effects<KeyedGroups, true>(groups, lo, hi, p, bright, out)
              : compose_effects<KeyedGroups, false>(groups, lo, hi, p, bright, out);
    } else if (c.moved_effects) {
        // Rare (margin hooks moved pixels between layers): one variant with
        // every effect.
        const ResolvedGroups<true, true> groups{ResolveInputs(c)};
        compose_effects<ResolvedGroups<true, true>, true>(groups, lo, hi, p, true, out);
    } else if (std::popcount(c.bg_layers) == 2) {
        // Few layers (modes 1 to 5, sparse mode 0 rows) are told apart by
        // comparisons more cheaply than through the table.
        alpha ? compose_words<true, 2>(c, lo, hi, p, bright, out)
              : compose_words<false, 2>(c, lo, hi, p, bright, out);
    } else if (std::popcount(c.bg_layers) < 2) {
        alpha ? compose_words<true, 1>(c, lo, hi, p, bright, out)
              : compose_words<false, 1>(c, lo, hi, p, bright, out);
    } else if (alpha) {
        const ResolvedGroups<true, false> groups{ResolveInputs(c)};
        compose_effects<ResolvedGroups<true, false>, true>(groups, lo, hi, p, bright, out);
    } else {
        const ResolvedGroups<false, false> groups{ResolveInputs(c)};
        compose_effects<ResolvedGroups<false, false>, false>(groups, lo, hi, p, bright, out);
    }
}

}  // namespace gba::ppu_detail
