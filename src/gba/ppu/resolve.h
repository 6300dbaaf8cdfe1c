// Layer resolution as composition runs it: the row's table, which says for
// every combination of drawn backgrounds and sprite state where the colour
// entries of the frontmost layer and of the layer behind it lie and which
// effect the pair gets, and the lookup of eight columns at a time that
// composition inlines, so that the pair's colours and effect go from the line
// buffers to the colour arithmetic in vector registers.
#pragma once

#include <emmintrin.h>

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

struct ResolveTable {
    std::uint32_t signature = 0;
    bool valid = false;
    std::uint8_t effects_used = 0;  // every effect some entry has, or-ed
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

}  // namespace gba::ppu_detail
