// Text backgrounds (modes 0 and 1), each drawn into its own line buffer: a
// colour entry per column and, in bg_drawn, one bit per column where the
// layer shows through its window.
#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "gba/ppu/row_context.h"
#include "gba/ppu/vector_path.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

// Control and scroll registers of text background n.
struct TextBg {
    std::uint32_t char_base;
    std::uint32_t screen_base;
    bool c256;
    std::int32_t width;
    std::int32_t height;
    std::int32_t hofs;
    std::int32_t vofs;
};

inline TextBg text_bg(const RowContext& c, int n) {
    const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
    TextBg t;
    t.char_base = ((cnt >> 2) & 3u) * 0x4000u;
    t.c256 = (cnt & 0x80) != 0;
    t.screen_base = ((cnt >> 8) & 31u) * 0x800u;
    t.width = (cnt & 0x4000) ? 512 : 256;
    t.height = (cnt & 0x8000) ? 512 : 256;
    t.hofs = rd16(c.io + 0x10 + 4 * n) & 0x1FF;
    t.vofs = rd16(c.io + 0x12 + 4 * n) & 0x1FF;
    return t;
}

constexpr int kGroupTiles = 8;

// Eight word lanes spread so that pair p of tiles (lanes 2p and 2p+1) finds
// its two words each filling one 64-bit half of pair[p].
struct PairSpread {
    __m128i pair[4];
};

inline PairSpread spread_pairs(__m128i v) {
    const __m128i lo = _mm_unpacklo_epi16(v, v);
    const __m128i hi = _mm_unpackhi_epi16(v, v);
    return {{_mm_unpacklo_epi32(lo, lo), _mm_unpackhi_epi32(lo, lo), _mm_unpacklo_epi32(hi, hi),
             _mm_unpackhi_epi32(hi, hi)}};
}

// Everything a group of eight map entries says about its tiles, decoded for
// all eight at once, a word lane each: where each tile's row starts, which
// are mirrored, and for 16 colours the palette bank in the high nibble of
// both bytes (for 256 colours: which rows lie past video RAM and show
// nothing).
struct TileWords {
    __m128i offsets;  // byte offset of each row from the character base
    __m128i mirror;
    __m128i extra;
};

template <bool C256>
inline TileWords decode_group(__m128i e, __m128i row_offset, __m128i past_end) {
    // A vertically mirrored tile reads row 7 - y: for rows of 4 or 8 bytes,
    // the offset with every bit of 7 x size flipped.
    constexpr int kRowBytes = C256 ? 8 : 4;
    const __m128i vflip = _mm_srai_epi16(_mm_slli_epi16(e, 4), 15);
    const __m128i row =
        _mm_xor_si128(row_offset, _mm_and_si128(vflip, _mm_set1_epi16(7 * kRowBytes)));
    const __m128i tile = _mm_and_si128(e, _mm_set1_epi16(0x3FF));
    TileWords w;
    w.offsets = _mm_add_epi16(_mm_slli_epi16(tile, C256 ? 6 : 5), row);
    w.mirror = _mm_srai_epi16(_mm_slli_epi16(e, 5), 15);
    if constexpr (C256) {
        // Unsigned offsets >= the room left in video RAM.
        w.extra = _mm_cmpgt_epi16(_mm_xor_si128(w.offsets, _mm_set1_epi16(-0x8000)), past_end);
        w.offsets = _mm_andnot_si128(w.extra, w.offsets);
    } else {
        (void)past_end;
        const __m128i bank = _mm_and_si128(e, _mm_set1_epi16(static_cast<std::int16_t>(0xF000)));
        w.extra = _mm_or_si128(bank, _mm_srli_epi16(bank, 8));
    }
    return w;
}

// The same with each pair's two words spread over its 64-bit halves.
struct TileGroup {
    __m128i offsets;
    PairSpread mirror;
    PairSpread extra;
};

inline TileGroup spread_group(const TileWords& w) {
    return {w.offsets, spread_pairs(w.mirror), spread_pairs(w.extra)};
}

// Where a row's pairs of tiles go.
struct TextRowOut {
    std::uint16_t* entries;
    std::uint8_t* drawn;
    const std::uint8_t* ctrl;
    __m128i layer_bit;
};

