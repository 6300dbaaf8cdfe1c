// Affine backgrounds (modes 1 and 2) and the bitmap modes (3 to 5), each
// drawn into its own line buffer: a colour entry per column and, in
// bg_drawn, one bit per column where the layer shows through its window.
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gba/ppu/row_context.h"
#include "gba/ppu/vector_path.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

// Colour index of one affine-map texel; 0 is transparent. sx, sy must lie in
// the map.
inline std::uint8_t affine_texel(const std::uint8_t* vram, std::uint32_t screen_base,
                                 std::uint32_t char_base, std::int32_t size, std::int32_t sx,
                                 std::int32_t sy) {
    const std::uint8_t tile =
        vram[screen_base + static_cast<std::uint32_t>((sy >> 3) * (size >> 3) + (sx >> 3))];
    return vram[char_base + tile * 64u + static_cast<std::uint32_t>((sy & 7) * 8 + (sx & 7))];
}

std::uint16_t bilinear(const std::uint16_t col[4], std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        std::uint32_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += w[k] * ((col[k] >> shift) & 31u);
        out |= ((sum + 0x8000) >> 16) << shift;
    }
    return static_cast<std::uint16_t>(out);
}

// Where a row's walk through an affine layer starts (texture position of
// view column 0, 20.8 fixed point) and how far it steps per column. Within
// the widest view the walk stays far inside 32 bits.
struct AffineWalk {
    std::int32_t pa;
    std::int32_t pc;
    std::int32_t x;
    std::int32_t y;
};

inline AffineWalk affine_walk(const RowContext& c, const std::uint8_t* regs) {
    AffineWalk w;
    w.pa = rd_s16(regs);
    w.pc = rd_s16(regs + 4);
    w.x = rd_ref28(regs + 8) + c.row * rd_s16(regs + 2) - c.left * w.pa;
    w.y = rd_ref28(regs + 12) + c.row * rd_s16(regs + 6) - c.left * w.pc;
    return w;
}

// A little-endian 16-bit read at any byte offset.
inline int load_u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Makes the compiler read a stored vector's lanes back from memory, where
// it would extract each with pextrw (two micro-ops on our hosts, where a
// load is one).
template <typename T>
inline void from_memory(T& lanes) {
    asm("" : "+m"(lanes));
}

// Keeps lanes 0..count-1 of eight 16-bit lanes, 0 < count <= 8.
inline __m128i first_lanes(__m128i v, std::int32_t count) {
    const __m128i ramp = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm_and_si128(v, _mm_cmplt_epi16(ramp, _mm_set1_epi16(static_cast<short>(count))));
}

// Texel columns and rows (position >> 8) of a walk, eight view columns at a
// time as two vectors of four 32-bit lanes each.
struct LaneWalk {
    __m128i xa, xb, ya, yb, step_x, step_y;

    LaneWalk(const AffineWalk& w, std::int32_t lo) {
        const std::int32_t x0 = w.x + lo * w.pa, y0 = w.y + lo * w.pc;
        xa = _mm_setr_epi32(x0, x0 + w.pa, x0 + 2 * w.pa, x0 + 3 * w.pa);
        ya = _mm_setr_epi32(y0, y0 + w.pc, y0 + 2 * w.pc, y0 + 3 * w.pc);
        xb = _mm_add_epi32(xa, _mm_set1_epi32(4 * w.pa));
        yb = _mm_add_epi32(ya, _mm_set1_epi32(4 * w.pc));
        step_x = _mm_set1_epi32(8 * w.pa);
        step_y = _mm_set1_epi32(8 * w.pc);
    }

    void next(__m128i (&x)[2], __m128i (&y)[2]) {
        x[0] = _mm_srai_epi32(xa, 8);
        x[1] = _mm_srai_epi32(xb, 8);
        y[0] = _mm_srai_epi32(ya, 8);
        y[1] = _mm_srai_epi32(yb, 8);
        xa = _mm_add_epi32(xa, step_x);
        xb = _mm_add_epi32(xb, step_x);
        ya = _mm_add_epi32(ya, step_y);
        yb = _mm_add_epi32(yb, step_y);
    }
};

// Marks the columns [lo, hi) where background n's entries (colour indices)
// are not zero as drawn, as far as the window lets the layer through, and
// clears the entries of up to seven columns past hi that a whole group of
// eight wrote. Sixteen columns at a time while they last, eight after.
inline void mark_drawn_entries(RowContext& c, int n, std::int32_t lo, std::int32_t hi) {
    std::uint16_t* entries = c.entries[n].at0();
    std::uint8_t* drawn = c.bg_drawn.at0();
    const std::uint8_t* ctrl = c.ctrl.at0();
    const __m128i zero = _mm_setzero_si128();
    const __m128i bit = _mm_set1_epi8(static_cast<char>(1 << n));
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    std::int32_t i = lo;
    for (; i + 16 <= hi; i += 16) {
        const __m128i empty = _mm_packs_epi16(_mm_cmpeq_epi16(load(entries + i), zero),
                                              _mm_cmpeq_epi16(load(entries + i + 8), zero));
        const __m128i shown = _mm_and_si128(_mm_andnot_si128(empty, bit), load(ctrl + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(drawn + i),
                         _mm_or_si128(load(drawn + i), shown));
    }
    const std::uint64_t bits = 0x0101010101010101ull << n;
    for (; i < hi; i += 8) {
        __m128i group = load(entries + i);
        if (hi - i < 8) {
            group = first_lanes(group, hi - i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i), group);
        }
        const __m128i empty = _mm_cmpeq_epi16(group, zero);
        const auto empty_bytes =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packs_epi16(empty, empty)));
        store64(drawn + i, load64(drawn + i) | (~empty_bytes & bits & load64(ctrl + i)));
    }
}

