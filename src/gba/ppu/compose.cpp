// Composition: the final colour of every column from its frontmost layer,
// the layer behind it and the column's effect, eight columns at a time (or
// sixteen with AVX2, thirty-two with AVX-512), and the black margin columns
// of the widened view. On plain rows each group of columns is resolved right
// here (see resolve.h), so that its pair never goes through memory: through
// the row's table, or by comparisons where at most two backgrounds are drawn
// (any number with AVX-512); keyed rows come resolved.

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
// GCC's AVX-512 intrinsics that leave lanes undefined do so with a variable
// initialised from itself, which its flow warnings report once inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>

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

using Lanes32 = std::int16_t __attribute__((vector_size(64)));

// A scalar in every lane. (GCC builds Lanes32{} + v lane by lane.)
[[gnu::always_inline]] PPU_AVX512 inline Lanes32 splat32(int v) {
    return reinterpret_cast<Lanes32>(_mm512_set1_epi16(static_cast<short>(v)));
}

PPU_AVX512 inline Lanes32 mul_high(Lanes32 c, std::int16_t k) {
    return reinterpret_cast<Lanes32>(
        _mm512_mulhi_epu16(reinterpret_cast<__m512i>(c), _mm512_set1_epi16(k)));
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
    bool direct;  // entries may lie in the row's direct-colour slots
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

// Colours of entries by gathers, which read four bytes a lane: each lane
// reads the pair of entries its own belongs to, at a multiple of four bytes,
// so no read goes past the palette (1 KiB) or the row's colour table. The
// colour comes out in the low half of the 32-bit lane from lanes of Low,
// in the high half otherwise; the other half is the pair's other colour.
// `entry` holds the entry in bits 0..11 of each lane (Low) or bits 16..27.
template <bool Low>
[[gnu::always_inline]] PPU_AVX2 inline __m256i gather_colors(const std::uint8_t* lut,
                                                             __m256i entry) {
    const __m256i pair =
        _mm256_and_si256(_mm256_srli_epi32(entry, Low ? 1 : 17), _mm256_set1_epi32(0x7FF));
    const __m256i pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), pair, 4);
    const __m256i sixteen = _mm256_set1_epi32(16);
    if constexpr (Low) {
        // An odd entry is the pair's high half.
        return _mm256_srlv_epi32(pairs, _mm256_and_si256(_mm256_slli_epi32(entry, 4), sixteen));
    } else {
        // An even entry is the pair's low half.
        return _mm256_sllv_epi32(pairs, _mm256_andnot_si256(_mm256_srli_epi32(entry, 12), sixteen));
    }
}

// The colours of the entries of sixteen words: the even columns' from one
// gather, the odd columns' from another.
[[gnu::always_inline]] PPU_AVX2 inline Lanes16 look_up16(const std::uint8_t* lut, Lanes16 word) {
    const auto w = reinterpret_cast<__m256i>(word);
    return reinterpret_cast<Lanes16>(
        _mm256_blend_epi16(gather_colors<true>(lut, w), gather_colors<false>(lut, w), 0xAA));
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

// Thirty-two columns at a time on hosts with AVX-512, for rows resolved by
// comparisons, with the lanes' conditions in mask registers. The palette
// (entries 0..511, all that a plain row's layers show) is held in sixteen
// 64-byte registers, and colours are picked out of it by permutes of 64
// entries each, between whose results bits 6..8 of the entries choose:
// as words, or for groups that alpha-blend, where both layers' colours are
// needed, as planes of low and high bytes, whose one-register permutes
// take half the time of the words' two-register ones and read 64 entries
// of either layer at once. Entries from 512 up are direct colours (see direct_slot): column x of a
// slot takes that slot's entry0 + x, so its colour is the slot's row at the
// same column; any other such entry goes through the table one at a time.
struct WordPalette {
    __m512i part[16];  // entries 32 k .. 32 k + 31
};

[[gnu::always_inline]] PPU_AVX512 inline void load_palette(const std::uint8_t* lut,
                                                           WordPalette& pal) {
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) pal.part[k] = _mm512_loadu_si512(lut + 64 * k);
}