// Tiles 2P and 2P+1 of a group at column `col`; with Half only the first.
// The texels of both tiles are decoded in one vector: palette entries into
// the layer's line buffer and, where a texel is not transparent and the
// window shows the layer, the layer's bit into bg_drawn.
template <bool C256, bool SkipCovered, bool Half, int P>
inline void draw_pair(const TextRowOut& o, const std::uint8_t* chars, const TileGroup& g,
                      std::int32_t col) {
    const __m128i zero = _mm_setzero_si128();
    std::uint8_t* drawn_at = o.drawn + col;
    const __m128i drawn = Half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(drawn_at))
                               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(drawn_at));
    if constexpr (SkipCovered) {
        // Two or more nearer layers in every column: nothing here can show.
        const __m128i fewer_than_two =
            _mm_cmpeq_epi8(_mm_and_si128(drawn, _mm_sub_epi8(drawn, _mm_set1_epi8(1))), zero);
        const int open = _mm_movemask_epi8(fewer_than_two);
        if ((Half ? (open & 0xFF) : open) == 0) return;
    }
    const std::uint8_t* row0 = chars + _mm_extract_epi16(g.offsets, 2 * P);
    const std::uint8_t* row1 = chars + _mm_extract_epi16(g.offsets, 2 * P + 1);
    __m128i texels;
    if constexpr (C256) {
        texels = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1)));
        texels = _mm_andnot_si128(g.extra.pair[P], texels);
    } else {
        const __m128i rows = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(le32(row0))),
                                                _mm_cvtsi32_si128(static_cast<int>(le32(row1))));
        const __m128i nibbles = _mm_set1_epi8(0x0F);
        // The low nibble of a byte is the left texel.
        texels = _mm_unpacklo_epi8(_mm_and_si128(rows, nibbles),
                                   _mm_and_si128(_mm_srli_epi16(rows, 4), nibbles));
    }
    // Horizontal mirroring: each half reversed, chosen per tile.
    __m128i reversed = _mm_shufflehi_epi16(_mm_shufflelo_epi16(texels, 0x1B), 0x1B);
    reversed = _mm_or_si128(_mm_slli_epi16(reversed, 8), _mm_srli_epi16(reversed, 8));
    texels =
        _mm_xor_si128(texels, _mm_and_si128(_mm_xor_si128(texels, reversed), g.mirror.pair[P]));
    const __m128i transparent = _mm_cmpeq_epi8(texels, zero);
    // The bank lands in transparent columns too; they are not drawn.
    if constexpr (!C256) texels = _mm_or_si128(texels, g.extra.pair[P]);
    auto* entries_at = reinterpret_cast<__m128i*>(o.entries + col);
    _mm_storeu_si128(entries_at, _mm_unpacklo_epi8(texels, zero));
    const __m128i* ctrl_at = reinterpret_cast<const __m128i*>(o.ctrl + col);
    if constexpr (Half) {
        const __m128i shown =
            _mm_andnot_si128(transparent, _mm_and_si128(_mm_loadl_epi64(ctrl_at), o.layer_bit));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(drawn_at), _mm_or_si128(drawn, shown));
    } else {
        _mm_storeu_si128(entries_at + 1, _mm_unpackhi_epi8(texels, zero));
        const __m128i shown =
            _mm_andnot_si128(transparent, _mm_and_si128(_mm_loadu_si128(ctrl_at), o.layer_bit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(drawn_at), _mm_or_si128(drawn, shown));
    }
}

// The last tiles of a row, fewer than a group: pairs while two are left,
// then a single tile.
template <bool C256, bool SkipCovered, int P>
inline void draw_tail(const TextRowOut& o, const std::uint8_t* chars, const TileGroup& g,
                      std::int32_t col, int left) {
    if constexpr (P < 4) {
        if (left >= 2) {
            draw_pair<C256, SkipCovered, false, P>(o, chars, g, col);
            draw_tail<C256, SkipCovered, P + 1>(o, chars, g, col + 16, left - 2);
        } else if (left == 1) {
            draw_pair<C256, SkipCovered, true, P>(o, chars, g, col);
        }
    }
}

// A text background row set up for walking it a group of eight tiles at a
// time: the map entries of each group decoded together, then the tile rows
// decoded and stored a pair (or four) at a time. With SkipCovered, tiles whose
// columns all show two nearer layers already are not drawn: they could never
// be seen (on AVX2 hosts, columns the window hides count as covered too).
template <bool C256>
struct TextRowWalk {
    const std::uint8_t* map_row;  // the row in the first screen block
    int first;                    // map column of the first tile
    int tile_mask;
    int last_block;
    int tiles;
    std::int32_t col0;  // column of the first tile's left edge
    const std::uint8_t* chars;
    __m128i row_offset;
    __m128i past_end;
    TextRowOut out;

