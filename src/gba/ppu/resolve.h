// Layer resolution as composition runs it: the row's table, which says for
// every combination of drawn backgrounds and sprite state where the colour
// entries of the frontmost layer and of the layer behind it lie and which
// effect the pair gets, and the lookup of eight columns at a time that
// composition inlines, so that the pair's colours and effect go from the line
// buffers to the colour arithmetic in vector registers; and for rows with at
// most two backgrounds the comparisons that take the table's place.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gba/ppu/row_context.h"

namespace gba::ppu_detail {

// For every combination of drawn backgrounds (bits 0..3 of the index) and
// sprite state (bits 4..10, see kNoSprites): where the colour entries of the
// two layers lie, and the effect word. Apart, so that one index register
// addresses both with the loads' own scaling.
struct PairRows {
    std::uint16_t top;    // byte offset of the frontmost layer's entry row from row 0
    std::uint16_t under;  // the same for the layer behind it
};

// What resolution by comparisons (see LayerWordInputs) takes from the
// registers, which the table's signature covers: made with the table.
struct WordSetup {
    std::uint8_t row[4];     // the backgrounds' entry rows front to back (none: kRowZero)
    std::uint16_t bit[4];    // each one's bg_drawn bit (0x100: none)
    std::uint16_t flags[4];  // its kWordFirst, kWordSecond and priority
    std::uint16_t backdrop;
    std::uint16_t sprite_flags;
    std::uint16_t alpha_mode;
    std::uint16_t brightness;
};

struct ResolveTable {
    std::uint32_t signature = 0;
    bool valid = false;
    std::uint8_t effects_used = 0;  // every effect some entry has, or-ed
    WordSetup words;
    alignas(64) PairRows rows[2048];
    // The effect code should the column allow effects (bits 0..7) and the
    // frontmost source's bit of the column's effects mask (bits 8..15).
    std::uint16_t effect[2048];
};

// The sprite states of a row without sprites.
extern const Columns<std::uint16_t> kNoSpriteStates;

// The line buffers a row resolves from.
struct ResolveInputs {
    const ResolveTable* table;
    const std::uint8_t* drawn;
    const std::uint16_t* states;
    const std::uint8_t* effects;
    const std::uint8_t* rows;  // entry row 0; the others follow at fixed offsets
    const std::uint8_t* lut;