// The palette colours of 32 entries below 512, 64 entries a permute, and
// bits 6..8 of the entries choosing between the permutes' results.
[[gnu::always_inline]] PPU_AVX512 inline __m512i palette_colors(const WordPalette& pal,
                                                                __m512i entry) {
    const __m512i* t = pal.part;
    // Bits 6, 7 and 8 of the entries, each moved to the top of its lane.
    const __mmask32 b6 = _mm512_movepi16_mask(_mm512_slli_epi16(entry, 9));
    const __mmask32 b7 = _mm512_movepi16_mask(_mm512_slli_epi16(entry, 8));
    const __mmask32 b8 = _mm512_movepi16_mask(_mm512_slli_epi16(entry, 7));
    const auto pick64 = [&](int k) PPU_AVX512 {
        return _mm512_permutex2var_epi16(t[2 * k], entry, t[2 * k + 1]);
    };
    const auto pick128 = [&](int k) PPU_AVX512 {
        return _mm512_mask_blend_epi16(b6, pick64(2 * k), pick64(2 * k + 1));
    };
    const __m512i low = _mm512_mask_blend_epi16(b7, pick128(0), pick128(1));
    const __m512i high = _mm512_mask_blend_epi16(b7, pick128(2), pick128(3));
    return _mm512_mask_blend_epi16(b8, low, high);
}

struct BytePalette {
    __m512i low[8];   // the low bytes of entries 64 k .. 64 k + 63
    __m512i high[8];  // their high bytes
};

// Byte k of 64 bytes taken every other byte, from Half on, out of a
// two-register permute.
template <int Half, int... K>
constexpr auto every_other_byte(std::integer_sequence<int, K...>) {
    return std::array<std::uint8_t, 64>{static_cast<std::uint8_t>(2 * K + Half)...};
}

[[gnu::always_inline]] PPU_AVX512 inline void load_palette(const std::uint8_t* lut,
                                                           BytePalette& pal) {
    alignas(64) static constexpr auto kLow =
        every_other_byte<0>(std::make_integer_sequence<int, 64>{});
    alignas(64) static constexpr auto kHigh =
        every_other_byte<1>(std::make_integer_sequence<int, 64>{});
    const __m512i low = _mm512_load_si512(kLow.data()), high = _mm512_load_si512(kHigh.data());
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m512i first = _mm512_loadu_si512(lut + 128 * k);
        const __m512i second = _mm512_loadu_si512(lut + 128 * k + 64);
        pal.low[k] = _mm512_permutex2var_epi8(first, low, second);
        pal.high[k] = _mm512_permutex2var_epi8(first, high, second);
    }
}

// The palette colours of 32 + 32 entries below 512. Their low bytes go
// into one register of byte lanes, which indexes 64-entry planes of the
// colours' low and high bytes; bits 6..8 choose between the planes'
// results, and the bytes are paired up again as colours.
[[gnu::always_inline]] PPU_AVX512 inline void palette_colors(const BytePalette& pal,
                                                             __m512i top_entry, __m512i under_entry,
                                                             __m512i& top, __m512i& under) {
    const __m512i byte = _mm512_set1_epi16(0xFF);
    // Lane k of each 16-byte lane: column k of the lane's top entries, and
    // from 8 on of its under entries; unpacking restores that order.
    const __m512i index =
        _mm512_packus_epi16(_mm512_and_si512(top_entry, byte), _mm512_and_si512(under_entry, byte));
    const __m512i above =
        _mm512_packus_epi16(_mm512_and_si512(_mm512_srli_epi16(top_entry, 1), byte),
                            _mm512_and_si512(_mm512_srli_epi16(under_entry, 1), byte));
    const __mmask64 b6 = _mm512_movepi8_mask(_mm512_add_epi8(index, index));
    const __mmask64 b7 = _mm512_movepi8_mask(index);
    const __mmask64 b8 = _mm512_movepi8_mask(above);
    const auto pick = [&](const __m512i* plane) PPU_AVX512 {
        const auto pick64 = [&](int k)
                                PPU_AVX512 { return _mm512_permutexvar_epi8(index, plane[k]); };
        const auto pick128 = [&](int k) PPU_AVX512 {
            return _mm512_mask_blend_epi8(b6, pick64(2 * k), pick64(2 * k + 1));
        };
        return _mm512_mask_blend_epi8(b8, _mm512_mask_blend_epi8(b7, pick128(0), pick128(1)),
                                      _mm512_mask_blend_epi8(b7, pick128(2), pick128(3)));
    };
    const __m512i low = pick(pal.low), high = pick(pal.high);
    top = _mm512_unpacklo_epi8(low, high);
    under = _mm512_unpackhi_epi8(low, high);
}