    [[gnu::always_inline]] TextRowWalk(RowContext& c, int n) {
        const TextBg t = text_bg(c, n);
        const std::int32_t sy = (t.vofs + c.row) & (t.height - 1);
        const std::int32_t sx0 = (t.hofs - c.left) & (t.width - 1);
        // One screen block of 32 tiles a row, or two side by side.
        map_row = c.vram + t.screen_base +
                  (sy >= 256 ? static_cast<std::uint32_t>(t.width / 256) * 2048u : 0u) +
                  static_cast<std::uint32_t>((sy >> 3) & 31) * 64u;
        first = sx0 >> 3;
        tile_mask = t.width / 8 - 1;
        last_block = t.width / 256 - 1;
        tiles = (c.width + (sx0 & 7) + 7) >> 3;
        col0 = -(sx0 & 7);
        chars = c.vram + t.char_base;
        row_offset = _mm_set1_epi16(static_cast<std::int16_t>((sy & 7) * (C256 ? 8 : 4)));
        // The largest offset still inside video RAM, biased for a signed compare.
        const std::uint32_t room = kVramSize - t.char_base;
        past_end = _mm_set1_epi16(static_cast<std::int16_t>(
            room > 0xFFFF ? 0x7FFF : static_cast<int>(room - 1) - 0x8000));
        out = {c.entries[n].at0(), c.bg_drawn.at0(), c.ctrl.at0(),
               _mm_set1_epi8(static_cast<char>(1u << n))};
    }

    // Where the map entries of tiles k..k+7 start (past the row's end:
    // whatever the map holds there); with in_block > 24 the group runs on
    // into the next screen block, or wraps to the first.
    const std::uint8_t* block_of(int k, int& in_block) const {
        const int tx = (first + k) & tile_mask;
        in_block = tx & 31;
        return map_row + (tx >> 5) * 2048;
    }
    const std::uint8_t* next_block(const std::uint8_t* block) const {
        return map_row + ((((block - map_row) >> 11) + 1) & last_block) * 2048;
    }

    TileWords words(int k) const {
        int in_block;
        const std::uint8_t* block = block_of(k, in_block);
        __m128i entries;
        if (in_block <= 32 - kGroupTiles) {
            entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * in_block));
        } else {
            alignas(16) std::uint16_t joined[2 * kGroupTiles];
            _mm_store_si128(reinterpret_cast<__m128i*>(joined),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)));
            _mm_store_si128(reinterpret_cast<__m128i*>(joined + kGroupTiles),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_block(block))));
            entries = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(joined + in_block - (32 - kGroupTiles)));
        }
        return decode_group<C256>(entries, row_offset, past_end);
    }

    // The same joining the two blocks' entries in registers: reading two
    // fresh stores back as one stalls for longer than the shuffles take.
    PPU_AVX2 TileWords words_avx2(int k) const {
        return decode_group<C256>(entries_avx2(k), row_offset, past_end);
    }

    // The map entries of tiles k..k+7, a word lane each.
    [[gnu::always_inline]] PPU_AVX2 __m128i entries_avx2(int k) const {
        int in_block;
        const std::uint8_t* block = block_of(k, in_block);
        __m128i entries;
        if (in_block <= 32 - kGroupTiles) {
            entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * in_block));
        } else {
            // Byte j of the joined entries is byte j + 2s of the block's last
            // eight entries followed by the next block's first eight.
            alignas(16) static constexpr std::int8_t kSlide[48] = {
                -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                -128, -128, -128, -128, 0,    1,    2,    3,    4,    5,    6,    7,
                8,    9,    10,   11,   12,   13,   14,   15,   -128, -128, -128, -128,
                -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128};
            const int s2 = 2 * (in_block - (32 - kGroupTiles));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48));
            const __m128i head =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_block(block)));
            entries = _mm_or_si128(
                _mm_shuffle_epi8(tail,
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSlide + 16 + s2))),
                _mm_shuffle_epi8(head,
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSlide + s2))));
        }
        return entries;
    }

    TileGroup group(int k) const { return spread_group(words(k)); }
};

template <bool C256, bool SkipCovered>
void draw_text_row(RowContext& c, int n) {
    TextRowWalk<C256> w(c, n);
    std::int32_t col = w.col0;
    int k = 0;
    for (; k + kGroupTiles <= w.tiles; k += kGroupTiles, col += 8 * kGroupTiles) {
        const TileGroup g = w.group(k);
        draw_pair<C256, SkipCovered, false, 0>(w.out, w.chars, g, col);
        draw_pair<C256, SkipCovered, false, 1>(w.out, w.chars, g, col + 16);
        draw_pair<C256, SkipCovered, false, 2>(w.out, w.chars, g, col + 32);
        draw_pair<C256, SkipCovered, false, 3>(w.out, w.chars, g, col + 48);
    }
    if (k < w.tiles) draw_tail<C256, SkipCovered, 0>(w.out, w.chars, w.group(k), col, w.tiles - k);
}