// Columns [lo, hi) of an affine background of 128 << SizeShift pixels
// square, whose walk stays inside the map there (or wraps). The positions of
// eight columns become map cells and texel offsets together in vector
// registers; only the two dependent reads per texel stay scalar.
template <int SizeShift>
void draw_affine_row(RowContext& c, int n, const AffineWalk& walk, std::int32_t lo, std::int32_t hi,
                     const std::uint8_t* map, const std::uint8_t* chars) {
    constexpr int kRowShift = 4 + SizeShift;  // map rows of size / 8 tiles
    // Positions are held shifted up so that the texel coordinate fills the
    // top 7 + SizeShift bits of a lane: wrapping lane arithmetic then keeps
    // just the position within the map, which is the wrap, and every read
    // stays inside the map (columns past hi of a clipped row too).
    constexpr int kUp = 17 - SizeShift;
    constexpr int kTexel = 25 - SizeShift;
    const __m128i low3 = _mm_set1_epi16(7);
    const auto lanes = [](std::int32_t v, std::int32_t step) {
        return _mm_slli_epi32(_mm_setr_epi32(v, v + step, v + 2 * step, v + 3 * step), kUp);
    };
    const std::int32_t x0 = walk.x + lo * walk.pa, y0 = walk.y + lo * walk.pc;
    __m128i xa = lanes(x0, walk.pa), xb = lanes(x0 + 4 * walk.pa, walk.pa);
    __m128i ya = lanes(y0, walk.pc), yb = lanes(y0 + 4 * walk.pc, walk.pc);
    const __m128i step_x = _mm_slli_epi32(_mm_set1_epi32(8 * walk.pa), kUp);
    const __m128i step_y = _mm_slli_epi32(_mm_set1_epi32(8 * walk.pc), kUp);
    std::uint16_t* entries = c.entries[n].at0();
    for (std::int32_t i = lo; i < hi; i += 8) {
        const __m128i sx = _mm_packs_epi32(_mm_srli_epi32(xa, kTexel), _mm_srli_epi32(xb, kTexel));
        const __m128i sy = _mm_packs_epi32(_mm_srli_epi32(ya, kTexel), _mm_srli_epi32(yb, kTexel));
        xa = _mm_add_epi32(xa, step_x);
        xb = _mm_add_epi32(xb, step_x);
        ya = _mm_add_epi32(ya, step_y);
        yb = _mm_add_epi32(yb, step_y);
        const __m128i cell =
            _mm_add_epi16(_mm_slli_epi16(_mm_srli_epi16(sy, 3), kRowShift), _mm_srli_epi16(sx, 3));
        const __m128i offset =
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(sy, low3), 3), _mm_and_si128(sx, low3));
        // The lanes leave the vector registers two ways at once, which shares
        // the work between the units each way keeps busy: cells one by one
        // (the compiler's pextrw, two micro-ops each, all on one unit), texel
        // offsets four to a general register, shifted out there.
        alignas(16) std::uint16_t cells[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), cell);
        const auto low_offsets = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offset));
        const auto high_offsets =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offset, offset)));
        // Each texel goes to its entry with a store of its own; assembled
        // into one word first (which is what the compiler makes of plain
        // adjacent stores, hence volatile) every texel of the group would
        // wait for the one before.
        auto* out = reinterpret_cast<volatile std::uint16_t*>(entries + i);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t tile = map[cells[k]];
            const auto in_tile =
                static_cast<std::uint16_t>((k < 4 ? low_offsets : high_offsets) >> (16 * (k & 3)));
            out[k] = chars[tile * 64u + in_tile];
        }
    }
    mark_drawn_entries(c, n, lo, hi);
}

// The walk of draw_affine_row with both reads gathered, eight columns at a
// time (AVX2) or sixteen (AVX-512). A gather reads four bytes per lane, of
// which the low one is kept: the map and the tiles end far enough inside
// video RAM (the last map byte at 0x137FF, the last texel at 0xFFFF) for
// the other three to be there. Lane positions wrap as in draw_affine_row.
template <int SizeShift>
struct GatherWalk {
    static constexpr int kRowShift = 4 + SizeShift;
    static constexpr int kUp = 17 - SizeShift;
    static constexpr int kTexel = 25 - SizeShift;
};