// The colours of the entries of columns i..i+31, `direct` the lanes whose
// entries are 512 or more.
[[gnu::always_inline]] PPU_AVX512 inline __m512i direct_colors(const std::uint8_t* lut,
                                                               __m512i entry, __m512i color,
                                                               __mmask32 direct, std::int32_t i) {
    const __m512i lane_column =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const std::int32_t entry0 = 512 + kSlack + i;
    const __m512i offset = _mm512_sub_epi16(_mm512_sub_epi16(entry, lane_column),
                                            _mm512_set1_epi16(static_cast<short>(entry0)));
    const auto* slots = reinterpret_cast<const std::uint16_t*>(lut) + entry0;
    __mmask32 found = 0;
    for (int s = 0; s < kDirectSlots; ++s) {
        const __mmask32 in_slot = _mm512_mask_cmpeq_epi16_mask(
            direct, offset, _mm512_set1_epi16(static_cast<short>(s * kSpan)));
        if (in_slot != 0) {
            color = _mm512_mask_loadu_epi16(color, in_slot, slots + s * kSpan);
            found |= in_slot;
        }
    }
    if (found != direct) {
        alignas(64) std::uint16_t entries[32], colors[32];
        _mm512_store_si512(entries, entry);
        _mm512_store_si512(colors, color);
        for (std::uint32_t rest = direct & ~found; rest != 0; rest &= rest - 1) {
            const int k = std::countr_zero(rest);
            colors[k] = load_u16(lut + 2 * std::size_t{entries[k]});
        }
        color = _mm512_load_si512(colors);
    }
    return color;
}

// The colours of entries of columns i..i+31, some of them possibly direct.
[[gnu::always_inline]] PPU_AVX512 inline __m512i with_direct(const std::uint8_t* lut, __m512i entry,
                                                             __m512i color, bool direct,
                                                             std::int32_t i) {
    if (direct) {
        const __mmask32 outside = _mm512_cmpge_epu16_mask(entry, _mm512_set1_epi16(512));
        if (outside != 0) color = direct_colors(lut, entry, color, outside, i);
    }
    return color;
}

// The colours of the words of columns i..i+31 of the frontmost layer and
// of the one behind it: by byte planes, which read 64 entries a permute.
[[gnu::always_inline]] PPU_AVX512 inline void colors64(const BytePalette& pal,
                                                       const std::uint8_t* lut, __m512i top_word,
                                                       __m512i under_word, bool direct,
                                                       std::int32_t i, __m512i& top,
                                                       __m512i& under) {
    const __m512i mask = _mm512_set1_epi16(kWordEntry);
    const __m512i top_entry = _mm512_and_si512(top_word, mask);
    const __m512i under_entry = _mm512_and_si512(under_word, mask);
    palette_colors(pal, top_entry, under_entry, top, under);
    top = with_direct(lut, top_entry, top, direct, i);
    under = with_direct(lut, under_entry, under, direct, i);
}

// The colours of the frontmost layer's words alone (rows without alpha
// blending): by words, which half the planes' permutes would waste.
[[gnu::always_inline]] PPU_AVX512 inline void colors64(const WordPalette& pal,
                                                       const std::uint8_t* lut, __m512i top_word,
                                                       __m512i, bool direct, std::int32_t i,
                                                       __m512i& top, __m512i& under) {
    const __m512i top_entry = _mm512_and_si512(top_word, _mm512_set1_epi16(kWordEntry));
    top = with_direct(lut, top_entry, palette_colors(pal, top_entry), direct, i);
    under = top;
}