// Bytes of a 32-byte vector that hold fewer than two background bits:
// columns where no two nearer layers show yet (bg_drawn holds bits 0..3 only,
// which is all a byte shuffle looks up).
[[gnu::always_inline]] PPU_AVX2 inline __m256i fewer_than_two_layers(__m256i drawn) {
    const __m256i table = _mm256_setr_epi8(-1, -1, -1, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0,
                                           -1, -1, -1, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0);
    return _mm256_shuffle_epi8(table, drawn);
}

// Tiles 4Q..4Q+3 of a group at column `col` in one 32-byte vector: the same
// decoding as draw_pair. Sixteen-colour rows are decoded while they are still
// four bytes a tile, a 16-byte vector for the four, and widened only at the
// end: on hosts that split 32-byte operations in two this halves the work.
template <bool C256, bool SkipCovered, int Q, bool PastEnd = false>
[[gnu::always_inline]] PPU_AVX2 inline void draw_quad(const TextRowOut& o,
                                                      const std::uint8_t* chars, const TileWords& g,
                                                      const std::uint16_t* offsets,
                                                      std::int32_t col) {
    const __m256i zero = _mm256_setzero_si256();
    auto* drawn_at = reinterpret_cast<__m256i*>(o.drawn + col);
    const __m256i drawn = _mm256_loadu_si256(drawn_at);
    // Columns whose window shows the layer.
    const __m256i allowed =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.ctrl + col)),
                         _mm256_broadcastsi128_si256(o.layer_bit));
    if constexpr (SkipCovered) {
        // Nothing to draw where the window hides the layer either: one test
        // for both, at the price of the one before.
        if (_mm256_testz_si256(fewer_than_two_layers(drawn), allowed)) return;
    }
    const std::uint8_t* row0 = chars + offsets[4 * Q];
    const std::uint8_t* row1 = chars + offsets[4 * Q + 1];
    const std::uint8_t* row2 = chars + offsets[4 * Q + 2];
    const std::uint8_t* row3 = chars + offsets[4 * Q + 3];
    __m256i texels;
    __m128i pair01, pair23;  // tiles 0 and 1, 2 and 3 as texel bytes
    if constexpr (C256) {
        // Word 4Q + i of a group's words in every byte of tile i's eight.
        constexpr char w0 = 8 * Q, w1 = 8 * Q + 2, w2 = 8 * Q + 4, w3 = 8 * Q + 6;
        const __m256i spread =
            _mm256_setr_epi8(w0, w0, w0, w0, w0, w0, w0, w0, w1, w1, w1, w1, w1, w1, w1, w1, w2, w2,
                             w2, w2, w2, w2, w2, w2, w3, w3, w3, w3, w3, w3, w3, w3);
        const __m256i mirror = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(g.mirror), spread);
        const auto rows = [](const std::uint8_t* a, const std::uint8_t* b) {
            return _mm_castpd_si128(
                _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                             reinterpret_cast<const double*>(b)));
        };
        texels =
            _mm256_inserti128_si256(_mm256_castsi128_si256(rows(row0, row1)), rows(row2, row3), 1);
        if constexpr (PastEnd) {
            texels = _mm256_andnot_si256(
                _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(g.extra), spread), texels);
        }
        const __m256i reverse =
            _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                             1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        texels = _mm256_blendv_epi8(texels, _mm256_shuffle_epi8(texels, reverse), mirror);
        pair01 = _mm256_castsi256_si128(texels);
        pair23 = _mm256_extracti128_si256(texels, 1);
    } else {
        // A word lane per tile widened to the tile's four bytes.
        const __m128i mirror =
            Q == 0 ? _mm_unpacklo_epi16(g.mirror, g.mirror) : _mm_unpackhi_epi16(g.mirror, g.mirror);
        const __m128i bank =
            Q == 0 ? _mm_unpacklo_epi16(g.extra, g.extra) : _mm_unpackhi_epi16(g.extra, g.extra);
        __m128i four = _mm_cvtsi32_si128(static_cast<int>(le32(row0)));
        four = _mm_insert_epi32(four, static_cast<int>(le32(row1)), 1);
        four = _mm_insert_epi32(four, static_cast<int>(le32(row2)), 2);
        four = _mm_insert_epi32(four, static_cast<int>(le32(row3)), 3);
        // A mirrored row is its bytes in reverse order with the two texels of
        // each byte swapped.
        const __m128i reverse = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        four = _mm_blendv_epi8(four, _mm_shuffle_epi8(four, reverse), mirror);
        const __m128i nibbles = _mm_set1_epi8(0x0F);
        const __m128i low = _mm_and_si128(four, nibbles);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(four, 4), nibbles);
        // The bank lands in transparent columns too; they are not drawn.
        const __m128i left = _mm_or_si128(_mm_blendv_epi8(low, high, mirror), bank);
        const __m128i right = _mm_or_si128(_mm_blendv_epi8(high, low, mirror), bank);
        pair01 = _mm_unpacklo_epi8(left, right);
        pair23 = _mm_unpackhi_epi8(left, right);
        texels = _mm256_and_si256(
            _mm256_inserti128_si256(_mm256_castsi128_si256(pair01), pair23, 1),
            _mm256_set1_epi8(0x0F));
    }
    const __m256i transparent = _mm256_cmpeq_epi8(texels, zero);
    auto* entries_at = reinterpret_cast<__m256i*>(o.entries + col);
    _mm256_storeu_si256(entries_at, _mm256_cvtepu8_epi16(pair01));
    _mm256_storeu_si256(entries_at + 1, _mm256_cvtepu8_epi16(pair23));
    _mm256_storeu_si256(drawn_at, _mm256_or_si256(drawn, _mm256_andnot_si256(transparent, allowed)));
}