// Eight columns at a time, looking the tiles up in a window of 2 x 8 map
// bytes where the group's cells lie in one (as in draw_affine_row_avx512).
template <int SizeShift>
PPU_AVX2 void draw_affine_row_avx2(RowContext& c, int n, const AffineWalk& walk, std::int32_t lo,
                                   std::int32_t hi, const std::uint8_t* map,
                                   const std::uint8_t* chars) {
    using G = GatherWalk<SizeShift>;
    constexpr int kCell = G::kTexel + 3;
    constexpr std::uint32_t kRowBytes = 1u << G::kRowShift;
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const std::int32_t x0 = walk.x + lo * walk.pa, y0 = walk.y + lo * walk.pc;
    __m256i xs =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_set1_epi32(x0),
                                           _mm256_mullo_epi32(ramp, _mm256_set1_epi32(walk.pa))),
                          G::kUp);
    __m256i ys =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_set1_epi32(y0),
                                           _mm256_mullo_epi32(ramp, _mm256_set1_epi32(walk.pc))),
                          G::kUp);
    const __m256i step_x = _mm256_slli_epi32(_mm256_set1_epi32(8 * walk.pa), G::kUp);
    const __m256i step_y = _mm256_slli_epi32(_mm256_set1_epi32(8 * walk.pc), G::kUp);
    std::uint32_t left_x = static_cast<std::uint32_t>(x0 + (walk.pa < 0 ? 7 * walk.pa : 0))
                           << G::kUp;
    std::uint32_t top_y = static_cast<std::uint32_t>(y0 + (walk.pc < 0 ? 7 * walk.pc : 0))
                          << G::kUp;
    const std::uint32_t group_x = static_cast<std::uint32_t>(8 * walk.pa) << G::kUp;
    const std::uint32_t group_y = static_cast<std::uint32_t>(8 * walk.pc) << G::kUp;
    const __m256i outside = _mm256_set1_epi32(~static_cast<int>(kRowBytes | 7));
    const __m256i second_row = _mm256_set1_epi32(static_cast<int>(kRowBytes - 8));
    const __m256i low3 = _mm256_set1_epi32(7);
    const __m256i row_bits = _mm256_set1_epi32(0x38);
    const __m256i tile_bits = _mm256_set1_epi32(0xFF << 6);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    for (std::int32_t i = lo; i < hi; i += 8) {
        const __m256i cell =
            _mm256_add_epi32(_mm256_slli_epi32(_mm256_srli_epi32(ys, kCell), G::kRowShift),
                             _mm256_srli_epi32(xs, kCell));
        const __m256i offset =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(ys, G::kTexel - 3), row_bits),
                            _mm256_and_si256(_mm256_srli_epi32(xs, G::kTexel), low3));
        xs = _mm256_add_epi32(xs, step_x);
        ys = _mm256_add_epi32(ys, step_y);
        const std::uint32_t corner = ((top_y >> kCell) << G::kRowShift) + (left_x >> kCell);
        left_x += group_x;
        top_y += group_y;
        const __m256i from_corner =
            _mm256_sub_epi32(cell, _mm256_set1_epi32(static_cast<int>(corner)));
        __m256i tiles;
        if (_mm256_testz_si256(from_corner, outside)) {
            const std::uint8_t* w = map + corner;
            const __m128i window = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + kRowBytes)));
            // Row x 8 + column: a second-row difference (kRowBytes + column)
            // less kRowBytes - 8 is the smaller, a first-row one wraps round.
            const __m256i index =
                _mm256_min_epu32(from_corner, _mm256_sub_epi32(from_corner, second_row));
            tiles = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(window), index);
        } else {
            tiles = _mm256_i32gather_epi32(reinterpret_cast<const int*>(map), cell, 1);
        }
        const __m256i at =
            _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(tiles, 6), tile_bits), offset);
        const __m256i texels = _mm256_and_si256(
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(chars), at, 1), low8);
        const __m128i halves =
            _mm_packus_epi32(_mm256_castsi256_si128(texels), _mm256_extracti128_si256(texels, 1));
        auto indices =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(halves, halves)));
        if (hi - i < 8) indices &= ~0ull >> (8 * (8 - (hi - i)));
        store_indices(c, n, i, indices);
    }
}

// GCC's AVX-512 shift and gather intrinsics start from an undefined vector
// that it then warns about once they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Lanes 0..count-1 of sixteen, count > 0.
inline __mmask16 first_of_16(std::int32_t count) {
    return static_cast<__mmask16>(count >= 16 ? 0xFFFFu : (1u << count) - 1u);
}

// start + k x step in lane k of sixteen, by adds alone.
[[gnu::always_inline]] PPU_AVX512 inline __m512i lane_walk16(std::int32_t start,
                                                             std::int32_t step) {
    const __m512i s = _mm512_set1_epi32(step);
    __m512i v = _mm512_set1_epi32(start);
    v = _mm512_mask_add_epi32(v, 0xAAAA, v, s);
    v = _mm512_mask_add_epi32(v, 0xCCCC, v, _mm512_slli_epi32(s, 1));
    v = _mm512_mask_add_epi32(v, 0xF0F0, v, _mm512_slli_epi32(s, 2));
    return _mm512_mask_add_epi32(v, 0xFF00, v, _mm512_slli_epi32(s, 3));
}