// blend_colors of 32 lanes, weights eva | evb << 8 in every lane. Each
// channel of t and of u goes into one lane as a byte pair, t's below u's,
// that one multiply-add weighs and sums; a rounding multiply by 2^11 then
// gives the sum's (s + 8) >> 4.
[[gnu::always_inline]] PPU_AVX512 inline __m512i blend32(__m512i t, __m512i u, __m512i weights) {
    constexpr __mmask64 kHighBytes = 0xAAAAAAAAAAAAAAAAull;
    const __m512i five = _mm512_set1_epi16(0x1F1F);
    const __m512i r =
        _mm512_and_si512(_mm512_mask_blend_epi8(kHighBytes, t, _mm512_slli_epi16(u, 8)), five);
    const __m512i b = _mm512_and_si512(
        _mm512_srli_epi16(_mm512_mask_blend_epi8(kHighBytes, _mm512_srli_epi16(t, 8), u), 2), five);
    // Green's five bits as bits 1..5 of each byte, and colour bit 15 below.
    const __m512i g5 = _mm512_and_si512(
        _mm512_mask_blend_epi8(kHighBytes, _mm512_srli_epi16(t, 4), _mm512_slli_epi16(u, 4)),
        _mm512_set1_epi16(0x3E3E));
    const __m512i top_bits =
        _mm512_mask_blend_epi8(kHighBytes, _mm512_srli_epi16(t, 8), u);  // bit 7: bit 15
    const __m512i g =
        _mm512_mask_sub_epi8(g5, _mm512_movepi8_mask(top_bits), g5, _mm512_set1_epi8(-1));
    const __m512i round = _mm512_set1_epi16(1 << 11);
    const auto mix = [&](__m512i pairs, int limit) PPU_AVX512 {
        return _mm512_min_epi16(_mm512_mulhrs_epi16(_mm512_maddubs_epi16(pairs, weights), round),
                                _mm512_set1_epi16(static_cast<short>(limit)));
    };
    const __m512i r8 = mix(r, 31), g8 = mix(g, 63), b8 = mix(b, 31);
    // r | (g >> 1) << 5 | b << 10.
    const __m512i rg = _mm512_ternarylogic_epi32(r8, _mm512_slli_epi16(g8, 4),
                                                 _mm512_set1_epi16(0x3E0), 0xF8);  // a | (b & c)
    return _mm512_or_si512(rg, _mm512_slli_epi16(b8, 10));
}

// A row's palette registers: by words, and for rows that alpha-blend by
// byte planes as well, made when the row's first blended group needs them.
template <bool Under>
struct RowPalette {
    WordPalette words;
};

template <>
struct RowPalette<true> {
    WordPalette words;
    BytePalette planes;
    bool planes_made = false;
};

// Byte k of 96 bytes of picture from the words red | green << 8 (bytes
// 0..63 of a two-register permute) and blue (bytes 64..127).
constexpr std::uint8_t picture_byte(int k) {
    const int column = k / 3, channel = k % 3;
    return static_cast<std::uint8_t>(channel < 2 ? 2 * column + channel : 64 + 2 * column);
}

template <int... K>
constexpr auto picture_bytes(std::integer_sequence<int, K...>) {
    return std::array<std::uint8_t, 128>{picture_byte(K)...};
}

// Thirty-two colours as 96 bytes of R, G, B at out, stored exactly.
[[gnu::always_inline]] PPU_AVX512 inline void store_rgb32(Lanes32 color, std::uint8_t* out) {
    alignas(64) static constexpr std::array<std::uint8_t, 128> kOrder =
        picture_bytes(std::make_integer_sequence<int, 128>{});
    Lanes32 rg, b;
    picture_channels(color, rg, b);
    const auto rgv = reinterpret_cast<__m512i>(rg), bv = reinterpret_cast<__m512i>(b);
    const __m512i first = _mm512_permutex2var_epi8(rgv, _mm512_load_si512(kOrder.data()), bv);
    const __m512i rest = _mm512_permutex2var_epi8(rgv, _mm512_load_si512(kOrder.data() + 64), bv);
    _mm512_storeu_si512(out, first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm512_castsi512_si256(rest));
}