// draw_text_row with whole groups four tiles at a time, for AVX2 hosts.
template <bool C256, bool SkipCovered>
PPU_AVX2 void draw_text_row_avx2(RowContext& c, int n) {
    TextRowWalk<C256> w(c, n);
    if (w.tiles < kGroupTiles) {
        draw_tail<C256, SkipCovered, 0>(w.out, w.chars, w.group(0), w.col0, w.tiles);
        return;
    }
    // The last tiles as a whole group ending with the row: its first tiles
    // are drawn again, which stores the same entries and bits (and the test
    // for covered tiles still holds, since it also looks at the new ones).
    const int last = w.tiles - kGroupTiles;
    TileWords g = w.words_avx2(0);
    for (int k = 0;;) {
        // Row offsets read back one at a time: cheaper than lane extracts,
        // which the compiler would make of them if it could see through the
        // store.
        alignas(16) std::uint16_t offsets[kGroupTiles];
        _mm_store_si128(reinterpret_cast<__m128i*>(offsets), g.offsets);
        asm("" : "+m"(offsets));
        // The next group's map entries are read and decoded before this
        // group's tiles, so that its tile rows' addresses are ready when
        // they are wanted.
        const int next = std::min(k + kGroupTiles, last);
        TileWords following = g;
        if (k != last) following = w.words_avx2(next);
        const std::int32_t col = w.col0 + 8 * k;
        if (C256 && !_mm_testz_si128(g.extra, g.extra)) {
            // Rare: tiles past the end of video RAM, which show nothing.
            draw_quad<C256, SkipCovered, 0, true>(w.out, w.chars, g, offsets, col);
            draw_quad<C256, SkipCovered, 1, true>(w.out, w.chars, g, offsets, col + 32);
        } else {
            draw_quad<C256, SkipCovered, 0>(w.out, w.chars, g, offsets, col);
            draw_quad<C256, SkipCovered, 1>(w.out, w.chars, g, offsets, col + 32);
        }
        if (k == last) break;
        g = following;
        k = next;
    }
}

// GCC 12's 512-bit intrinsics start from deliberately undefined vectors,
// which its flow analysis reports as read before being set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A group of eight map entries decoded for AVX-512 hosts: the row offsets in
// word lanes as for the narrower paths, the mirrored tiles and (256 colours)
// the tiles past video RAM as mask bits, and (16 colours) each tile's palette
// bank in the high nibble of all eight bytes of its 64-bit lane.
struct GroupMasks {
    __m128i offsets;
    __mmask8 mirror;
    __mmask8 past_end;
    __m512i bank;
};