// Columns i.. of background n take the colour indices in the low bytes of
// the live lanes of a gather as entries, drawn where not zero and the
// window allows. One byte permutation both picks the low bytes and clears
// the bytes above them.
[[gnu::always_inline]] PPU_AVX512 inline void store_gathered_indices(RowContext& c, int n,
                                                                     std::int32_t i,
                                                                     __m512i gathered,
                                                                     __mmask16 live) {
    // Byte 2k of the result is byte 4k of the gather, the low byte of lane k.
    const __m512i low_bytes =
        _mm512_setr_epi32(0x00040000, 0x000C0008, 0x00140010, 0x001C0018, 0x00240020, 0x002C0028,
                          0x00340030, 0x003C0038, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i words = _mm512_maskz_permutexvar_epi8(0x55555555u, low_bytes, gathered);
    _mm256_mask_storeu_epi16(c.entries[n].at0() + i, live, _mm512_castsi512_si256(words));
    const __mmask16 shown = _mm512_mask_test_epi32_mask(live, gathered, _mm512_set1_epi32(0xFF));
    std::uint8_t* drawn = c.bg_drawn.at0() + i;
    const __m128i ctrl = _mm_maskz_loadu_epi8(shown, c.ctrl.at0() + i);
    const __m128i old = _mm_maskz_loadu_epi8(shown, drawn);
    _mm_mask_storeu_epi8(
        drawn, shown,
        _mm_or_si128(old, _mm_and_si128(ctrl, _mm_set1_epi8(static_cast<char>(1 << n)))));
}

// Sixteen columns at a time, in one of two kinds of window of map bytes
// that the cells of a group usually lie in, which is always so where the
// layer is not scaled down and the group does not wrap round the map: then
// the group's tiles are looked up there, the window loaded whole, and only
// its texels are gathered; other groups gather their cells as well.
//
// FullRows: the 128 bytes from the start of the topmost map row among the
// group's cells: 8, 4 or 2 whole rows of a map 128, 256 or 512 pixels wide,
// which also hold groups that wrap round the map's sides. Otherwise: four
// map rows of sixteen bytes from the cell nearest the map's top left corner
// among the group's (the first or the last lane's, as the walk runs).
// Neither reads more than three map rows and sixteen bytes past the map
// (whose last byte lies at 0x137FF at most), still inside video RAM.
template <int SizeShift, bool FullRows>
PPU_AVX512 void walk_affine_row_avx512(RowContext& c, int n, const AffineWalk& walk,
                                       std::int32_t lo, std::int32_t hi, const std::uint8_t* map,
                                       const std::uint8_t* chars) {
    using G = GatherWalk<SizeShift>;
    constexpr int kCell = G::kTexel + 3;
    constexpr std::uint32_t kRowBytes = 1u << G::kRowShift;
    static_assert(!FullRows || kRowBytes <= 64, "a window must hold two rows");
    const std::int32_t x0 = walk.x + lo * walk.pa, y0 = walk.y + lo * walk.pc;
    __m512i xs = _mm512_slli_epi32(lane_walk16(x0, walk.pa), G::kUp);
    __m512i ys = _mm512_slli_epi32(lane_walk16(y0, walk.pc), G::kUp);
    const __m512i step_x = _mm512_slli_epi32(_mm512_set1_epi32(16 * walk.pa), G::kUp);
    const __m512i step_y = _mm512_slli_epi32(_mm512_set1_epi32(16 * walk.pc), G::kUp);
    // The shifted positions of the lane with the leftmost and of the lane
    // with the topmost cell of each group.
    std::uint32_t left_x = static_cast<std::uint32_t>(x0 + (walk.pa < 0 ? 15 * walk.pa : 0))
                           << G::kUp;
    std::uint32_t top_y = static_cast<std::uint32_t>(y0 + (walk.pc < 0 ? 15 * walk.pc : 0))
                          << G::kUp;
    const std::uint32_t group_x = static_cast<std::uint32_t>(16 * walk.pa) << G::kUp;
    const std::uint32_t group_y = static_cast<std::uint32_t>(16 * walk.pc) << G::kUp;
    const __m512i outside =
        _mm512_set1_epi32(FullRows ? ~127 : ~static_cast<int>(3 * kRowBytes | 15));
    const __m512i map_rows = _mm512_set1_epi32(~static_cast<int>(kRowBytes - 1));
    const __m512i low4 = _mm512_set1_epi32(15);
    const __m512i row_bits = _mm512_set1_epi32(0x38);
    const __m512i tile_bits = _mm512_set1_epi32(0xFF << 6);
    for (std::int32_t i = lo; i < hi; i += 16) {
        // Map row and column, and texel row (bits 3..5) and column (bits
        // 0..2) in the tile, each picked by bit masks from two shifted
        // positions; the texel offset's bits from 6 on are the map column's,
        // which end below bit 14 and are replaced by the tile's.
        const __m512i cell =
            _mm512_ternarylogic_epi32(_mm512_srli_epi32(ys, kCell - G::kRowShift), map_rows,
                                      _mm512_srli_epi32(xs, kCell), 0xEA);
        const __m512i offset = _mm512_ternarylogic_epi32(
            _mm512_srli_epi32(ys, G::kTexel - 3), _mm512_srli_epi32(xs, G::kTexel), row_bits, 0xE4);
        xs = _mm512_add_epi32(xs, step_x);
        ys = _mm512_add_epi32(ys, step_y);
        const std::uint32_t corner =
            ((top_y >> kCell) << G::kRowShift) + (FullRows ? 0 : left_x >> kCell);
        left_x += group_x;
        top_y += group_y;
        // Cell minus corner is row x kRowBytes + column for every lane in
        // the window.
        const __m512i from_corner =
            _mm512_sub_epi32(cell, _mm512_set1_epi32(static_cast<int>(corner)));
        __m512i tiles;
        if (_mm512_test_epi32_mask(from_corner, outside) == 0) {
            const std::uint8_t* w = map + corner;
            if constexpr (FullRows) {
                tiles = _mm512_permutex2var_epi8(_mm512_loadu_si512(w), from_corner,
                                                 _mm512_loadu_si512(w + 64));
            } else {
                const auto row = [w](std::uint32_t k) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * kRowBytes));
                };
                __m512i window = _mm512_castsi128_si512(row(0));
                window = _mm512_inserti32x4(window, row(1), 1);
                window = _mm512_inserti32x4(window, row(2), 2);
                window = _mm512_inserti32x4(window, row(3), 3);
                // Row x 16 + column: the low four bits from the difference,
                // the row from the difference shifted down.
                const __m512i index = _mm512_ternarylogic_epi32(
                    from_corner, _mm512_srli_epi32(from_corner, G::kRowShift - 4), low4, 0xE4);
                tiles = _mm512_permutexvar_epi8(index, window);
            }
        } else {
            tiles = _mm512_i32gather_epi32(cell, map, 1);
        }
        const __m512i at =
            _mm512_ternarylogic_epi32(_mm512_slli_epi32(tiles, 6), offset, tile_bits, 0xE4);
        store_gathered_indices(c, n, i, _mm512_i32gather_epi32(at, chars, 1), first_of_16(hi - i));
    }
}