    explicit ResolveInputs(const RowContext& c)
        : table(c.resolve_table),
          drawn(c.bg_drawn.at0()),
          states(c.any_sprite ? c.obj_state.at0() : kNoSpriteStates.at0()),
          effects(c.effects.at0()),
          rows(reinterpret_cast<const std::uint8_t*>(c.entries[0].at0())),
          lut(c.lut) {}
};

// Colours of the frontmost layer and the one behind it, and the effect, of
// eight columns.
struct PairLanes {
    Lanes top;
    Lanes under;
    Lanes effect;
};

inline std::uint16_t load_u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Column K of a group: its two colours and its effect word into lane K
// (lane numbers must be constants for the inserts).
template <int K, bool Under>
[[gnu::always_inline]] inline void resolve_lane(const ResolveTable& table, U16x8 index,
                                                const std::uint8_t* column, const std::uint8_t* lut,
                                                __m128i& top, __m128i& under, __m128i& code) {
    const std::size_t n = index[K];
    const PairRows& rows = table.rows[n];
    top = _mm_insert_epi16(top,
                           load_u16(lut + 2 * std::size_t{load_u16(column + 2 * K + rows.top)}), K);
    if constexpr (Under) {
        under = _mm_insert_epi16(
            under, load_u16(lut + 2 * std::size_t{load_u16(column + 2 * K + rows.under)}), K);
    }
    code = _mm_insert_epi16(code, table.effect[n], K);
}

template <bool Under, int... K>
[[gnu::always_inline]] inline void resolve_lanes(std::integer_sequence<int, K...>,
                                                 const ResolveTable& table, U16x8 index,
                                                 const std::uint8_t* column,
                                                 const std::uint8_t* lut, __m128i& top,
                                                 __m128i& under, __m128i& code) {
    (resolve_lane<K, Under>(table, index, column, lut, top, under, code), ...);
}

// Columns i..i+7. Under: the layer behind is needed (the row alpha-blends
// somewhere). MovedEffects: a column's effects mask may differ by layer, so
// the frontmost source's own bit decides.
template <bool Under, bool MovedEffects>
[[gnu::always_inline]] inline PairLanes resolve8(const ResolveInputs& in, std::int32_t i) {
    U16x8 states;
    std::memcpy(&states, in.states + i, sizeof states);
    const U16x8 index =
        widen_bytes(load64(in.drawn + i)) | (states & static_cast<std::uint16_t>(0x7F0));
    __m128i top = _mm_setzero_si128(), under = _mm_setzero_si128(), code = _mm_setzero_si128();
    resolve_lanes<Under>(std::make_integer_sequence<int, 8>{}, *in.table, index, in.rows + 2 * i,
                         in.lut, top, under, code);
    const auto allow = reinterpret_cast<Lanes>(widen_bytes(load64(in.effects + i)));
    const auto word = reinterpret_cast<Lanes>(code);
    Lanes effect;
    if constexpr (MovedEffects) {
        // The mask byte against the source's bit, both in the high byte.
        effect = ((allow << 8) & word) != 0 ? word & 0xFF : Lanes{};
    } else {
        // Masks are all ones or all zeros.
        effect = word & allow;
    }
    return {reinterpret_cast<Lanes>(top), reinterpret_cast<Lanes>(under), effect};
}

// Layer resolution by comparisons, for rows whose effects masks follow the
// window (no moved effects). The frontmost two backgrounds of a column come
// from its bg_drawn bits, and the sprites go in front of them by comparing
// state and priority, for eight or sixteen columns at once; so only the
// palette reads of the pair stay per column, and the effect comes out of
// the same vectors.
//
// Every candidate layer of a column is carried as a word: its colour entry
// (bits 0..11), what the effect rule asks of it, and for backgrounds the
// priority a sprite must not exceed to be in front of it. The backdrop and
// "nothing" take 3, as no sprite has a priority between 3 and 7.
constexpr std::uint16_t kWordFirst = 1u << 12;   // a first target (a sprite: semi-transparent)
constexpr std::uint16_t kWordSecond = 1u << 13;  // a second target
constexpr int kWordPriorityShift = 14;
constexpr std::uint16_t kWordEntry = 0x0FFF;
static_assert(512 + kDirectSlots * kSpan <= kWordEntry + 1, "entries must fit below the flags");

struct LayerWordInputs {
    const std::uint8_t* drawn;
    const std::uint16_t* states;
    const std::uint8_t* effects;
    const std::uint16_t* entries[4];  // the backgrounds, front to back
    const std::uint16_t* sprite_entries;
    const std::uint8_t* lut;
    std::uint16_t bit[4];        // each background's bg_drawn bit (0x100: no such background)
    std::uint16_t flags[4];      // its kWordFirst, kWordSecond and priority
    std::uint16_t backdrop;      // the backdrop's word (entry 0)
    std::uint16_t sprite_flags;  // a sprite's kWordSecond
    std::uint16_t alpha_mode;    // bit 15 when BLDCNT selects alpha blending
    std::uint16_t brightness;    // kEffectBrightness when brightness is on, else 0