template <bool C256>
[[gnu::always_inline]] PPU_AVX512 inline GroupMasks decode_group_avx512(__m128i e,
                                                                        __m128i row_offset,
                                                                        __m128i room) {
    constexpr int kRowBytes = C256 ? 8 : 4;
    // A vertically mirrored row 7 - y is 7 x size - offset.
    const __mmask8 vflip = _mm_test_epi16_mask(e, _mm_set1_epi16(0x800));
    const __m128i row =
        _mm_mask_sub_epi16(row_offset, vflip, _mm_set1_epi16(7 * kRowBytes), row_offset);
    const __m128i tile = _mm_and_si128(e, _mm_set1_epi16(0x3FF));
    GroupMasks g;
    g.offsets = _mm_add_epi16(_mm_slli_epi16(tile, C256 ? 6 : 5), row);
    g.mirror = _mm_test_epi16_mask(e, _mm_set1_epi16(0x400));
    if constexpr (C256) {
        g.past_end = _mm_cmpge_epu16_mask(g.offsets, room);
        g.offsets = _mm_maskz_mov_epi16(static_cast<__mmask8>(~g.past_end), g.offsets);
        g.bank = _mm512_setzero_si512();
    } else {
        (void)room;
        g.past_end = 0;
        // The high byte of entry i in every byte of lane i.
        const __m512i spread = _mm512_set_epi64(
            0x0F0F0F0F0F0F0F0Fll, 0x0D0D0D0D0D0D0D0Dll, 0x0B0B0B0B0B0B0B0Bll, 0x0909090909090909ll,
            0x0707070707070707ll, 0x0505050505050505ll, 0x0303030303030303ll, 0x0101010101010101ll);
        g.bank = _mm512_permutexvar_epi8(spread, _mm512_castsi128_si512(e));
    }
    return g;
}

// A whole group of eight tiles at column `col` in one 64-byte vector: palette
// entries into the layer's line buffer, and the layer's bit into bg_drawn
// where a texel is not transparent and the window shows the layer.
template <bool C256, bool SkipCovered>
[[gnu::always_inline]] PPU_AVX512 inline void draw_group_avx512(const TextRowOut& o,
                                                                const std::uint8_t* chars,
                                                                const GroupMasks& g,
                                                                std::int32_t col) {
    std::uint8_t* drawn_at = o.drawn + col;
    const __m512i drawn = _mm512_loadu_si512(drawn_at);
    const __m512i ctrl = _mm512_loadu_si512(o.ctrl + col);
    const __m512i layer_bit = _mm512_broadcast_i32x4(o.layer_bit);
    if constexpr (SkipCovered) {
        // Nothing to draw where two nearer layers show or the window hides
        // the layer (bg_drawn holds bits 0..3 only, all a byte shuffle sees).
        const __m512i fewer_than_two = _mm512_broadcast_i32x4(
            _mm_setr_epi8(-1, -1, -1, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0));
        const __m512i open = _mm512_shuffle_epi8(fewer_than_two, drawn);
        if (_mm512_test_epi8_mask(open, _mm512_and_si512(ctrl, layer_bit)) == 0) return;
    }
    // The rows of the eight tiles, tile i's in 64-bit lane i. For 16 colours
    // the four bytes after a row come along unused (still inside video RAM:
    // the last row of the last tile ends 0x4000 bytes before its end). One
    // gather takes less time than eight loads with their inserts.
    const __m512i rows = _mm512_i32gather_epi64(_mm256_cvtepu16_epi32(g.offsets), chars, 1);
    __m512i texels;
    __mmask64 opaque;
    if constexpr (C256) {
        // Bytes of each lane in order or reversed (a byte shuffle indexes
        // within 16-byte lanes); zeroed past video RAM.
        const __m512i forward = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m512i reverse = _mm512_broadcast_i32x4(
            _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
        __m512i order = _mm512_mask_blend_epi64(g.mirror, forward, reverse);
        order = _mm512_mask_mov_epi64(order, g.past_end, _mm512_set1_epi8(-128));
        texels = _mm512_shuffle_epi8(rows, order);
        opaque = _mm512_test_epi8_mask(texels, texels);
    } else {
        // Texel i of a row is bits 4i..4i+3, mirrored bits 28-4i..31-4i:
        // one 8-bit field a byte, at a shift chosen per lane.
        const __m512i forward = _mm512_set1_epi64(0x1C1814100C080400ll);
        const __m512i reverse = _mm512_set1_epi64(0x0004080C1014181Cll);
        const __m512i shifts = _mm512_mask_blend_epi64(g.mirror, forward, reverse);
        const __m512i fields = _mm512_multishift_epi64_epi8(shifts, rows);
        const __m512i nibbles = _mm512_set1_epi8(0x0F);
        opaque = _mm512_test_epi8_mask(fields, nibbles);
        // The low nibble from the row, the high one from the bank (which
        // lands in transparent columns too; they are not drawn).
        texels = _mm512_ternarylogic_epi64(fields, g.bank, nibbles, 0xE4);
    }
    auto* entries_at = o.entries + col;
    _mm512_storeu_si512(entries_at, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(texels)));
    _mm512_storeu_si512(entries_at + 32,
                        _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(texels, 1)));
    // drawn | (ctrl & bit) in opaque columns.
    _mm512_storeu_si512(drawn_at, _mm512_ternarylogic_epi32(
                                      drawn, _mm512_maskz_mov_epi8(opaque, ctrl), layer_bit, 0xF8));
}