// Whole rows where they make a window two rows high or more and the walk
// crosses at most one map row boundary per group where they are just two.
template <int SizeShift>
PPU_AVX512 void draw_affine_row_avx512(RowContext& c, int n, const AffineWalk& walk,
                                       std::int32_t lo, std::int32_t hi, const std::uint8_t* map,
                                       const std::uint8_t* chars) {
    if constexpr (SizeShift < 2) {
        walk_affine_row_avx512<SizeShift, true>(c, n, walk, lo, hi, map, chars);
    } else if constexpr (SizeShift == 2) {
        if (15 * std::abs(walk.pc) <= 8 * 256) {
            walk_affine_row_avx512<SizeShift, true>(c, n, walk, lo, hi, map, chars);
        } else {
            walk_affine_row_avx512<SizeShift, false>(c, n, walk, lo, hi, map, chars);
        }
    } else {
        walk_affine_row_avx512<SizeShift, false>(c, n, walk, lo, hi, map, chars);
    }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Stores the colour indices of columns [lo, hi), one per byte from `from`
// on (column lo first; reads may run seven bytes past hi), as background n's
// entries.
inline void store_index_row(RowContext& c, int n, const std::uint8_t* from, std::int32_t lo,
                            std::int32_t hi) {
    for (std::int32_t i = lo; i < hi; i += 8) {
        std::uint64_t indices = load64(from + (i - lo));
        if (hi - i < 8) indices &= ~0ull >> (8 * (8 - (hi - i)));
        store_indices(c, n, i, indices);
    }
}

// Columns [lo, hi) of a row that is neither rotated nor scaled (one texel
// per column, same texel row throughout), the usual case in games: each map
// cell is read once and its eight-texel row taken whole.
void draw_affine_row_unscaled(RowContext& c, int n, const AffineWalk& walk, std::int32_t size,
                              std::int32_t lo, std::int32_t hi, const std::uint8_t* map,
                              const std::uint8_t* chars) {
    const std::int32_t mask = size - 1;
    const std::int32_t sy = (walk.y >> 8) & mask;
    const std::uint8_t* cells = map + (sy >> 3) * (size >> 3);
    const std::uint8_t* texel_row = chars + (sy & 7) * 8;
    // Texels by column; each tile row is stored whole, so the last one may
    // run up to seven columns past hi.
    std::uint8_t row[kMaxColumns + 8];
    std::int32_t sx = (walk.x >> 8) + lo;
    for (std::int32_t i = lo; i < hi;) {
        const std::int32_t phase = sx & 7;
        const std::uint32_t tile = cells[(sx & mask) >> 3];
        store64(row + i, load64(texel_row + tile * 64u) >> (8 * phase));
        i += 8 - phase;
        sx += 8 - phase;
    }
    store_index_row(c, n, row + lo, lo, hi);
}

// Affine background with bilinear filtering (a widened-view option): every
// column fetches its four neighbouring texels.
void draw_affine_filtered(RowContext& c, int n, const AffineWalk& walk, std::uint32_t screen_base,
                          std::uint32_t char_base, std::int32_t size, bool wrap) {
    const DirectSlot slot = direct_slot(c, n == 2 ? kSlotBg2 : kSlotBg3);
    std::int32_t x0 = walk.x, y0 = walk.y;
    for (int i = 0; i < c.width; ++i, x0 += walk.pa, y0 += walk.pc) {
        if (!((c.ctrl[i] >> n) & 1)) continue;
        std::int32_t sx = x0 >> 8, sy = y0 >> 8;
        if (wrap) {
            sx &= size - 1;
            sy &= size - 1;
        } else if (sx < 0 || sx >= size || sy < 0 || sy >= size) {
            continue;
        }
        const std::uint8_t index = affine_texel(c.vram, screen_base, char_base, size, sx, sy);
        if (index == 0) continue;
        std::uint16_t color = c.colour(index);
        std::int32_t nx = sx + 1, ny = sy + 1;
        bool usable = true;
        if (wrap) {
            nx &= size - 1;
            ny &= size - 1;
        } else if (nx >= size || ny >= size) {
            usable = false;
        }
        if (usable) {
            const std::uint8_t i1 = affine_texel(c.vram, screen_base, char_base, size, nx, sy);
            const std::uint8_t i2 = affine_texel(c.vram, screen_base, char_base, size, sx, ny);
            const std::uint8_t i3 = affine_texel(c.vram, screen_base, char_base, size, nx, ny);
            if (i1 && i2 && i3) {
                const std::uint16_t cols[4] = {color, c.colour(i1), c.colour(i2), c.colour(i3)};
                color = bilinear(cols, static_cast<std::uint32_t>(x0) & 255u,
                                 static_cast<std::uint32_t>(y0) & 255u);
            }
        }
        slot.colors[i] = color;
        put(c, n, i, slot.entry0 + static_cast<std::uint32_t>(i));
    }
}

}  // namespace