template <typename T>
[[gnu::always_inline]] PPU_AVX512 inline __m512i widen32(const T* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The colours of columns i..i+31 of a row resolved by comparisons: the
// steps of layer_words, in 32 lanes with mask registers.
template <bool Alpha, bool Bright, bool Brighten, bool Under, int N>
[[gnu::always_inline]] PPU_AVX512 inline Lanes32 words_group32(const LayerWordInputs& in,
                                                               RowPalette<Under>& pal, bool direct,
                                                               std::int32_t i,
                                                               const BlendParams& p) {
    const auto splat16 = [](int v) PPU_AVX512 { return _mm512_set1_epi16(static_cast<short>(v)); };
    const __m512i drawn = widen32(in.drawn + i);
    const __m512i states = _mm512_loadu_si512(in.states + i);
    // From the back: the first drawn background from layer k on (the
    // backdrop if none) and the one behind it (nothing if none).
    __m512i front = splat16(in.backdrop);
    __m512i back = splat16(3 << kWordPriorityShift);
    for (int k = N - 1; k >= 0; --k) {
        const __mmask32 shown = _mm512_test_epi16_mask(drawn, splat16(in.bit[k]));
        const __m512i word =
            _mm512_or_si512(_mm512_loadu_si512(in.entries[k] + i), splat16(in.flags[k]));
        if constexpr (Under) back = _mm512_mask_mov_epi16(back, shown, front);
        front = _mm512_mask_mov_epi16(front, shown, word);
    }
    // Priorities as state bits 4..6: a sprite is behind a layer whose
    // priority is smaller than its own (none: 7).
    const __m512i three = splat16(3 << 4), seven = splat16(7 << 4);
    const __m512i front_priority =
        _mm512_and_si512(_mm512_srli_epi16(front, kWordPriorityShift - 4), three);
    const __m512i first_priority = _mm512_and_si512(states, seven);
    const __mmask32 behind_front = _mm512_cmpgt_epu16_mask(first_priority, front_priority);
    // The sprite's word: its entry, kWordFirst from the semi-transparent
    // flag (state bit 10) and the sprites' kWordSecond.
    const __m512i sprite = _mm512_ternarylogic_epi32(_mm512_loadu_si512(in.sprite_entries + i),
                                                     _mm512_slli_epi16(states, 2),
                                                     splat16(kWordFirst), 0xF8);  // a | (b & c)
    const __m512i sprite_word = _mm512_or_si512(sprite, splat16(in.sprite_flags));
    const __m512i top = _mm512_mask_blend_epi16(behind_front, sprite_word, front);
    const __mmask32 first = _mm512_test_epi16_mask(top, splat16(kWordFirst));
    const __mmask32 allowed = _mm256_test_epi8_mask(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.effects + i)), _mm256_set1_epi8(-1));
    __mmask32 alpha = 0;
    __m512i under_word = _mm512_setzero_si512();
    if constexpr (Under) {
        const __mmask32 second_behind_front = _mm512_cmpgt_epu16_mask(
            _mm512_and_si512(_mm512_srli_epi16(states, 3), seven), front_priority);
        const __mmask32 behind_back = _mm512_cmpgt_epu16_mask(
            first_priority,
            _mm512_and_si512(_mm512_srli_epi16(back, kWordPriorityShift - 4), three));
        // The second sprite's colour is never blended: entry 0 stands in.
        const __m512i behind_sprite = _mm512_mask_blend_epi16(behind_back, sprite_word, back);
        const __m512i in_front =
            _mm512_mask_blend_epi16(second_behind_front, splat16(in.sprite_flags), front);
        under_word = _mm512_mask_blend_epi16(behind_front, in_front, behind_sprite);
        // Not both sprites in front; a sprite on top blends even without
        // alpha mode.
        const __mmask32 mode = in.alpha_mode ? ~__mmask32{0} : ~behind_front;
        alpha = first & allowed & _mm512_test_epi16_mask(under_word, splat16(kWordSecond)) &
                (behind_front | second_behind_front) & mode;
    }
    const __mmask32 bright = in.brightness ? first & allowed & ~alpha : 0;

    // Groups without blended columns need only the frontmost layer's colours.
    __m512i top_color, under_color;
    if constexpr (Alpha && Under) {
        if (alpha != 0) {
            if (!pal.planes_made) {
                load_palette(in.lut, pal.planes);
                pal.planes_made = true;
            }
            colors64(pal.planes, in.lut, top, under_word, direct, i, top_color, under_color);
        } else {
            colors64(pal.words, in.lut, top, top, direct, i, top_color, under_color);
        }
    } else {
        colors64(pal.words, in.lut, top, top, direct, i, top_color, under_color);
    }
    const auto t = reinterpret_cast<Lanes32>(top_color);
    Lanes32 color = t;
    if constexpr (Bright) {
        const Lanes32 lit = brightness_color(t, splat32(static_cast<int>(p.evy)), Brighten);
        color = reinterpret_cast<Lanes32>(_mm512_mask_mov_epi16(
            reinterpret_cast<__m512i>(color), bright, reinterpret_cast<__m512i>(lit)));
    }
    if constexpr (Alpha && Under) {
        if (alpha != 0) {
            const __m512i weights = _mm512_set1_epi16(static_cast<short>(p.eva | p.evb << 8));
            const __m512i mixed = blend32(top_color, under_color, weights);
            color = reinterpret_cast<Lanes32>(
                _mm512_mask_mov_epi16(reinterpret_cast<__m512i>(color), alpha, mixed));
        }
    }
    return color;
}