// draw_text_row a whole group at a time, for AVX-512 hosts.
template <bool C256, bool SkipCovered>
PPU_AVX512 void draw_text_row_avx512(RowContext& c, int n) {
    TextRowWalk<C256> w(c, n);
    if (w.tiles < kGroupTiles) {
        draw_tail<C256, SkipCovered, 0>(w.out, w.chars, w.group(0), w.col0, w.tiles);
        return;
    }
    // Rows whose offsets reach this far lie past video RAM.
    const std::uint32_t room_left = kVramSize - (w.chars - c.vram);
    const __m128i room = _mm_set1_epi16(static_cast<std::int16_t>(std::min(room_left, 0xFFFFu)));
    // As on AVX2 hosts: the last group ends with the row, and each group's
    // map entries are decoded before the previous group's tiles are drawn.
    const int last = w.tiles - kGroupTiles;
    GroupMasks g = decode_group_avx512<C256>(w.entries_avx2(0), w.row_offset, room);
    for (int k = 0;;) {
        const int next = std::min(k + kGroupTiles, last);
        GroupMasks following = g;
        if (k != last) {
            following = decode_group_avx512<C256>(w.entries_avx2(next), w.row_offset, room);
        }
        draw_group_avx512<C256, SkipCovered>(w.out, w.chars, g, w.col0 + 8 * k);
        if (k == last) break;
        g = following;
        k = next;
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The row of the right kind for layer n; inlined into its callers, which
// ask for the vector path once for all their layers.
[[gnu::always_inline]] inline void draw_text_bg_plain(RowContext& c, int n, bool skip_covered,
                                                      bool wide_vectors, bool avx512) {
    const bool c256 = (rd16(c.io + 0x08 + 2 * n) & 0x80) != 0;
    if (avx512) {
        if (skip_covered) {
            c256 ? draw_text_row_avx512<true, true>(c, n) : draw_text_row_avx512<false, true>(c, n);
        } else {
            c256 ? draw_text_row_avx512<true, false>(c, n)
                 : draw_text_row_avx512<false, false>(c, n);
        }
    } else if (wide_vectors) {
        if (skip_covered) {
            c256 ? draw_text_row_avx2<true, true>(c, n) : draw_text_row_avx2<false, true>(c, n);
        } else {
            c256 ? draw_text_row_avx2<true, false>(c, n) : draw_text_row_avx2<false, false>(c, n);
        }
    } else if (skip_covered) {
        c256 ? draw_text_row<true, true>(c, n) : draw_text_row<false, true>(c, n);
    } else {
        c256 ? draw_text_row<true, false>(c, n) : draw_text_row<false, false>(c, n);
    }
}

// Text background of a widened row with margin hooks installed: every column
// goes through the hooks one at a time, in the order the hooks expect.
void draw_text_bg_hooked(RowContext& c, int n, bool xy_hook, bool x_hook) {
    const TextBg t = text_bg(c, n);
    const auto bg = static_cast<std::uint32_t>(n);
    const WsTilemapProvider tilemap = g_ws_tilemap_provider;
    const bool authored = g_ws_authored_margin_layers != 0;
    const std::uint8_t layer_bit = static_cast<std::uint8_t>(1u << n);

    for (int i = 0; i < c.width; ++i) {
        std::int32_t x = i - c.left;
        std::int32_t y = c.row;
        std::uint8_t ctrl = c.ctrl[i];
        // Margin content the game authors itself ignores the window layer bits.
        const bool forced = authored && !in_native(x, y);
        bool moved = false;
        if (xy_hook) {
            std::int32_t xo = x, yo = y;
            const int r = g_ws_bg_xy_provider(bg, x, y, &xo, &yo);
            if (r < 0) continue;
            if (r > 0) {
                moved = true;
                x = xo;
                y = yo;
                ctrl = window_control_at(c, x, y);
                if (x >= 0 && x < kNativeColumns && !((ctrl >> n) & 1)) continue;
            }
        }
        if (!moved) {
            if (!forced && !((ctrl >> n) & 1)) continue;
            if (x_hook) {
                std::int32_t xo = x;
                const int r = g_ws_bg_x_provider(bg, static_cast<std::uint32_t>(i), y, &xo);
                if (r < 0) continue;
                if (r > 0) {
                    const bool was_outside = x < 0 || x >= kNativeColumns;
                    x = xo;
                    if (was_outside && x >= 0 && x < kNativeColumns &&
                        !((window_control_at(c, x, y) >> n) & 1)) {
                        continue;
                    }
                }
            }
        }

        // Hook positions may be anything; wrap them without signed overflow.
        const auto sx = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(t.hofs) + static_cast<std::uint32_t>(x)) &
            static_cast<std::uint32_t>(t.width - 1));
        const auto sy = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(t.vofs) + static_cast<std::uint32_t>(y)) &
            static_cast<std::uint32_t>(t.height - 1));
        const std::uint32_t block =
            static_cast<std::uint32_t>((sx >> 8) + (sy >= 256 ? t.width / 256 : 0));
        const std::uint32_t entry_addr =
            t.screen_base + block * 2048u +
            static_cast<std::uint32_t>(((sy >> 3) & 31) * 64 + ((sx >> 3) & 31) * 2);
        std::uint16_t entry = rd16(c.vram + entry_addr);
        if (tilemap && !in_native(x, y)) {
            std::uint16_t supplied = entry;
            const int r = tilemap(bg, x, y, &supplied);
            if (r == 1) {
                entry = supplied;
            } else if (r != 2) {
                continue;
            }
        }
        const std::uint32_t tile = entry & 0x3FFu;
        std::int32_t px = sx & 7;
        std::int32_t py = sy & 7;
        if (entry & 0x400) px = 7 - px;
        if (entry & 0x800) py = 7 - py;
        std::uint32_t index;
        if (t.c256) {
            const std::uint32_t addr =
                t.char_base + tile * 64u + static_cast<std::uint32_t>(py * 8 + px);
            if (addr >= kVramSize) continue;
            index = c.vram[addr];
            if (index == 0) continue;
        } else {
            const std::uint8_t byte =
                c.vram[t.char_base + tile * 32u + static_cast<std::uint32_t>(py * 4 + px / 2)];
            const std::uint32_t nibble = (px & 1) ? (byte >> 4) : (byte & 15u);
            if (nibble == 0) continue;
            index = (entry >> 12) * 16u + nibble;
        }
        put(c, n, i, index);
        // A moved sample takes its effects bit from where it came from.
        if (moved) {
            c.moved_effects = true;
            c.effects[i] = static_cast<std::uint8_t>((ctrl & 0x20) ? (c.effects[i] | layer_bit)
                                                                   : (c.effects[i] & ~layer_bit));
        }
    }
}

}  // namespace