template <bool Wide>
void draw_affine_bg(RowContext& c, int n) {
    c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | (1u << n));
    const std::uint16_t cnt = rd16(c.io + 0x08 + 2 * n);
    const std::uint32_t char_base = ((cnt >> 2) & 3u) * 0x4000u;
    const std::uint32_t screen_base = ((cnt >> 8) & 31u) * 0x800u;
    const std::int32_t size = 128 << (cnt >> 14);
    const bool wrap = (cnt & 0x2000) != 0;
    const std::uint8_t* regs = c.io + 0x20 + 0x10 * (n - 2);
    const AffineWalk walk = affine_walk(c, regs);

    if constexpr (Wide) {
        if (g_ws_affine_filter_enabled != 0 && g_ws_affine_filter_provider &&
            g_ws_affine_filter_provider(
                static_cast<std::uint32_t>(n), c.row, static_cast<std::uint32_t>(cnt >> 8),
                static_cast<std::int32_t>(le32(regs + 8) & 0x0FFFFFFFu)) != 0) {
            draw_affine_filtered(c, n, walk, screen_base, char_base, size, wrap);
            return;
        }
    }

    std::int32_t lo = 0, hi = c.width;
    // A walk is a straight line, so a row whose both ends lie in the map
    // lies in it throughout; only other rows pay for clip_walk's divisions.
    const std::int64_t limit = size * 256, last = c.width - 1;
    const auto in_map = [limit](std::int64_t v) { return v >= 0 && v < limit; };
    if (!wrap && !(in_map(walk.x) && in_map(walk.x + last * walk.pa) && in_map(walk.y) &&
                   in_map(walk.y + last * walk.pc))) {
        clip_walk(walk.x, walk.pa, size * 256, lo, hi);
        clip_walk(walk.y, walk.pc, size * 256, lo, hi);
        if (hi <= lo) return;
    }
    const std::uint8_t* map = c.vram + screen_base;
    const std::uint8_t* chars = c.vram + char_base;
    if (walk.pa == 256 && walk.pc == 0) {
        draw_affine_row_unscaled(c, n, walk, size, lo, hi, map, chars);
        return;
    }
    using Row = void (*)(RowContext&, int, const AffineWalk&, std::int32_t, std::int32_t,
                         const std::uint8_t*, const std::uint8_t*);
    static constexpr Row kRows[3][4] = {
        {draw_affine_row<0>, draw_affine_row<1>, draw_affine_row<2>, draw_affine_row<3>},
        {draw_affine_row_avx2<0>, draw_affine_row_avx2<1>, draw_affine_row_avx2<2>,
         draw_affine_row_avx2<3>},
        {draw_affine_row_avx512<0>, draw_affine_row_avx512<1>, draw_affine_row_avx512<2>,
         draw_affine_row_avx512<3>},
    };
    kRows[static_cast<int>(ppu_vector_level())][cnt >> 14](c, n, walk, lo, hi, map, chars);
}

namespace {

// Pixel numbers (column + Width x row) of the next eight columns of a
// clipped bitmap walk, as 16-bit lanes (every bitmap has fewer than 65536
// pixels); lanes from `count` on are 0, so that a read there stays inside the
// bitmap.
template <std::int32_t Width>
inline __m128i next_pixels(LaneWalk& w, std::int32_t count) {
    __m128i x[2], y[2];
    w.next(x, y);
    const __m128i column = _mm_packs_epi32(x[0], x[1]);
    const __m128i row = _mm_packs_epi32(y[0], y[1]);
    const __m128i pixel =
        _mm_add_epi16(column, _mm_mullo_epi16(row, _mm_set1_epi16(static_cast<short>(Width))));
    return count < 8 ? first_lanes(pixel, count) : pixel;
}

// Pixel numbers leave the vector as in draw_direct_bitmap, and every texel
// goes to its entry with a store of its own as in draw_affine_row.
template <std::int32_t Width>
void draw_paletted_bitmap(RowContext& c, const std::uint8_t* pixels, const AffineWalk& walk,
                          std::int32_t lo, std::int32_t hi) {
    LaneWalk w(walk, lo);
    std::uint16_t* entries = c.entries[2].at0();
    for (std::int32_t i = lo; i < hi; i += 8) {
        const std::int32_t count = std::min(8, hi - i);
        const __m128i numbers = next_pixels<Width>(w, count);
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(numbers));
        alignas(16) std::uint16_t pixel[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(pixel), numbers);
        from_memory(pixel);
        auto* out = reinterpret_cast<volatile std::uint16_t*>(entries + i);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t at = k < 4 ? static_cast<std::uint16_t>(low >> (16 * k)) : pixel[k];
            out[k] = pixels[at];
        }
    }
    mark_drawn_entries(c, 2, lo, hi);
}

// Columns i..i+count-1 (count <= 8) of BG2 show the colours of their own
// columns of a direct-colour slot.
inline void store_direct_entries(RowContext& c, const DirectSlot& slot, std::int32_t i,
                                 std::int32_t count) {
    const __m128i lanes = _mm_add_epi16(
        _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
        _mm_set1_epi16(static_cast<short>(slot.entry0 + static_cast<std::uint32_t>(i))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.entries[2].at0() + i), lanes);
    std::uint8_t* drawn = c.bg_drawn.at0() + i;
    const std::uint64_t present = ~0ull >> (8 * (8 - count)) & 0x0404040404040404ull;
    store64(drawn, load64(drawn) | (present & load64(c.ctrl.at0() + i)));
}

