// Per-row working state shared by the stages of both scanline renderers
// (windows, backgrounds, sprites, layer resolution, foreign layers and
// composition), with the small inline helpers the stages share. Lives on the
// stack of one row's rendering.
//
// Each background draws a line buffer of its own: a 16-bit colour entry per
// column and one "drawn here" bit per column. Sprites are painted back to
// front into a sprite line buffer that keeps the two frontmost sprites of
// every column. Resolution then picks, for every column, the frontmost layer
// and the one just behind it from those buffers, which is all composition
// needs. Rows with a foreign background or screen overlay resolve into keyed
// layer pairs instead (see KeyedPixel), because those layers rewrite the pair
// of a column directly.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gba/byte_order.h"
#include "gba/ppu/scanline.h"

namespace gba::ppu_detail {

// Several buffers are written eight columns at a time as little-endian words.
static_assert(std::endian::native == std::endian::little);

constexpr int kMaxColumns = 576;
constexpr int kNativeColumns = 240;
constexpr int kNativeRows = 160;
// Whole tile rows are stored even where they start left of the row or end
// right of it; the slack columns on both sides take those texels.
constexpr int kSlack = 8;
constexpr int kSpan = kSlack + kMaxColumns + kSlack;

constexpr std::int32_t kEmptyKey = 0x7FFFFFFF;
constexpr std::int32_t kBackdropKey = 0x70000000;
constexpr std::int32_t kForeignKey = 0x10000;
constexpr std::uint8_t kAllowAll = 0x3F;
constexpr std::uint32_t kObjTileBase = 0x10000;
constexpr std::uint32_t kVramSize = 0x18000;

// Direct-colour slots of a row's colour table.
constexpr int kDirectSlots = 3;
constexpr int kSlotBg2 = 0;  // BG2 as a 15-bit bitmap or filtered
constexpr int kSlotBg3 = 1;  // BG3 filtered
constexpr int kSlotMarginSprites = 2;

// Sources a resolved column can show: backgrounds 0..3, the frontmost and
// the second sprite of the column, the backdrop, and nothing.
constexpr std::uint8_t kSrcSprite = 4;
constexpr std::uint8_t kSrcSecondSprite = 5;
constexpr std::uint8_t kSrcBackdrop = 6;
constexpr std::uint8_t kSrcEmpty = 7;
// Entry rows: backgrounds 0..3, the sprite row, and the zero row that the
// backdrop, the second sprite and "nothing" read.
constexpr int kRowSprite = 4;
constexpr int kRowZero = 5;

// Sprite state of a column: the frontmost sprite's priority (bits 4..6, 7
// when there is none), the second sprite's priority (bits 7..9) and the
// frontmost sprite's semi-transparent flag (bit 10): exactly what layer
// resolution needs, where its table index wants it. The two sprites' numbers
// are kept beside it only on rows with margin sprite pixels, whose ties with
// sprites they break.
constexpr std::uint16_t kNoSprites = (7u << 4) | (7u << 7);

inline std::uint16_t sprite_state(std::uint32_t priority, bool semi) {
    return static_cast<std::uint16_t>((priority << 4) | (semi ? 0x400u : 0u));
}

// The state after a sprite in front of every sprite so far: the old front
// becomes the second. S is one state or eight (U16x8).
template <typename S>
inline S push_sprite(std::uint16_t front, S old) {
    return front | ((old & (7u << 4)) << 3);
}

// Composition effect of a column.
constexpr std::uint8_t kEffectNone = 0;
constexpr std::uint8_t kEffectAlpha = 1;
constexpr std::uint8_t kEffectBrightness = 2;

inline std::uint16_t rd16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::int32_t rd_s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(rd16(p));
}

// A 28-bit affine reference point, sign-extended from bit 27.
inline std::int32_t rd_ref28(const std::uint8_t* p) {
    return static_cast<std::int32_t>(le32(p) << 4) >> 4;
}