    explicit LayerWordInputs(const RowContext& c)
        : drawn(c.bg_drawn.at0()),
          states(c.any_sprite ? c.obj_state.at0() : kNoSpriteStates.at0()),
          effects(c.effects.at0()),
          // Without sprites the row of zeros stands in, never chosen.
          sprite_entries(c.any_sprite ? c.entries[kRowSprite].at0() : c.entries[kRowZero].at0()),
          lut(c.lut) {
        const WordSetup& w = c.resolve_table->words;
        for (int k = 0; k < 4; ++k) {
            entries[k] = c.entries[w.row[k]].at0();
            bit[k] = w.bit[k];
            flags[k] = w.flags[k];
        }
        backdrop = w.backdrop;
        sprite_flags = w.sprite_flags;
        alpha_mode = w.alpha_mode;
        brightness = w.brightness;
    }
};

// What a group of columns shows, as words.
template <typename V>
struct LayerWords {
    V top;
    V under;  // only with Under
    V code;   // the effect, before the columns' effects masks
};

// The lines of the row at a group of columns, as lanes: bg_drawn bytes
// widened, sprite states, and the entries of the first N backgrounds and of
// the sprites.
template <typename V>
struct LayerLines {
    V drawn;
    V states;
    V entries[4];
    V sprites;
};

// The pair of every lane, from the first N backgrounds (the others are not
// drawn on the row). Plain vector operations only, so that it inlines into
// both the baseline and the AVX2 functions at either width.
template <bool Under, int N, typename V>
[[gnu::always_inline]] inline LayerWords<V> layer_words(const LayerWordInputs& in,
                                                        const LayerLines<V>& l) {
    using E = std::int16_t;
    // From the back: the first drawn background from layer k on (the
    // backdrop if none) and the one behind it (nothing if none).
    V front = V{} + static_cast<E>(in.backdrop);
    V back = V{} + static_cast<E>(3u << kWordPriorityShift);
    for (int k = N - 1; k >= 0; --k) {
        const V bit = V{} + static_cast<E>(in.bit[k]);
        const V drawn = (l.drawn & bit) == bit;
        const V word = l.entries[k] | static_cast<E>(in.flags[k]);
        if constexpr (Under) back = drawn ? front : back;
        front = drawn ? word : front;
    }

    // Priorities as state bits 4..6: a sprite is behind a layer whose
    // priority is smaller than its own (none: 7).
    const V seven = V{} + static_cast<E>(7 << 4), three = V{} + static_cast<E>(3 << 4);
    const V front_priority = (front >> (kWordPriorityShift - 4)) & three;
    const V first_priority = l.states & seven;
    const V behind_front = first_priority > front_priority;
    const V sprite =
        l.sprites | ((l.states & static_cast<E>(0x400)) << 2) | static_cast<E>(in.sprite_flags);
    LayerWords<V> w;
    w.top = behind_front ? front : sprite;

    // column_effect on the flags, in bit 15 of each lane.
    const V top_first = w.top << 3;
    w.code = (top_first >> 15) & static_cast<E>(in.brightness);
    if constexpr (Under) {
        const V second_behind_front = ((l.states >> 3) & seven) > front_priority;
        const V behind_back = first_priority > ((back >> (kWordPriorityShift - 4)) & three);
        // The second sprite's colour is never blended: entry 0 stands in.
        const V second_sprite = V{} + static_cast<E>(in.sprite_flags);
        w.under = behind_front ? (behind_back ? back : sprite)
                               : (second_behind_front ? front : second_sprite);
        // Both sprites: the frontmost in front, and the second too.
        const V both_sprites = ~(behind_front | second_behind_front);
        const V alpha = top_first & (w.under << 2) & ~both_sprites &
                        (~behind_front | static_cast<E>(in.alpha_mode));
        w.code = alpha < 0 ? V{} + static_cast<E>(kEffectAlpha) : w.code;
    }
    return w;
}

template <typename V>
[[gnu::always_inline]] inline V load_lanes_of(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int K>
[[gnu::always_inline]] inline void look_up_lane(const std::uint8_t* lut, U16x8 entry,
                                                __m128i& color) {
    color = _mm_insert_epi16(color, load_u16(lut + 2 * std::size_t{entry[K]}), K);
}

template <int... K>
[[gnu::always_inline]] inline __m128i look_up_lanes(std::integer_sequence<int, K...>,
                                                    const std::uint8_t* lut, __m128i word) {
    const auto entry = reinterpret_cast<U16x8>(_mm_and_si128(word, _mm_set1_epi16(kWordEntry)));
    __m128i color = _mm_setzero_si128();
    (look_up_lane<K>(lut, entry, color), ...);
    return color;
}

// The colours of the entries of eight words.
[[gnu::always_inline]] inline __m128i look_up8(const std::uint8_t* lut, __m128i word) {
    return look_up_lanes(std::make_integer_sequence<int, 8>{}, lut, word);
}

// Columns i..i+7 by comparisons, from the first N backgrounds; Under as
// for resolve8.
template <bool Under, int N>
[[gnu::always_inline]] inline PairLanes resolve8_words(const LayerWordInputs& in, std::int32_t i) {
    LayerLines<Lanes> l;
    l.drawn = reinterpret_cast<Lanes>(widen_bytes(load64(in.drawn + i)));
    l.states = load_lanes_of<Lanes>(in.states + i);
    for (int k = 0; k < N; ++k) l.entries[k] = load_lanes_of<Lanes>(in.entries[k] + i);
    l.sprites = load_lanes_of<Lanes>(in.sprite_entries + i);
    const LayerWords<Lanes> w = layer_words<Under, N>(in, l);
    const Lanes code = w.code & reinterpret_cast<Lanes>(widen_bytes(load64(in.effects + i)));
    const auto top = reinterpret_cast<Lanes>(look_up8(in.lut, reinterpret_cast<__m128i>(w.top)));
    Lanes under{};
    if constexpr (Under) {
        // Only blended columns read the layer behind.
        if (_mm_movemask_epi8(reinterpret_cast<__m128i>(code == kEffectAlpha)) != 0) {
            under = reinterpret_cast<Lanes>(look_up8(in.lut, reinterpret_cast<__m128i>(w.under)));
        }
    }
    return {top, under, code};
}

}  // namespace gba::ppu_detail