// Columns [lo, hi) of BG2 show the colours of their own columns of a
// direct-colour slot; sixteen columns at a time while they last.
inline void store_direct_row(RowContext& c, const DirectSlot& slot, std::int32_t lo,
                             std::int32_t hi) {
    const __m128i ramp = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i bit = _mm_set1_epi8(4);
    std::uint16_t* entries = c.entries[2].at0();
    std::uint8_t* drawn = c.bg_drawn.at0();
    std::int32_t i = lo;
    for (; i + 16 <= hi; i += 16) {
        const __m128i first = _mm_add_epi16(
            ramp, _mm_set1_epi16(static_cast<short>(slot.entry0 + static_cast<std::uint32_t>(i))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i + 8), _mm_add_epi16(first, eight));
        auto* at = reinterpret_cast<__m128i*>(drawn + i);
        const __m128i ctrl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.ctrl.at0() + i));
        _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), _mm_and_si128(bit, ctrl)));
    }
    for (; i < hi; i += 8) store_direct_entries(c, slot, i, std::min(8, hi - i));
}

template <std::int32_t Width>
void draw_direct_bitmap(RowContext& c, const std::uint8_t* pixels, const AffineWalk& walk,
                        std::int32_t lo, std::int32_t hi) {
    const DirectSlot slot = direct_slot(c, kSlotBg2);
    std::uint16_t* colors = slot.colors;
    LaneWalk w(walk, lo);
    for (std::int32_t i = lo; i < hi; i += 8) {
        const std::int32_t count = std::min(8, hi - i);
        // Pixel numbers leave the vector two ways at once, half through a
        // general register and half through a stored copy, which shares
        // the work between the arithmetic and the load units.
        const __m128i numbers = next_pixels<Width>(w, count);
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(numbers));
        alignas(16) std::uint16_t pixel[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(pixel), numbers);
        from_memory(pixel);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t at = k < 4 ? static_cast<std::uint16_t>(low >> (16 * k)) : pixel[k];
            colors[i + k] = static_cast<std::uint16_t>(load_u16(pixels + 2 * at));
        }
    }
    store_direct_row(c, slot, lo, hi);
}

// The bitmap walks with their reads gathered, eight columns at a time
// (AVX2) or sixteen (AVX-512). Gathers read four bytes per lane: every
// bitmap, on either page, ends at least three bytes before video RAM does.
// Lanes past the row's end read pixel 0 (AVX2) or nothing (AVX-512).
template <std::int32_t Width>
PPU_AVX2 inline __m256i pixel_numbers_avx2(__m256i xs, __m256i ys, std::int32_t count) {
    const __m256i row = _mm256_srai_epi32(ys, 8);
    const __m256i column = _mm256_srai_epi32(xs, 8);
    const __m256i pixel =
        Width == 240
            ? _mm256_add_epi32(
                  column, _mm256_sub_epi32(_mm256_slli_epi32(row, 8), _mm256_slli_epi32(row, 4)))
            : _mm256_add_epi32(
                  column, _mm256_add_epi32(_mm256_slli_epi32(row, 7), _mm256_slli_epi32(row, 5)));
    if (count >= 8) return pixel;
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_and_si256(pixel, _mm256_cmpgt_epi32(_mm256_set1_epi32(count), ramp));
}

template <std::int32_t Width, bool Direct>
PPU_AVX2 void draw_bitmap_row_avx2(RowContext& c, const std::uint8_t* pixels,
                                   const AffineWalk& walk, std::int32_t lo, std::int32_t hi) {
    const __m256i ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const std::int32_t x0 = walk.x + lo * walk.pa, y0 = walk.y + lo * walk.pc;
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0),
                                  _mm256_mullo_epi32(ramp, _mm256_set1_epi32(walk.pa)));
    __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(y0),
                                  _mm256_mullo_epi32(ramp, _mm256_set1_epi32(walk.pc)));
    const __m256i step_x = _mm256_set1_epi32(8 * walk.pa);
    const __m256i step_y = _mm256_set1_epi32(8 * walk.pc);
    const DirectSlot slot = Direct ? direct_slot(c, kSlotBg2) : DirectSlot{};
    const int* base = reinterpret_cast<const int*>(pixels);
    for (std::int32_t i = lo; i < hi; i += 8) {
        const __m256i pixel = pixel_numbers_avx2<Width>(xs, ys, hi - i);
        xs = _mm256_add_epi32(xs, step_x);
        ys = _mm256_add_epi32(ys, step_y);
        if constexpr (Direct) {
            const __m256i colours =
                _mm256_and_si256(_mm256_i32gather_epi32(base, pixel, 2), _mm256_set1_epi32(0xFFFF));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.colors + i),
                             _mm_packus_epi32(_mm256_castsi256_si128(colours),
                                              _mm256_extracti128_si256(colours, 1)));
        } else {
            const __m256i indices =
                _mm256_and_si256(_mm256_i32gather_epi32(base, pixel, 1), _mm256_set1_epi32(0xFF));
            const __m128i halves = _mm_packus_epi32(_mm256_castsi256_si128(indices),
                                                    _mm256_extracti128_si256(indices, 1));
            auto bytes =
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(halves, halves)));
            if (hi - i < 8) bytes &= ~0ull >> (8 * (8 - (hi - i)));
            store_indices(c, 2, i, bytes);
        }
    }
    if constexpr (Direct) store_direct_row(c, slot, lo, hi);
}

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