template <bool Wide>
void draw_text_bg(RowContext& c, int n) {
    c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | (1u << n));
    if constexpr (Wide) {
        const bool xy_hook = g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> n) & 1);
        const bool x_hook = g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> n) & 1);
        if (xy_hook || x_hook || g_ws_tilemap_provider || g_ws_authored_margin_layers != 0) {
            draw_text_bg_hooked(c, n, xy_hook, x_hook);
            return;
        }
    }
    draw_text_bg_plain(c, n, false, ppu_wide_vectors(), ppu_avx512_vectors());
}

void draw_text_bgs_front_to_back(RowContext& c) {
    // Bit 4 x priority + n of `keys` for every enabled layer n: set bits from
    // the lowest are the layers front to back.
    std::uint32_t keys = 0;
    for (int n = 0; n < 4; ++n) {
        if ((c.dispcnt >> (8 + n)) & 1) keys |= 1u << ((rd16(c.io + 0x08 + 2 * n) & 3) * 4 + n);
    }
    const bool wide_vectors = ppu_wide_vectors();
    const bool avx512 = ppu_avx512_vectors();
    for (int k = 0; keys != 0; ++k, keys &= keys - 1) {
        const int n = std::countr_zero(keys) & 3;
        c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | (1u << n));
        draw_text_bg_plain(c, n, k >= 2, wide_vectors, avx512);
    }
}

template void draw_text_bg<false>(RowContext&, int);
template void draw_text_bg<true>(RowContext&, int);

}  // namespace gba::ppu_detail