inline std::uint64_t le64(const std::uint8_t* p) {
    return le32(p) | (std::uint64_t{le32(p + 4)} << 32);
}

inline std::uint64_t load64(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(void* p, std::uint64_t v) {
    std::memcpy(p, &v, 8);
}

// Bit 7 of every byte of x that is not zero.
inline std::uint64_t nonzero_bytes(std::uint64_t x) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return (((x & kLow7) + kLow7) | x) & ~kLow7;
}

// 16-byte vectors the compiler keeps in vector registers.
using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));

// Bytes [0, n) of p set to v: short stretches by vector stores that stay
// inside the range (the last ones overlap), long ones by the library's
// memset. A memset the compiler expands itself becomes string stores, which
// take longer to start on this hardware than a row's buffers take to fill.
inline void fill_bytes(std::uint8_t* p, std::uint8_t v, std::int32_t n) {
    const std::uint64_t v8 = v * 0x0101010101010101ull;
    if (n < 16) {
        if (n >= 8) {
            store64(p, v8);
            store64(p + n - 8, v8);
            return;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            p[i] = v;
            // Hides the loop's stride, or the compiler turns it back into memset.
            __asm__("" : "+r"(i));
        }
        return;
    }
    if (n >= 128) {
        // The library's memset stores wider than the baseline vectors; the
        // pointer and length are hidden so the call stays a call.
        __asm__("" : "+r"(p), "+r"(n));
        std::memset(p, v, static_cast<std::size_t>(n));
        return;
    }
    const U64x2 v16 = {v8, v8};
    std::int32_t i = 0;
    for (; i + 32 < n; i += 32) {
        std::memcpy(p + i, &v16, 16);
        std::memcpy(p + i + 16, &v16, 16);
        __asm__("" : "+r"(i));
    }
    if (i + 16 < n) std::memcpy(p + i, &v16, 16);
    std::memcpy(p + n - 16, &v16, 16);
}

// Two-vector shuffle with constant lane indices, for either compiler (the
// fuzz build uses clang).
#if defined(__clang__)
#define PPU_SHUFFLE(Vec, a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define PPU_SHUFFLE(Vec, a, b, ...) __builtin_shuffle(a, b, Vec{__VA_ARGS__})
#endif

// Functions built for hosts with AVX2, run only where ppu_wide_vectors()
// says so (see vector_path.h).
#define PPU_AVX2 __attribute__((target("avx2")))

// Functions built for hosts with AVX-512 (F, BW, VL, VBMI), run only where
// ppu_avx512_vectors() says so.
#define PPU_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// The low halves of the 32-bit lanes of a and b as eight 16-bit lanes.
inline std::int16_t __attribute__((vector_size(16))) narrow_lanes(I32x4 a, I32x4 b) {
    using I16x8 = std::int16_t __attribute__((vector_size(16)));
    return PPU_SHUFFLE(I16x8, reinterpret_cast<I16x8>(a), reinterpret_cast<I16x8>(b), 0, 2, 4, 6, 8,
                       10, 12, 14);
}

// Eight bytes in the low half of a vector (built in registers: a narrow
// store reloaded wide would stall).
inline U8x16 low_bytes(std::uint64_t v) {
    return reinterpret_cast<U8x16>(U64x2{v, 0});
}

// Eight bytes as eight 16-bit lanes.
inline U16x8 widen_bytes(std::uint64_t v) {
    const U8x16 zero = {};
    return reinterpret_cast<U16x8>(PPU_SHUFFLE(U8x16, low_bytes(v), zero, 0, 16, 1, 17, 2, 18, 3,
                                               19, 4, 20, 5, 21, 6, 22, 7, 23));
}