// Columns [lo, hi), at least 32 of them. The last group ends at hi
// exactly, going over columns already done (they come out the same).
template <bool Alpha, bool Bright, bool Brighten, bool Under, int N>
PPU_AVX512 void compose_words_avx512(LayerWordInputs in, bool direct, std::int32_t lo,
                                     std::int32_t hi, BlendParams p, std::uint8_t* out) {
    RowPalette<Under> pal;
    load_palette(in.lut, pal.words);
    for (std::int32_t i = lo; i + 32 < hi; i += 32) {
        store_rgb32(words_group32<Alpha, Bright, Brighten, Under, N>(in, pal, direct, i, p),
                    out + 3 * i);
    }
    store_rgb32(words_group32<Alpha, Bright, Brighten, Under, N>(in, pal, direct, hi - 32, p),
                out + 3 * (hi - 32));
}

#endif

template <bool Alpha, bool Bright, bool Brighten, typename Groups>
void compose_columns_any(const Groups& groups, std::int32_t lo, std::int32_t hi,
                         const BlendParams& p, std::uint8_t* out) {
#if PPU_WIDE_COMPOSE
    if constexpr (Groups::kWords) {
        if (hi - lo >= 32 && ppu_avx512_vectors()) {
            compose_words_avx512<Alpha, Bright, Brighten, Groups::kUnder, Groups::kLayers>(
                groups.in, groups.direct, lo, hi, p, out);
            return;
        }
    }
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
    const WordGroups<Under, N> groups{LayerWordInputs(c), c.lut_copied};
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
    } else if (const int layers = std::popcount(c.bg_layers);
               layers <= 2 || (PPU_WIDE_COMPOSE && ppu_avx512_vectors())) {
        // Few layers (modes 1 to 5, sparse mode 0 rows) are told apart by
        // comparisons more cheaply than through the table; with AVX-512,
        // whose palette reads cost little, any number of layers is (with
        // AVX2, whose palette reads are gathers, three or four layers are
        // still slower so).
        switch (layers) {
            case 4:
                alpha ? compose_words<true, 4>(c, lo, hi, p, bright, out)
                      : compose_words<false, 4>(c, lo, hi, p, bright, out);
                break;
            case 3:
                alpha ? compose_words<true, 3>(c, lo, hi, p, bright, out)
                      : compose_words<false, 3>(c, lo, hi, p, bright, out);
                break;
            case 2:
                alpha ? compose_words<true, 2>(c, lo, hi, p, bright, out)
                      : compose_words<false, 2>(c, lo, hi, p, bright, out);
                break;
            default:
                alpha ? compose_words<true, 1>(c, lo, hi, p, bright, out)
                      : compose_words<false, 1>(c, lo, hi, p, bright, out);
                break;
        }
    } else if (alpha) {
        const ResolvedGroups<true, false> groups{ResolveInputs(c)};
        compose_effects<ResolvedGroups<true, false>, true>(groups, lo, hi, p, bright, out);
    } else {
        const ResolvedGroups<false, false> groups{ResolveInputs(c)};
        compose_effects<ResolvedGroups<false, false>, false>(groups, lo, hi, p, bright, out);
    }
}

}  // namespace gba::ppu_detail