template <std::int32_t Width, bool Direct>
PPU_AVX512 void draw_bitmap_row_avx512(RowContext& c, const std::uint8_t* pixels,
                                       const AffineWalk& walk, std::int32_t lo, std::int32_t hi) {
    const std::int32_t x0 = walk.x + lo * walk.pa, y0 = walk.y + lo * walk.pc;
    __m512i xs = lane_walk16(x0, walk.pa);
    __m512i ys = lane_walk16(y0, walk.pc);
    const __m512i step_x = _mm512_set1_epi32(16 * walk.pa);
    const __m512i step_y = _mm512_set1_epi32(16 * walk.pc);
    const DirectSlot slot = Direct ? direct_slot(c, kSlotBg2) : DirectSlot{};
    const __m256i ramp = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i bit = _mm_set1_epi8(4);
    for (std::int32_t i = lo; i < hi; i += 16) {
        // Row x Width by shifts: 240 is 256 - 16, 160 is 128 + 32.
        const __m512i row = _mm512_srai_epi32(ys, 8);
        const __m512i column = _mm512_srai_epi32(xs, 8);
        const __m512i pixel =
            Width == 240 ? _mm512_add_epi32(column, _mm512_sub_epi32(_mm512_slli_epi32(row, 8),
                                                                     _mm512_slli_epi32(row, 4)))
                         : _mm512_add_epi32(column, _mm512_add_epi32(_mm512_slli_epi32(row, 7),
                                                                     _mm512_slli_epi32(row, 5)));
        xs = _mm512_add_epi32(xs, step_x);
        ys = _mm512_add_epi32(ys, step_y);
        const __mmask16 live = first_of_16(hi - i);
        if constexpr (Direct) {
            const __m512i colours =
                _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, pixel, pixels, 2);
            _mm512_mask_cvtepi32_storeu_epi16(slot.colors + i, live, colours);
            // Each column shows its own colour of the slot, wherever the
            // window lets BG2 through.
            const __m256i entries = _mm256_add_epi16(
                ramp,
                _mm256_set1_epi16(static_cast<short>(slot.entry0 + static_cast<std::uint32_t>(i))));
            _mm256_mask_storeu_epi16(c.entries[2].at0() + i, live, entries);
            std::uint8_t* drawn = c.bg_drawn.at0() + i;
            const __m128i ctrl = _mm_maskz_loadu_epi8(live, c.ctrl.at0() + i);
            const __m128i old = _mm_maskz_loadu_epi8(live, drawn);
            _mm_mask_storeu_epi8(drawn, live, _mm_ternarylogic_epi32(old, bit, ctrl, 0xF8));
        } else {
            store_gathered_indices(
                c, 2, i,
                _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, pixel, pixels, 1), live);
        }
    }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

void draw_bitmap_bg(RowContext& c) {
    c.bg_layers = static_cast<std::uint8_t>(c.bg_layers | 4u);
    const std::uint32_t mode = c.dispcnt & 7u;
    const std::int32_t width = mode == 5 ? 160 : 240;
    const std::int32_t height = mode == 5 ? 128 : 160;
    const std::uint32_t base = (mode != 3 && (c.dispcnt & 0x10)) ? 0xA000u : 0u;
    const AffineWalk walk = affine_walk(c, c.io + 0x20);
    std::int32_t lo = 0, hi = c.width;
    clip_walk(walk.x, walk.pa, width * 256, lo, hi);
    clip_walk(walk.y, walk.pc, height * 256, lo, hi);
    if (hi <= lo) return;

    // Every bitmap pixel of every mode and page lies inside video RAM.
    const std::uint8_t* pixels = c.vram + base;
    if (walk.pa == 256 && walk.pc == 0) {
        // Neither rotated nor scaled: the row is a run of consecutive pixels.
        const std::int32_t first = (walk.y >> 8) * width + (walk.x >> 8) + lo;
        if (mode == 4) {
            // Reads run up to seven bytes past the run, still inside video RAM.
            store_index_row(c, 2, pixels + first, lo, hi);
        } else {
            const DirectSlot slot = direct_slot(c, kSlotBg2);
            std::memcpy(slot.colors + lo, pixels + 2 * first,
                        static_cast<std::size_t>(hi - lo) * 2);
            store_direct_row(c, slot, lo, hi);
        }
        return;
    }
    using Row =
        void (*)(RowContext&, const std::uint8_t*, const AffineWalk&, std::int32_t, std::int32_t);
    // By vector level, then mode 3, 4, 5.
    static constexpr Row kRows[3][3] = {
        {draw_direct_bitmap<240>, draw_paletted_bitmap<240>, draw_direct_bitmap<160>},
        {draw_bitmap_row_avx2<240, true>, draw_bitmap_row_avx2<240, false>,
         draw_bitmap_row_avx2<160, true>},
        {draw_bitmap_row_avx512<240, true>, draw_bitmap_row_avx512<240, false>,
         draw_bitmap_row_avx512<160, true>},
    };
    kRows[static_cast<int>(ppu_vector_level())][mode - 3](c, pixels, walk, lo, hi);
}

template void draw_affine_bg<false>(RowContext&, int);
template void draw_affine_bg<true>(RowContext&, int);

}  // namespace gba::ppu_detail