// The eight texels of a 16-colour tile row (four bytes, low nibble first) as
// eight bytes, the leftmost texel in the lowest.
inline std::uint64_t spread_nibbles(std::uint32_t row) {
    std::uint64_t x = row;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    return (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// Smallest integer at or above q, for |q| < 2^62.
inline std::int64_t ceil_to_int(double q) {
    const auto t = static_cast<std::int64_t>(q);
    return t + (static_cast<double>(t) < q ? 1 : 0);
}

// Narrows the columns [lo, hi) to [first, end). The result never leaves the
// columns given: when they do not meet it is the empty [lo, lo), so callers
// may form positions and pointers from lo before they look at the width (a
// walk far outside its map would otherwise put lo millions of columns away).
inline void narrow_columns(std::int64_t first, std::int64_t end, std::int32_t& lo,
                           std::int32_t& hi) {
    const std::int64_t new_lo = std::max<std::int64_t>(lo, first);
    const std::int64_t new_hi = std::min<std::int64_t>(hi, end);
    if (new_hi <= new_lo) {
        hi = lo;
        return;
    }
    lo = static_cast<std::int32_t>(new_lo);
    hi = static_cast<std::int32_t>(new_hi);
}

// Narrows the columns [lo, hi) to those where start + i x step lies in
// [0, limit): the stretch of a walk that stays inside a map or bitmap.
// Valid for |start| < 2^30 and 0 <= limit < 2^30. Divides in doubles: an
// integer divider stalls for tens of cycles per division on the hosts we
// run on, and a double quotient of integers below 2^53 never rounds across
// an integer (it misses a/b by less than 1/b), so its ceiling is exact.
inline void clip_walk(std::int32_t start, std::int32_t step, std::int32_t limit, std::int32_t& lo,
                      std::int32_t& hi) {
    std::int64_t first, end;
    if (step == 0) {
        if (start >= 0 && start < limit) return;
        first = 0;
        end = 0;
    } else {
        // A falling walk is a rising one over the mirrored range: start + i x
        // step lies in [0, limit) exactly when limit - 1 - start - i x step does.
        const double s = step > 0 ? static_cast<double>(start)
                                  : static_cast<double>(limit) - 1.0 - static_cast<double>(start);
        const double d = step > 0 ? static_cast<double>(step) : -static_cast<double>(step);
        first = ceil_to_int(-s / d);
        end = ceil_to_int((static_cast<double>(limit) - s) / d);
    }
    narrow_columns(first, end, lo, hi);
}

// Vertical window test; a bottom edge below the screen or above the top edge
// keeps the window open to the last native line, never wrapping to the top.
inline bool window_covers_row(std::int32_t row, std::uint16_t winv) {
    const std::int32_t top = winv >> 8;
    std::int32_t bottom = winv & 0xFF;
    if (bottom > kNativeRows || bottom < top) bottom = kNativeRows;
    return row >= top && row < bottom;
}

// Horizontal extent [left, right) of a window on the native row.
struct WindowSpan {
    std::int32_t left;
    std::int32_t right;
};

inline WindowSpan window_columns(std::uint16_t winh) {
    const std::int32_t left = winh >> 8;
    std::int32_t right = winh & 0xFF;
    if (right > kNativeColumns || right < left) right = kNativeColumns;
    return {left, right};
}

inline bool window_covers_column(std::int32_t x, std::uint16_t winh) {
    const WindowSpan s = window_columns(winh);
    return x >= s.left && x < s.right;
}

// Front-to-back order of background n: priority first, then the number.
inline std::int32_t bg_key(std::uint16_t cnt, int n) {
    return (cnt & 3) * 256 + 128 + n;
}

// Colour-effect registers of a row, each coefficient capped at 16.
struct BlendParams {
    std::uint32_t eva;
    std::uint32_t evb;
    std::uint32_t evy;
    std::uint32_t effect;  // BLDCNT bits 6..7
    bool alpha_mode;
    bool brightness_on;
};

inline BlendParams blend_params(const std::uint8_t* io) {
    const std::uint16_t bldalpha = rd16(io + 0x52);
    BlendParams p;
    p.eva = std::min(16u, bldalpha & 31u);
    p.evb = std::min(16u, (bldalpha >> 8) & 31u);
    p.evy = std::min(16u, rd16(io + 0x54) & 31u);
    p.effect = (rd16(io + 0x50) >> 6) & 3u;
    p.alpha_mode = p.effect == 1;
    p.brightness_on = (p.effect == 2 || p.effect == 3) && p.evy != 0;
    return p;
}

// Colour arithmetic, written once for a single colour (int) and for eight
// colours at a time (Lanes, 16-bit lanes that the compiler keeps in vector
// registers); colours are 15-bit values plus bit 15, which only green's
// arithmetic uses.
using Lanes = std::int16_t __attribute__((vector_size(16)));

template <typename V>
inline V splat(int v) {
    if constexpr (std::is_same_v<V, int>) {
        return v;
    } else {
        return V{} + static_cast<std::int16_t>(v);
    }
}

template <typename V>
inline V min_of(V a, V b) {
    return a < b ? a : b;
}

// Green as a 6-bit value: colour bit 15 below the five green bits.
// The colour helpers are always inlined: a copy made for the baseline
// target would pass wider vectors through memory.
template <typename V>
[[gnu::always_inline]] inline V green6(V c) {
    return (((c >> 5) & 31) << 1) | ((c >> 15) & 1);
}

// Weighted sum of two colours, weights in sixteenths; green keeps its sixth
// bit through the arithmetic.
template <typename V>
inline V blend_colors(V t, V u, V eva, V evb) {
    const V r = min_of(splat<V>(31), ((t & 31) * eva + (u & 31) * evb + 8) >> 4);
    const V b = min_of(splat<V>(31), (((t >> 10) & 31) * eva + ((u >> 10) & 31) * evb + 8) >> 4);
    const V g = min_of(splat<V>(63), (green6(t) * eva + green6(u) * evb + 8) >> 4) >> 1;
    return r | (g << 5) | (b << 10);
}

// A colour brightened (effect 2) or darkened (effect 3) by EVY sixteenths.
template <typename V>
[[gnu::always_inline]] inline V brightness_color(V t, V evy, bool brighten) {
    V r = t & 31, b = (t >> 10) & 31, g = green6(t);
    if (brighten) {
        r += ((31 - r) * evy + 8) >> 4;
        b += ((31 - b) * evy + 8) >> 4;
        g += ((63 - g) * evy + 8) >> 4;
    } else {
        r -= (r * evy + 7) >> 4;
        b -= (b * evy + 7) >> 4;
        g -= (g * evy + 7) >> 4;
    }
    return r | ((g >> 1) << 5) | (b << 10);
}

// BLDCNT's first and second targets as bits by source (kSrc* numbers); a
// sprite counts as a second target in both of its sources.
inline std::uint32_t first_targets(std::uint16_t bldcnt) {
    return (bldcnt & 15u) | (((bldcnt >> 5) & 1u) << kSrcBackdrop);
}

inline std::uint32_t second_targets(std::uint16_t bldcnt) {
    const std::uint32_t sprite = (bldcnt >> 12) & 1u;
    return ((bldcnt >> 8) & 15u) | (sprite << kSrcSprite) | (sprite << kSrcSecondSprite) |
           (((bldcnt >> 13) & 1u) << kSrcBackdrop);
}

// A layer pixel with its sort key, for rows whose foreign layers rewrite the
// frontmost pair of a column directly.
struct KeyedPixel {
    std::int32_t key;  // smaller is in front
    std::uint16_t color;
    std::uint8_t flags;
};
constexpr std::uint8_t kFirstTarget = 1;
constexpr std::uint8_t kSecondTarget = 2;
constexpr std::uint8_t kIsSprite = 4;
constexpr std::uint8_t kPresent = 8;

inline KeyedPixel keyed(std::uint16_t color, std::int32_t key, bool first_target,
                        bool second_target, bool sprite) {
    return {
        key, color,
        static_cast<std::uint8_t>(kPresent | (first_target ? kFirstTarget : 0) |
                                  (second_target ? kSecondTarget : 0) | (sprite ? kIsSprite : 0))};
}

constexpr KeyedPixel kEmptyPixel{kEmptyKey, 0, 0};

// The one composition rule: the effect a column gets from its frontmost
// layer T and the layer U behind it. Alpha blending needs T a first target
// and U a second target, not both sprites, and either effect 1 or T a
// (semi-transparent) sprite; failing that a first-target T is brightened or
// darkened when brightness is on.
inline std::uint8_t column_effect(bool t_first, bool t_sprite, bool u_second, bool u_sprite,
                                  bool alpha_mode, bool brightness_on) {
    if (!t_first) return kEffectNone;
    if (u_second && !(t_sprite && u_sprite) && (alpha_mode || t_sprite)) return kEffectAlpha;
    return brightness_on ? kEffectBrightness : kEffectNone;
}

template <typename T>
struct Columns {
    alignas(16) T data[kSpan];
    T* at0() { return data + kSlack; }
    const T* at0() const { return data + kSlack; }
    T& operator[](std::int32_t i) { return data[kSlack + i]; }
    const T& operator[](std::int32_t i) const { return data[kSlack + i]; }
};

struct SpriteLines;
struct ResolveTable;

struct RowContext {
    // Inputs.
    const std::uint8_t* io;
    const std::uint8_t* vram;
    const std::uint8_t* oam;
    const std::uint8_t* palette;
    std::uint16_t dispcnt;
    std::int32_t row;    // native line number; may lie in a margin
    std::int32_t width;  // columns in this row
    std::int32_t left;   // view column of native column 0
    bool native_row;
    bool wide;

    // Derived per row.
    std::uint16_t bldcnt;
    bool windows;     // any of WIN0, WIN1, OBJ window enabled
    bool obj_window;  // OBJ window enabled and its mask exists for this row
    // The sprite lists once checked against OAM on this row, so that the
    // OBJ window and the sprites compare OAM once between them.
    const SpriteLines* sprite_lines;
    bool black_margin;
    bool focus_valid;
    bool keyed;       // foreign layers rewrite this row's layer pairs
    bool keep_tiles;  // foreign kept-tile recording active on this row

    std::uint8_t obj_mask[kNativeColumns];
    // Window control of every column; effects[i] has every bit set where
    // column i allows colour effects (bit n for a background n pixel that a
    // margin hook moved, which follows the control where it came from).
    Columns<std::uint8_t> ctrl;
    Columns<std::uint8_t> effects;

    // Colours are carried as 16-bit entries: 0..511 are palette entries
    // (background, then sprite palette), so a layer pixel costs no palette
    // read until it turns out to be seen; direct colours (bitmaps, filtered
    // affine layers, margin sprite pixels) go into a slot of the row's own
    // colour table (see direct_slot), and their entries point there.
    const std::uint8_t* lut;  // little-endian colour of every entry
    bool lut_copied;

    // Line buffers of colour entries, one row per source: backgrounds 0..3,
    // the frontmost sprite, and a row of zeros (entry 0 is the backdrop).
    // Bit n of bg_drawn says background n has a visible pixel in the column.
    std::uint8_t bg_layers;  // backgrounds drawn on this row
    Columns<std::uint8_t> bg_drawn;
    Columns<std::uint16_t> entries[6];

    // Sprite line buffer: states (see kNoSprites) and, on rows with margin
    // sprite pixels, the numbers of the two frontmost sprites.
    bool any_sprite;
    bool sprite_numbers;
    Columns<std::uint16_t> obj_state;
    Columns<std::uint8_t> obj_front_number;
    Columns<std::uint8_t> obj_second_number;

    bool moved_effects;  // a margin hook moved a pixel's effects bit

    // Keyed rows only: the frontmost pair of every column, and the pixels of
    // kept tiles.
    KeyedPixel top[kMaxColumns];
    KeyedPixel under[kMaxColumns];
    KeyedPixel kept[kNativeColumns];
    bool any_kept;

    // The palette and the direct-colour slots, once a slot is in use.
    struct ColourTable {
        std::uint16_t palette[512];
        std::uint16_t direct[kDirectSlots][kSpan];
    } table;

    // Composition input: the colours of the frontmost layer and the one
    // behind it, and the effect of each column (effects_used: the effects
    // of all columns or-ed together; the codes are bits).
    Columns<std::uint16_t> top_color;
    Columns<std::uint16_t> under_color;
    Columns<std::uint8_t> effect;
    std::uint8_t effects_used;

    // How this row's columns resolve (set by resolve_layers; composition
    // resolves and composes in one pass, except on keyed rows).
    const ResolveTable* resolve_table;

    std::uint16_t colour(std::uint32_t entry) const { return rd16(lut + 2 * entry); }

    // Keyed insertion, front to back and two deep; strict comparisons keep
    // the first arrival at equal keys.
    void insert(int i, const KeyedPixel& p) {
        if (p.key < top[i].key) {
            under[i] = top[i];
            top[i] = p;
        } else if (p.key < under[i].key) {
            under[i] = p;
        }
    }
};

inline bool in_native(std::int32_t x, std::int32_t y) {
    return x >= 0 && x < kNativeColumns && y >= 0 && y < kNativeRows;
}

// Column i of background n's line buffer takes a colour entry.
inline void put(RowContext& c, int n, std::int32_t i, std::uint32_t entry) {
    c.entries[n][i] = static_cast<std::uint16_t>(entry);
    c.bg_drawn[i] = static_cast<std::uint8_t>(c.bg_drawn[i] | (1u << n));
}

// Stores eight colour indices (one per byte, 0 transparent) of background n
// at columns i..i+7.
inline void store_indices(RowContext& c, int n, std::int32_t i, std::uint64_t indices) {
    const U16x8 lanes = widen_bytes(indices);
    std::memcpy(c.entries[n].at0() + i, &lanes, sizeof lanes);
    const std::uint64_t shown = nonzero_bytes(indices) >> 7;
    std::uint8_t* drawn = c.bg_drawn.at0() + i;
    store64(drawn, load64(drawn) | ((shown << n) & load64(c.ctrl.at0() + i)));
}

// A direct-colour slot of the row's colour table: the row of colours, and
// the entry of its column 0 (column i's entry is that plus i).
struct DirectSlot {
    std::uint16_t* colors;
    std::uint32_t entry0;
};
DirectSlot direct_slot(RowContext& c, int slot);

// Window control at an arbitrary native position of this row's frame.
std::uint8_t window_control_at(const RowContext& c, std::int32_t x, std::int32_t y);

void setup_windows(RowContext& c);

template <bool Wide>
void draw_text_bg(RowContext& c, int n);
// Mode 0 without margin hooks: the four text layers front to back, each
// skipping tiles two nearer layers already cover.
void draw_text_bgs_front_to_back(RowContext& c);
template <bool Wide>
void draw_affine_bg(RowContext& c, int n);
void draw_bitmap_bg(RowContext& c);

// The OBJ window mask of the row (c.obj_mask, cleared by the caller).
void mark_obj_window_row(RowContext& c);
template <bool Wide>
void draw_sprites(RowContext& c);
void draw_margin_sprites(RowContext& c);

// Whether a foreign background or screen overlay rewrites this row's layer
// pairs, which makes it a keyed row.
bool foreign_layers_on_row(const RowContext& c);

void resolve_layers(RowContext& c);
void resolve_backgrounds_keyed(RowContext& c);
void finish_keyed(RowContext& c);
void record_kept_tiles(RowContext& c);
template <bool Wide>
void draw_foreign_layers(RowContext& c);

void compose_row(RowContext& c, std::uint8_t* out);

}  // namespace gba::ppu_detail
