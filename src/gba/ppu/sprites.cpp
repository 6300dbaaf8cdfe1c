// Sprites of one row and the OBJ window mask of a native line. Sprites are
// found through per-line lists of decoded entries, walked eight texels at a
// time, and painted back to front into the sprite line buffer, which so ends
// up holding the two frontmost sprites of every column. On AVX2 hosts the
// tile slots of a row's regular sprites are gathered first and painted in
// one loop, with no branch on any sprite's size or kind; on AVX-512 hosts
// each sprite's row is painted whole, up to 64 columns, by masked stores.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/row_context.h"
#include "gba/ppu/vector_path.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

namespace {

constexpr std::uint8_t kSpriteWH[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

}  // namespace

// One OAM entry decoded as far as every pass needs it, with where it is
// drawn on this row.
struct Sprite {
    std::uint16_t attr0, attr1, attr2;
    std::int32_t x, y, w, h;
    std::int32_t dw, dh;  // displayed size of a regular sprite
    bool affine, double_size, c256;
    std::uint32_t tile, bank;
    std::int32_t pa, pb, pc, pd;
    std::int32_t number;
    std::int32_t priority;
    bool semi;
};

namespace {

enum class Pass { kColour, kObjWindow };

// Selection common to both passes; fills s on success. With a line given, a
// sprite whose box misses that line is dropped early (only valid when nothing
// may move the sprite vertically).
bool select_sprite(const std::uint8_t* oam, int number, std::uint16_t dispcnt, Pass pass, Sprite& s,
                   const std::int32_t* line) {
    const std::uint8_t* e = oam + number * 8;
    s.attr0 = rd16(e);
    s.affine = (s.attr0 & 0x100) != 0;
    if (!s.affine && (s.attr0 & 0x200)) return false;
    const std::uint32_t mode = (s.attr0 >> 10) & 3u;
    if (pass == Pass::kColour ? mode >= 2 : mode != 2) return false;
    const std::uint32_t shape = s.attr0 >> 14;
    if (shape == 3) return false;
    s.attr1 = rd16(e + 2);
    s.attr2 = rd16(e + 4);
    s.tile = s.attr2 & 0x3FFu;
    if ((dispcnt & 7u) >= 3 && s.tile < 512) return false;
    s.y = s.attr0 & 0xFF;
    if (s.y > 159) s.y -= 256;
    const std::uint32_t size = s.attr1 >> 14;
    s.w = kSpriteWH[shape][size][0];
    s.h = kSpriteWH[shape][size][1];
    s.dw = s.w;
    s.dh = s.h;
    s.double_size = s.affine && (s.attr0 & 0x200);
    if (line) {
        const std::int32_t r = *line - s.y;
        if (r < 0 || r >= (s.double_size ? 2 * s.h : s.h)) return false;
    }
    s.x = s.attr1 & 0x1FF;
    if (s.x & 0x100) s.x -= 512;
    s.c256 = (s.attr0 & 0x2000) != 0;
    s.bank = s.attr2 >> 12;
    if (s.affine) {
        const std::uint8_t* g = oam + ((s.attr1 >> 9) & 31u) * 32;
        s.pa = rd_s16(g + 6);
        s.pb = rd_s16(g + 14);
        s.pc = rd_s16(g + 22);
        s.pd = rd_s16(g + 30);
    }
    s.number = number;
    s.priority = (s.attr2 >> 10) & 3;
    s.semi = mode == 1;
    return true;
}

}  // namespace

// A regular, unscaled colour sprite whose texels all lie inside video RAM,
// reduced to what painting one of its rows needs: the address of any tile
// row is addr0 + (ty >> 3) x tile_row_bytes + (ty & 7) << row_shift with ty
// = (line - y) XOR flip_rows (heights are powers of two), and each tile slot
// to the right steps the address by `step`. Sprites that are not `fast` go
// the general walk, which takes only `look` from here.
struct alignas(32) PaintSprite {
    // Laid out as the sprite's first tile slot on its row 0 (see Job).
    std::int32_t x;
    std::uint32_t addr0;  // a 16-colour row's address less 4, as in Job
    std::uint32_t look;   // colour entry of index 0 | sprite state << 16
    std::uint32_t meta;   // decoding kind | priority << 8 | number << 16
    std::uint32_t step;
    std::uint16_t tile_row_bytes;
    std::int16_t y;
    std::uint8_t row_shift;
    std::uint8_t flip_rows;
    std::uint8_t tiles;
    bool fast;
};
static_assert(sizeof(PaintSprite) == 32);

// The decoded sprites of each pass and the ones covering each native line.
// OAM changes rarely within a frame, so this is kept while OAM, the mapping
// and the display mode's tile rule stay as they were; a changed OAM rebuilds
// it for the price of one visit of every entry and of every line it covers.
struct SpriteLines {
    bool valid = false;
    bool bitmap_mode = false;
    bool one_d = false;
    std::uint8_t oam[0x400];
    Sprite colour_sprites[128];
    Sprite window_sprites[128];
    PaintSprite paint[128];
    PaintSprite window_paint[128];
    std::uint64_t colour[kNativeRows][2];
    // The OBJ-window sprites of each line, in any order.
    std::uint8_t window[kNativeRows][128];
    std::uint8_t window_count[kNativeRows];
    // The colour sprites of each line in painting order (priority 3 first,
    // within a priority the highest number first), all of them and those
    // that reach the native columns, with how many there are of each
    // priority: the lists of rows, ready to paint.
    std::uint8_t all[kNativeRows][128];
    std::uint8_t native[kNativeRows][128];
    std::uint8_t all_count[kNativeRows][4];
    std::uint8_t native_count[kNativeRows][4];
};

// Sprites to paint on a row, by priority, each list highest number first.
struct PriorityLists {
    const Sprite* sprites[4][128];
    int count[4];
};

namespace {

// On the heap, once per rendering thread: static thread-local storage is
// carved out of every thread's stack, and a thread with a small stack (the
// audio device's) could not even be created beside tens of KiB of it.
SpriteLines& thread_sprite_lines() {
    thread_local std::unique_ptr<SpriteLines> lines;
    if (!lines) lines = std::make_unique<SpriteLines>();
    return *lines;
}

// Kinds of tile row decoding of a fast sprite.
constexpr std::uint32_t kJobC256 = 1;
constexpr std::uint32_t kJobHFlip = 2;

PaintSprite paint_sprite(const Sprite& s, bool one_d) {
    PaintSprite p{};
    p.x = s.x;
    p.y = static_cast<std::int16_t>(s.y);
    p.tiles = static_cast<std::uint8_t>(s.w / 8);
    const std::uint32_t n = s.c256 ? 2 : 1;
    const auto tiles = static_cast<std::uint32_t>(p.tiles);
    const auto tile_rows = static_cast<std::uint32_t>(s.h / 8);
    // One past the last byte of the sprite's last tile row.
    const std::uint32_t end =
        kObjTileBase +
        32 * (s.tile + (one_d ? tile_rows * tiles * n : (tile_rows - 1) * 32 + tiles * n));
    p.fast = !s.affine && end <= kVramSize;
    const bool hflip = (s.attr1 & 0x1000) != 0;
    p.step = hflip ? 0u - 32 * n : 32 * n;
    p.addr0 = kObjTileBase + s.tile * 32 + (hflip ? (tiles - 1) * 32 * n : 0) - (s.c256 ? 0 : 4);
    p.tile_row_bytes = static_cast<std::uint16_t>(one_d ? tiles * n * 32 : 32 * 32);
    p.row_shift = s.c256 ? 3 : 2;
    p.flip_rows = static_cast<std::uint8_t>((s.attr1 & 0x2000) ? s.h - 1 : 0);
    p.look = (s.c256 ? 256 : 256 + (s.bank << 4)) |
             std::uint32_t{sprite_state(static_cast<std::uint32_t>(s.priority), s.semi)} << 16;
    p.meta = (s.c256 ? kJobC256 : 0) | (hflip ? kJobHFlip : 0) |
             static_cast<std::uint32_t>(s.priority) << 8 |
             static_cast<std::uint32_t>(s.number) << 16;
    return p;
}

const SpriteLines& sprite_lines(const std::uint8_t* oam, std::uint16_t dispcnt) {
    SpriteLines& l = thread_sprite_lines();
    const bool bitmap_mode = (dispcnt & 7u) >= 3;
    const bool one_d = (dispcnt & 0x40) != 0;
    if (l.valid && l.bitmap_mode == bitmap_mode && l.one_d == one_d &&
        std::memcmp(l.oam, oam, sizeof l.oam) == 0) {
        return l;
    }
    std::memcpy(l.oam, oam, sizeof l.oam);
    l.bitmap_mode = bitmap_mode;
    l.one_d = one_d;
    std::memset(l.colour, 0, sizeof l.colour);
    std::memset(l.window_count, 0, sizeof l.window_count);
    std::memset(l.all_count, 0, sizeof l.all_count);
    std::memset(l.native_count, 0, sizeof l.native_count);
    bool selected[128];
    for (int number = 0; number < 128; ++number) {
        for (const Pass pass : {Pass::kColour, Pass::kObjWindow}) {
            Sprite& s = pass == Pass::kColour ? l.colour_sprites[number] : l.window_sprites[number];
            const bool in = select_sprite(oam, number, dispcnt, pass, s, nullptr);
            if (pass == Pass::kColour) selected[number] = in;
            if (!in) continue;
            if (pass == Pass::kObjWindow) l.window_paint[number] = paint_sprite(s, one_d);
            const std::int32_t end = std::min(kNativeRows, s.y + (s.double_size ? 2 * s.h : s.h));
            const std::uint64_t bit = 1ull << (number & 63);
            for (std::int32_t y = std::max(0, s.y); y < end; ++y) {
                if (pass == Pass::kColour) {
                    l.colour[y][number >> 6] |= bit;
                } else {
                    l.window[y][l.window_count[y]++] = static_cast<std::uint8_t>(number);
                }
            }
        }
        if (selected[number]) l.paint[number] = paint_sprite(l.colour_sprites[number], one_d);
    }
    // Appended in painting order, so that every line's lists come out in it.
    for (int priority = 3; priority >= 0; --priority) {
        for (int number = 127; number >= 0; --number) {
            const Sprite& s = l.colour_sprites[number];
            if (!selected[number] || s.priority != priority) continue;
            const std::int32_t end = std::min(kNativeRows, s.y + (s.double_size ? 2 * s.h : s.h));
            const bool native = s.x < kNativeColumns && s.x + (s.double_size ? 2 * s.w : s.w) > 0;
            const auto entry = static_cast<std::uint8_t>(number);
            for (std::int32_t y = std::max(0, s.y); y < end; ++y) {
                std::uint8_t* all = l.all_count[y];
                l.all[y][all[0] + all[1] + all[2] + all[3]] = entry;
                ++all[priority];
                if (native) {
                    std::uint8_t* in = l.native_count[y];
                    l.native[y][in[0] + in[1] + in[2] + in[3]] = entry;
                    ++in[priority];
                }
            }
        }
    }
    l.valid = true;
    return l;
}

// Calls f(number) for every sprite of a line list, highest number first.
template <typename F>
void each_listed(const std::uint64_t (&list)[2], F&& f) {
    for (int word = 1; word >= 0; --word) {
        for (std::uint64_t m = list[word]; m != 0;) {
            const int bit = 63 - __builtin_clzll(m);
            m &= ~(1ull << bit);
            f(word * 64 + bit);
        }
    }
}

// Tile number of the sprite's tile in tile row tr, tile column tc.
inline std::uint32_t sprite_tile(const Sprite& s, bool one_d, std::uint32_t tr, std::uint32_t tc) {
    const std::uint32_t n = s.c256 ? 2 : 1;
    return one_d ? s.tile + (tr * static_cast<std::uint32_t>(s.w / 8) + tc) * n
                 : s.tile + tr * 32 + tc * n;
}

// Sprite palette index of texel (tx, ty), or 0 when transparent.
inline std::uint32_t sprite_texel(const Sprite& s, bool one_d, const std::uint8_t* vram,
                                  std::int32_t tx, std::int32_t ty) {
    const std::uint32_t px = static_cast<std::uint32_t>(tx & 7);
    const std::uint32_t py = static_cast<std::uint32_t>(ty & 7);
    const std::uint32_t index = sprite_tile(s, one_d, static_cast<std::uint32_t>(ty >> 3),
                                            static_cast<std::uint32_t>(tx >> 3));
    if (s.c256) {
        const std::uint32_t addr = kObjTileBase + index * 32 + py * 8 + px;
        return addr >= kVramSize ? 0 : vram[addr];
    }
    const std::uint32_t addr = kObjTileBase + index * 32 + py * 4 + px / 2;
    if (addr >= kVramSize) return 0;
    const std::uint32_t nibble = (px & 1) ? (vram[addr] >> 4) : (vram[addr] & 15u);
    return nibble == 0 ? 0 : s.bank * 16 + nibble;
}

// Eight texels of sprite columns first..first+7 found one at a time by
// texel(j) (0 past `end`), handed on as one group.
template <typename Texel, typename Sink>
void walk_groups(std::int32_t x, std::int32_t first, std::int32_t end, Texel&& texel, Sink& sink) {
    for (std::int32_t j = first; j < end; j += 8) {
        std::uint64_t group = 0;
        const std::int32_t n = std::min(8, end - j);
        for (std::int32_t k = 0; k < n; ++k) group |= std::uint64_t{texel(j + k)} << (8 * k);
        if (group) sink.put8(x + j, group, 256);
    }
}

// Eight texels (the low bytes, 0 transparent) of columns x..x+7 handed to
// the sink in the form it takes.
template <typename Sink>
[[gnu::always_inline]] inline void put_texels(Sink& sink, std::int32_t x, U8x16 texels,
                                              std::uint32_t palette) {
    if constexpr (Sink::kLanes) {
        sink.put_lanes(x, texels, palette);
    } else {
        const std::uint64_t group = reinterpret_cast<U64x2>(texels)[0];
        if (group) sink.put8(x, group, palette);
    }
}

// The texels of an affine sprite's row along its walk (tu, tv: texture
// position plus half the sprite, 8.8 fixed point, inside the sprite for
// every column of [first, end)), in groups of eight columns.
template <bool C256, typename Sink>
void walk_affine_row(const Sprite& s, bool one_d, const std::uint8_t* vram, std::int32_t first,
                     std::int32_t end, std::int32_t tu, std::int32_t tv, Sink& sink) {
    constexpr std::uint32_t kStep = C256 ? 2 : 1;  // tile numbers per tile
    const std::uint32_t row_step = one_d ? static_cast<std::uint32_t>(s.w / 8) * kStep : 32;
    const std::uint32_t base = kObjTileBase + s.tile * 32;
    const std::uint32_t palette = C256 ? 256 : 256 + (s.bank << 4);
    const std::int32_t pa = s.pa, pc = s.pc;
    // Whether every texel of the sprite lies inside video RAM, so that whole
    // groups can go without a check per texel.
    const std::uint32_t last_tile = static_cast<std::uint32_t>(s.h / 8 - 1) * row_step +
                                    static_cast<std::uint32_t>(s.w / 8 - 1) * kStep;
    const bool inside = base + last_tile * 32 + 63 < kVramSize;
    const std::uint8_t* tiles = vram + base;
    // Positions of columns inside the sprite lie below 64 x 256: 16-bit
    // lanes hold them exactly, whatever wraps on the way there.
    const U16x8 ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    const U16x8 ramp_u = ramp * static_cast<std::uint16_t>(pa);
    const U16x8 ramp_v = ramp * static_cast<std::uint16_t>(pc);
    const auto row_lanes = static_cast<std::int16_t>(row_step);
    // The texture positions of a group's eight columns, stepped along.
    U16x8 group_u = (U16x8{} + static_cast<std::uint16_t>(tu)) + ramp_u;
    U16x8 group_v = (U16x8{} + static_cast<std::uint16_t>(tv)) + ramp_v;
    const auto group_step_u = static_cast<std::uint16_t>(8 * pa);
    const auto group_step_v = static_cast<std::uint16_t>(8 * pc);
    for (std::int32_t j = first; j < end;
         j += 8, tu += 8 * pa, tv += 8 * pc, group_u += group_step_u, group_v += group_step_v) {
        if (sink.hidden(s.x + j)) continue;
        const std::int32_t count = std::min(8, end - j);
        std::uint64_t group = 0;
        if (inside) {
            // Columns past the end of the walk (which may lie outside the
            // sprite) read texel (0, 0) instead and are cleared below.
            U16x8 u = group_u, v = group_v;
            if (count < 8) {
                const auto walked =
                    reinterpret_cast<U16x8>(ramp < static_cast<std::uint16_t>(count));
                u &= walked;
                v &= walked;
            }
            const auto tx = reinterpret_cast<Lanes>(u >> 8);
            const auto ty = reinterpret_cast<Lanes>(v >> 8);
            const Lanes tile = (ty >> 3) * row_lanes + (tx >> 3) * static_cast<std::int16_t>(kStep);
            const Lanes offset = C256 ? (tile << 5) + ((ty & 7) << 3) + (tx & 7)
                                      : (tile << 5) + ((ty & 7) << 2) + ((tx & 7) >> 1);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                group |= std::uint64_t{tiles[static_cast<std::uint16_t>(offset[k])]} << (8 * k);
            }
            U8x16 texels = low_bytes(group);
            if constexpr (!C256) {
                // Odd texture columns take the high nibble.
                const auto odd = reinterpret_cast<U8x16>(
                    _mm_packs_epi16(reinterpret_cast<__m128i>(-(tx & 1)), __m128i{}));
                texels = ((texels & 15) & ~odd) | ((texels >> 4) & odd);
            }
            if (count < 8) texels &= low_bytes(~0ull >> (8 * (8 - count)));
            put_texels(sink, s.x + j, texels, palette);
            continue;
        }
        std::int32_t u = tu, v = tv;
        for (std::int32_t k = 0; k < count; ++k, u += pa, v += pc) {
            const auto tx = static_cast<std::uint32_t>(u >> 8);
            const auto ty = static_cast<std::uint32_t>(v >> 8);
            const std::uint32_t tile = (ty >> 3) * row_step + (tx >> 3) * kStep;
            std::uint32_t index = 0;
            if constexpr (C256) {
                const std::uint32_t addr = base + tile * 32 + (ty & 7) * 8 + (tx & 7);
                if (addr < kVramSize) index = vram[addr];
            } else {
                const std::uint32_t addr = base + tile * 32 + (ty & 7) * 4 + ((tx & 7) >> 1);
                if (addr < kVramSize) index = (vram[addr] >> ((tx & 1) * 4)) & 15u;
            }
            group = (group >> 8) | (std::uint64_t{index} << 56);
        }
        group >>= 8 * (8 - count);
        if (group) sink.put8(s.x + j, group, palette);
    }
}

// A stretch of tile slots of one regular sprite row: the screen column of
// the first slot, the number of slots, the address of the first slot's tile
// row, the address step to the next slot's (negative when flipped), and the
// colour entry of index 0.
struct TileWalk {
    std::int32_t x;
    std::int32_t slots;
    std::uint32_t addr;
    std::int32_t step;
    std::uint32_t palette;
};

// The eight texels of a tile row as the low bytes of a vector, leftmost on
// screen first, decoded in vector registers for sinks that take them there.
template <bool C256, bool HFlip>
inline U8x16 tile_row_lanes(const std::uint8_t* row) {
    if constexpr (C256) {
        std::uint64_t texels = le64(row);
        if constexpr (HFlip) texels = __builtin_bswap64(texels);
        return low_bytes(texels);
    } else {
        const U8x16 packed = low_bytes(le32(row));
        const U8x16 low = packed & 15, high = packed >> 4;
        if constexpr (HFlip) {
            // Each byte's high texel first, then the four bytes reversed.
            const auto pairs = reinterpret_cast<U16x8>(PPU_SHUFFLE(
                U8x16, high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
            return reinterpret_cast<U8x16>(
                PPU_SHUFFLE(U16x8, pairs, pairs, 3, 2, 1, 0, 4, 5, 6, 7));
        } else {
            return PPU_SHUFFLE(U8x16, low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7,
                               23);
        }
    }
}

// Hands the slots of a row to the sink; only the first and the last slot can
// reach beyond [sink.lo, sink.hi).
template <bool C256, bool HFlip, typename Sink>
void walk_tiles(const TileWalk& w, const std::uint8_t* vram, Sink& sink) {
    std::int32_t x = w.x;
    std::int32_t slots = w.slots;
    const std::uint8_t* row = vram + w.addr;
    const auto one = [&](bool edge, std::uint64_t keep) __attribute__((always_inline)) {
        if (!sink.hidden(x)) {
            if constexpr (Sink::kLanes) {
                U8x16 texels = tile_row_lanes<C256, HFlip>(row);
                if (edge) texels &= low_bytes(keep);
                sink.put_lanes(x, texels, w.palette);
            } else {
                std::uint64_t texels = C256 ? le64(row) : spread_nibbles(le32(row));
                if constexpr (HFlip) texels = __builtin_bswap64(texels);
                texels &= keep;
                if (texels) sink.put8(x, texels, w.palette);
            }
        }
        x += 8;
        row += w.step;
    };
    if (x < sink.lo) {
        one(true, ~0ull << (8 * (sink.lo - x)));
        --slots;
    }
    const bool last_partial = slots > 0 && x + 8 * slots > sink.hi;
    for (std::int32_t n = slots - (last_partial ? 1 : 0); n > 0; --n) one(false, ~0ull);
    if (last_partial) one(true, ~0ull >> (8 * (x + 8 - sink.hi)));
}

// Walks sprite s on native line `line`, handing its texels to the sink in
// groups of eight columns: sink.put8(screen column of the first, colour
// indices one per byte (0 transparent), colour entry of index 0: the sprite
// palette, or the sprite's 16-colour bank in it); sinks with kLanes take
// regular sprites' texels as the low bytes of a vector by put_lanes. Only
// columns in [sink.lo, sink.hi) carry texels; groups that
// sink.hidden(column of the first) says could not be seen are not fetched.
template <typename Sink>
void walk_sprite(const Sprite& s, bool one_d, const std::uint8_t* vram, std::int32_t line,
                 Sink& sink) {
    const std::int32_t lo = sink.lo, hi = sink.hi;
    const std::int32_t box_w = s.affine ? (s.double_size ? 2 * s.w : s.w) : s.dw;
    if (s.x >= hi || s.x + box_w <= lo) return;
    if (s.affine) {
        const std::int32_t bw = box_w;
        const std::int32_t bh = s.double_size ? 2 * s.h : s.h;
        const std::int32_t r = line - s.y;
        if (r < 0 || r >= bh) return;
        const std::int32_t iy = r - bh / 2;
        // Texture position plus half the sprite: inside while in [0, size x 256).
        const std::int32_t u = s.pb * iy - s.pa * (bw / 2) + (s.w / 2) * 256;
        const std::int32_t v = s.pd * iy - s.pc * (bw / 2) + (s.h / 2) * 256;
        std::int32_t first = std::max(0, lo - s.x), end = std::min(bw, hi - s.x);
        clip_walk(u, s.pa, s.w * 256, first, end);
        clip_walk(v, s.pc, s.h * 256, first, end);
        if (first >= end) return;
        const std::int32_t tu = u + first * s.pa, tv = v + first * s.pc;
        if (s.c256) {
            walk_affine_row<true>(s, one_d, vram, first, end, tu, tv, sink);
        } else {
            walk_affine_row<false>(s, one_d, vram, first, end, tu, tv, sink);
        }
        return;
    }
    const std::int32_t r = line - s.y;
    if (r < 0 || r >= s.dh) return;
    std::int32_t ty = s.dh == s.h ? r : ((2 * r + 1) * s.h) / (2 * s.dh);
    if (s.attr1 & 0x2000) ty = s.h - 1 - ty;
    const bool hflip = (s.attr1 & 0x1000) != 0;
    if (s.dw != s.w) {
        const std::int32_t first = std::max(0, lo - s.x), end = std::min(s.dw, hi - s.x);
        walk_groups(
            s.x, first, end,
            [&](std::int32_t j) {
                std::int32_t tx = ((2 * j + 1) * s.w) / (2 * s.dw);
                if (hflip) tx = s.w - 1 - tx;
                return sprite_texel(s, one_d, vram, tx, ty);
            },
            sink);
        return;
    }
    // Unscaled: one tile row of eight texels decoded at a time.
    const std::uint32_t tr = static_cast<std::uint32_t>(ty >> 3);
    const std::uint32_t row_addr = kObjTileBase + sprite_tile(s, one_d, tr, 0) * 32 +
                                   static_cast<std::uint32_t>(ty & 7) * (s.c256 ? 8 : 4);
    const std::uint32_t step_shift = s.c256 ? 6 : 5;
    const std::uint32_t tile_step = 1u << step_shift;
    const std::uint32_t palette = s.c256 ? 256 : 256 + (s.bank << 4);
    const std::int32_t tiles = s.w / 8;
    // Tile slots k (screen columns x + 8k..x + 8k + 7) that reach [lo, hi);
    // x is far inside the 32-bit range and shifts round down.
    const std::int32_t k_first = std::max(0, (lo - s.x) >> 3);
    std::int32_t k_end = std::min(tiles, (hi - s.x + 7) >> 3);
    // Tile rows are aligned to their size: wholly inside video RAM or past
    // it. Those of tile columns tc < inside are inside.
    const auto inside = static_cast<std::int32_t>(
        row_addr < kVramSize ? (kVramSize - row_addr + tile_step - 1) >> step_shift : 0);
    const std::int32_t k_begin = hflip ? std::max(k_first, tiles - inside) : k_first;
    if (!hflip) k_end = std::min(k_end, inside);
    if (k_begin >= k_end) return;
    const std::int32_t tc = hflip ? tiles - 1 - k_begin : k_begin;
    const std::uint32_t addr = row_addr + static_cast<std::uint32_t>(tc) * tile_step;
    const auto step = static_cast<std::int32_t>(hflip ? 0u - tile_step : tile_step);
    const TileWalk walk{s.x + 8 * k_begin, k_end - k_begin, addr, step, palette};
    if (s.c256) {
        hflip ? walk_tiles<true, true>(walk, vram, sink)
              : walk_tiles<true, false>(walk, vram, sink);
    } else {
        hflip ? walk_tiles<false, true>(walk, vram, sink)
              : walk_tiles<false, false>(walk, vram, sink);
    }
}

inline std::int32_t scaled_extent(std::int32_t extent, std::int32_t scale) {
    const std::int32_t v = extent * scale;
    return v <= 383 ? 1 : (v + 128) >> 8;
}

// Paints sprites into the sprite line buffer. They come back to front, so
// every visible texel is the new frontmost sprite of its column; eight
// columns are merged at once.
template <bool Numbers>
struct BufferSink {
    std::int32_t lo, hi;
    // Every row below points at view column `left`, native column 0.
    // `shows` is 0x10 where the sprite being painted may show, 0 where the
    // window hides sprites, outside [lo, hi), and where two nearer
    // backgrounds cover it (then neither it nor anything it covers can be
    // the front pair there, so leaving it out changes no pixel).
    const std::uint8_t* shows;
    std::uint16_t* states;
    std::uint16_t* entries;
    std::uint8_t* front_numbers;
    std::uint8_t* second_numbers;
    U16x8 front;           // state of the sprite being painted, in every lane
    std::uint64_t number;  // its number, in every byte

    bool hidden(std::int32_t x) const { return load64(shows + x) == 0; }

    static constexpr bool kLanes = true;

    // Eight texels as the low bytes of a vector (0 transparent), merged
    // without leaving vector registers.
    void put_lanes(std::int32_t x, U8x16 texels, std::uint32_t palette) const {
        const U8x16 zero = {};
        // The smaller of a texel and its column's OBJ bit is zero unless
        // both are set: one minimum and one compare find the hidden columns.
        const U8x16 allowed = low_bytes(load64(shows + x));
        const auto least = reinterpret_cast<U8x16>(
            _mm_min_epu8(reinterpret_cast<__m128i>(texels), reinterpret_cast<__m128i>(allowed)));
        const auto hidden = reinterpret_cast<U8x16>(least == zero);
        const std::uint64_t h = reinterpret_cast<U64x2>(hidden)[0];
        if (h == ~0ull) return;
        const auto h16 = reinterpret_cast<U16x8>(
            PPU_SHUFFLE(U8x16, hidden, hidden, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
        merge(x, ~h, ~h16,
              reinterpret_cast<U16x8>(PPU_SHUFFLE(U8x16, texels, zero, 0, 16, 1, 17, 2, 18, 3, 19,
                                                  4, 20, 5, 21, 6, 22, 7, 23)) +
                  static_cast<std::uint16_t>(palette));
    }

    // Columns m (0xFF bytes; m16 the same as 16-bit lanes) of x..x+7 take
    // this sprite with colour entries fresh.
    [[gnu::always_inline]] void merge(std::int32_t x, std::uint64_t m, U16x8 m16,
                                      U16x8 fresh) const {
        const std::int32_t i = x;
        U16x8 old_entries, old_states;
        std::memcpy(&old_entries, entries + i, sizeof old_entries);
        std::memcpy(&old_states, states + i, sizeof old_states);
        const U16x8 new_entries = (fresh & m16) | (old_entries & ~m16);
        const U16x8 new_states = ((push_sprite(0, old_states) | front) & m16) | (old_states & ~m16);
        std::memcpy(entries + i, &new_entries, sizeof new_entries);
        std::memcpy(states + i, &new_states, sizeof new_states);
        if constexpr (Numbers) {
            const std::uint64_t old_front = load64(front_numbers + i);
            store64(second_numbers + i, (old_front & m) | (load64(second_numbers + i) & ~m));
            store64(front_numbers + i, (number & m) | (old_front & ~m));
        }
    }

    void put8(std::int32_t x, std::uint64_t indices, std::uint32_t palette) const {
        const std::uint64_t allowed = load64(shows + x) << 3;
        const std::uint64_t shown = nonzero_bytes(indices) & allowed;
        if (!shown) return;
        const U8x16 m8 = low_bytes(shown);
        const auto m16 = reinterpret_cast<U16x8>(
            reinterpret_cast<Lanes>(
                PPU_SHUFFLE(U8x16, m8, m8, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)) >>
            15);
        merge(x, (shown >> 7) * 0xFF, m16,
              widen_bytes(indices) + static_cast<std::uint16_t>(palette));
    }
};

// Inserts one sprite's texels into a keyed row's layer pairs, in the order
// the sprites are numbered from 127 down.
struct KeyedSink {
    std::int32_t lo, hi;
    RowContext& c;
    std::int32_t key;
    bool semi;
    bool second;

    static constexpr bool kLanes = false;
    static bool hidden(std::int32_t) { return false; }

    void put8(std::int32_t x, std::uint64_t indices, std::uint32_t palette) {
        for (int k = 0; k < 8; ++k, indices >>= 8) {
            const auto index = static_cast<std::uint32_t>(indices & 0xFF);
            if (!index) continue;
            const std::int32_t i = x + k + c.left;
            const std::uint8_t ctrl = c.ctrl[i];
            // Behind the pixel just behind the front it could not show; a
            // foreign overlay in front can leave that one nearer than the
            // front itself.
            if (!(ctrl & 0x10) || !(key < c.under[i].key)) continue;
            c.insert(i, keyed(c.colour(palette + index), key, semi && (ctrl & 0x20), second, true));
        }
    }
};

struct MaskSink {
    std::int32_t lo, hi;
    std::uint8_t* mask;
    static constexpr bool kLanes = false;
    static bool hidden(std::int32_t) { return false; }
    void put8(std::int32_t x, std::uint64_t indices, std::uint32_t) {
        if (x >= 0 && x <= kNativeColumns - 8) {
            // Mask bytes are 0 or 1.
            store64(mask + x, load64(mask + x) | (nonzero_bytes(indices) >> 7));
            return;
        }
        for (int k = 0; k < 8; ++k, indices >>= 8) {
            if (indices & 0xFF) mask[x + k] = 1;
        }
    }
};

// The OBJ window mask of native line `row` from its sprite list.
void mark_listed_window_avx512(const SpriteLines& lines, std::int32_t row, const std::uint8_t* vram,
                               std::uint8_t* mask);

void mark_listed_window(const SpriteLines& lines, std::int32_t row, std::uint16_t dispcnt,
                        const std::uint8_t* vram, std::uint8_t* mask) {
    if (ppu_avx512_vectors()) {
        mark_listed_window_avx512(lines, row, vram, mask);
        return;
    }
    const bool one_d = (dispcnt & 0x40) != 0;
    MaskSink sink{0, kNativeColumns, mask};
    for (int k = 0; k < lines.window_count[row]; ++k) {
        walk_sprite(lines.window_sprites[lines.window[row][k]], one_d, vram, row, sink);
    }
}

// Sixteen columns at a time, up to the next multiple of 16 (which the row
// of kMaxColumns, a multiple of 16, always holds).
PPU_AVX2 void clear_sprite_states_avx2(std::uint16_t* states, std::int32_t width) {
    static_assert(kMaxColumns % 16 == 0);
    const __m256i none = _mm256_set1_epi16(static_cast<short>(kNoSprites));
    for (std::int32_t i = 0; i < width; i += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(states + i), none);
    }
}

void begin_sprite_buffer(RowContext& c) {
    if (c.any_sprite) return;
    c.any_sprite = true;
    std::uint16_t* states = c.obj_state.at0();
    // The width in a local: the stores could otherwise be taken to change it.
    const std::int32_t width = c.width;
    if (ppu_wide_vectors()) {
        clear_sprite_states_avx2(states, width);
    } else {
        const U16x8 none = U16x8{} + kNoSprites;
        std::int32_t i = 0;
        for (; i + 16 <= width; i += 16) {
            std::memcpy(states + i, &none, sizeof none);
            std::memcpy(states + i + 8, &none, sizeof none);
        }
        for (; i < width; i += 8) std::memcpy(states + i, &none, sizeof none);
    }
    if (c.sprite_numbers) {
        std::memset(c.obj_front_number.data, 0, sizeof c.obj_front_number.data);
        std::memset(c.obj_second_number.data, 0, sizeof c.obj_second_number.data);
    }
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Where the sprites of each priority may show on a row (see
// BufferSink::shows), in view columns with the slack on both sides.
struct SpriteColumns {
    Columns<std::uint8_t> rows[4];
    const std::uint8_t* of[4];  // by priority, at view column 0
};

// Columns [start, end) (at least 32 apart) of a row of SpriteColumns: the
// window's sprite bit where at most one of the `nearer` layers is drawn.
template <typename V>
[[gnu::always_inline]] inline void fill_sprite_columns_as(const std::uint8_t* ctrl,
                                                          const std::uint8_t* drawn,
                                                          const V& layers, std::int32_t start,
                                                          std::int32_t end, std::uint8_t* row) {
    const V bit = V{} + 0x10, one = V{} + 1;
    const auto fill = [&](std::int32_t i) __attribute__((always_inline)) {
        V v, d;
        std::memcpy(&v, ctrl + i, sizeof v);
        std::memcpy(&d, drawn + i, sizeof d);
        d &= layers;
        const auto fewer_than_two = reinterpret_cast<V>((d & (d - one)) == 0);
        v = v & bit & fewer_than_two;
        std::memcpy(row + i, &v, sizeof v);
    };
    constexpr auto kStep = static_cast<std::int32_t>(sizeof(V));
    for (std::int32_t i = start; i < end - kStep; i += kStep) fill(i);
    // The last ones ending with the row, again where they overlap.
    fill(end - kStep);
}

void fill_sprite_columns(const std::uint8_t* ctrl, const std::uint8_t* drawn, std::uint32_t nearer,
                         std::int32_t start, std::int32_t end, std::uint8_t* row) {
    fill_sprite_columns_as<U8x16>(ctrl, drawn, U8x16{} + static_cast<std::uint8_t>(nearer), start,
                                  end, row);
}

using U8x32 = std::uint8_t __attribute__((vector_size(32)));

PPU_AVX2 void fill_sprite_columns_avx2(const std::uint8_t* ctrl, const std::uint8_t* drawn,
                                       std::uint32_t nearer, std::int32_t start, std::int32_t end,
                                       std::uint8_t* row) {
    const auto layers = reinterpret_cast<U8x32>(_mm256_set1_epi8(static_cast<char>(nearer)));
    fill_sprite_columns_as<U8x32>(ctrl, drawn, layers, start, end, row);
}

// Fills the columns of the priorities that have sprites (bit p of
// `priorities`). Backgrounds with a smaller priority number lie in front;
// fewer than two of them never hide anything, and those priorities share
// the window's columns.
// Bit 4p + n: background n is drawn on the row and lies in front of
// sprites of priority p.
std::uint32_t nearer_backgrounds(const RowContext& c) {
    constexpr std::uint32_t kBehindPriority[4] = {0x1110, 0x1100, 0x1000, 0};
    std::uint32_t nearer = 0;
    for (int n = 0; n < 4; ++n) {
        const std::uint32_t layer = -((static_cast<std::uint32_t>(c.bg_layers) >> n) & 1u);
        nearer |= (kBehindPriority[rd16(c.io + 0x08 + 2 * n) & 3u] & layer) << n;
    }
    return nearer;
}

void sprite_columns(const RowContext& c, std::int32_t lo, std::int32_t hi, unsigned priorities,
                    SpriteColumns& out) {
    const std::uint32_t nearer = nearer_backgrounds(c);
    const std::int32_t start = lo + c.left, end = hi + c.left;  // at least 240 apart
    const std::uint8_t* ctrl = c.ctrl.at0();
    const std::uint8_t* drawn = c.bg_drawn.at0();
    const bool wide_vectors = ppu_wide_vectors();
    int window_row = -1;
    for (int p = 0; p < 4; ++p) {
        if (!((priorities >> p) & 1)) continue;
        std::uint32_t layers = (nearer >> (4 * p)) & 15u;
        if ((layers & (layers - 1)) == 0) {
            if (window_row >= 0) {
                out.of[p] = out.of[window_row];
                continue;
            }
            window_row = p;
            layers = 0;
        }
        std::uint8_t* row = out.rows[p].at0();
        out.of[p] = row;
        store64(row + start - 8, 0);
        if (wide_vectors) {
            fill_sprite_columns_avx2(ctrl, drawn, layers, start, end, row);
        } else {
            fill_sprite_columns(ctrl, drawn, layers, start, end, row);
        }
        store64(row + end, 0);
    }
}

template <bool Numbers>
BufferSink<Numbers> buffer_sink(RowContext& c, std::int32_t lo, std::int32_t hi) {
    const std::int32_t left = c.left;
    return {lo,
            hi,
            nullptr,
            c.obj_state.at0() + left,
            c.entries[kRowSprite].at0() + left,
            c.obj_front_number.at0() + left,
            c.obj_second_number.at0() + left,
            U16x8{},
            0};
}

template <bool Numbers>
void paint_sprites(RowContext& c, const PriorityLists& lists, bool one_d, std::int32_t lo,
                   std::int32_t hi) {
    // Back to front: priority 3 first, and within a priority the highest
    // number first, as the lists are.
    const auto& by_priority = lists.sprites;
    const int* in_priority = lists.count;
    unsigned priorities = 0;
    for (int p = 0; p < 4; ++p) priorities |= (in_priority[p] != 0 ? 1u : 0u) << p;
    SpriteColumns columns;
    sprite_columns(c, lo, hi, priorities, columns);
    BufferSink<Numbers> sink = buffer_sink<Numbers>(c, lo, hi);
    for (std::int32_t priority = 3; priority >= 0; --priority) {
        if (in_priority[priority] == 0) continue;
        sink.shows = columns.of[priority] + c.left;
        for (int k = 0; k < in_priority[priority]; ++k) {
            const Sprite& s = *by_priority[priority][k];
            sink.front = U16x8{} + sprite_state(static_cast<std::uint32_t>(priority), s.semi);
            sink.number = static_cast<std::uint64_t>(s.number) * kOnes;
            walk_sprite(s, one_d, c.vram, c.row, sink);
        }
    }
}

void paint_row(RowContext& c, const PriorityLists& lists, bool one_d, std::int32_t lo,
               std::int32_t hi) {
    begin_sprite_buffer(c);
    if (c.sprite_numbers) {
        paint_sprites<true>(c, lists, one_d, lo, hi);
    } else {
        paint_sprites<false>(c, lists, one_d, lo, hi);
    }
}

// One tile slot of a fast sprite on a row: the screen column of its first
// texel, the address of its tile row (a 16-colour row's less 4, so that one
// 8-byte load that ends with the row fetches either kind), the colour entry
// of index 0 with the sprite's state above it, and its decoding kind,
// priority (bits 8..9) and number (bits 16..23).
struct alignas(16) Job {
    std::int32_t x;
    std::uint32_t addr;
    std::uint32_t look;
    std::uint32_t meta;
};

// At most eight slots a sprite, and eight written past the last.
constexpr int kMaxJobs = 128 * 8 + 8;

// Appends the slots of fast sprite p on `row` that reach [lo, hi) to jobs
// and returns the new count. All eight possible slots are written, whatever
// the sprite's width: a branch on widths that neighbours do not share would
// cost more than the stores.
inline int add_jobs(const PaintSprite& p, std::int32_t row, std::int32_t lo, std::int32_t hi,
                    Job* jobs, int count) {
    const std::uint32_t ty = static_cast<std::uint32_t>(row - p.y) ^ p.flip_rows;
    const std::uint32_t row_offset = (ty >> 3) * p.tile_row_bytes + ((ty & 7) << p.row_shift);
    // x is far inside the 32-bit range and shifts round down.
    const std::int32_t first = std::max(0, (lo - p.x) >> 3);
    const std::int32_t end = std::min<std::int32_t>(p.tiles, (hi - p.x + 7) >> 3);
    const auto pair = [](std::uint32_t low, std::uint32_t high) {
        return reinterpret_cast<I32x4>(U64x2{low | std::uint64_t{high} << 32, 0});
    };
    I32x4 job;
    std::memcpy(&job, &p, sizeof job);
    job += pair(8 * static_cast<std::uint32_t>(first),
                row_offset + static_cast<std::uint32_t>(first) * p.step);
    const I32x4 next = pair(8, p.step);
    Job* out = jobs + count;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k, job += next) std::memcpy(out + k, &job, sizeof job);
    return count + std::max(0, end - first);
}

// Walks fast sprite p on `row` as walk_sprite would, from its record.
template <typename Sink>
void walk_fast_sprite(const PaintSprite& p, std::int32_t row, const std::uint8_t* vram,
                      Sink& sink) {
    const std::uint32_t ty = static_cast<std::uint32_t>(row - p.y) ^ p.flip_rows;
    const std::uint32_t row_offset = (ty >> 3) * p.tile_row_bytes + ((ty & 7) << p.row_shift);
    const std::int32_t first = std::max(0, (sink.lo - p.x) >> 3);
    const std::int32_t end = std::min<std::int32_t>(p.tiles, (sink.hi - p.x + 7) >> 3);
    if (first >= end) return;
    const bool c256 = (p.meta & kJobC256) != 0;
    const TileWalk walk{
        p.x + 8 * first, end - first,
        p.addr0 + row_offset + static_cast<std::uint32_t>(first) * p.step + (c256 ? 0 : 4),
        static_cast<std::int32_t>(p.step), p.look & 0xFFFFu};
    if (c256) {
        (p.meta & kJobHFlip) ? walk_tiles<true, true>(walk, vram, sink)
                             : walk_tiles<true, false>(walk, vram, sink);
    } else {
        (p.meta & kJobHFlip) ? walk_tiles<false, true>(walk, vram, sink)
                             : walk_tiles<false, false>(walk, vram, sink);
    }
}

// Paints the slots in order, for AVX2 hosts: every kind of tile row decoded
// by one byte shuffle and two nibble masks picked by its kind, and the
// merges by blends.
template <bool Numbers>
PPU_AVX2 void paint_jobs_avx2(const BufferSink<Numbers>& sink, const std::uint8_t* vram,
                              const Job* jobs, int count) {
    // By kind (kJobC256 | kJobHFlip): the byte of the 8-byte load that holds
    // each screen texel, and which of its nibbles (or the whole byte) it is.
    alignas(16) static constexpr std::int8_t kPick[4][16] = {
        {4, 4, 5, 5, 6, 6, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1},
        {0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1},
        {7, 7, 6, 6, 5, 5, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1},
        {7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1},
    };
    alignas(16) static constexpr std::uint8_t kLow[4][16] = {
        {15, 0, 15, 0, 15, 0, 15, 0},
        {255, 255, 255, 255, 255, 255, 255, 255},
        {0, 15, 0, 15, 0, 15, 0, 15},
        {255, 255, 255, 255, 255, 255, 255, 255},
    };
    alignas(16) static constexpr std::uint8_t kHigh[4][16] = {
        {0, 15, 0, 15, 0, 15, 0, 15},
        {},
        {15, 0, 15, 0, 15, 0, 15, 0},
        {},
    };
    // Locals: the stores below could otherwise be taken to change them.
    const std::uint8_t* const shows_row = sink.shows;
    std::uint16_t* const states_row = sink.states;
    std::uint16_t* const entries_row = sink.entries;
    std::uint8_t* const front_numbers = sink.front_numbers;
    std::uint8_t* const second_numbers = sink.second_numbers;
    const __m128i zero = _mm_setzero_si128();
    const __m128i older = _mm_set1_epi16(7 << 4);
    for (int k = 0; k < count; ++k) {
        const Job j = jobs[k];
        const std::int32_t x = j.x;
        const std::uint8_t* shows = shows_row + x;
        if (load64(shows) == 0) continue;
        // A wholly transparent slot is painted too (its blends keep
        // everything): a branch on it costs more than it saves unless
        // nearly every slot is empty.
        const unsigned kind = j.meta & 3u;
        const auto table = [kind](const auto& t) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(t[kind]));
        };
        const __m128i picked = _mm_shuffle_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vram + j.addr)), table(kPick));
        const __m128i texels = _mm_or_si128(_mm_and_si128(picked, table(kLow)),
                                            _mm_and_si128(_mm_srli_epi16(picked, 4), table(kHigh)));
        // Zero where the texel is transparent or the sprite may not show.
        const __m128i hidden = _mm_cmpeq_epi8(
            _mm_min_epu8(texels, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shows))), zero);
        const auto h = static_cast<std::uint64_t>(_mm_cvtsi128_si64(hidden));
        const __m128i keep = _mm_unpacklo_epi8(hidden, hidden);
        auto* entries = reinterpret_cast<__m128i*>(entries_row + x);
        auto* states = reinterpret_cast<__m128i*>(states_row + x);
        // The halves of `look` broadcast straight from the job.
        const auto* look = reinterpret_cast<const std::uint8_t*>(&jobs[k].look);
        const __m128i fresh =
            _mm_add_epi16(_mm_cvtepu8_epi16(texels), _mm_broadcastw_epi16(_mm_loadu_si16(look)));
        _mm_storeu_si128(entries, _mm_blendv_epi8(fresh, _mm_loadu_si128(entries), keep));
        const __m128i old_states = _mm_loadu_si128(states);
        const __m128i pushed = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(old_states, older), 3),
                                            _mm_broadcastw_epi16(_mm_loadu_si16(look + 2)));
        _mm_storeu_si128(states, _mm_blendv_epi8(pushed, old_states, keep));
        if constexpr (Numbers) {
            const std::uint64_t number = ((j.meta >> 16) & 0xFFu) * kOnes;
            const std::uint64_t old_front = load64(front_numbers + x);
            store64(second_numbers + x, (old_front & ~h) | (load64(second_numbers + x) & h));
            store64(front_numbers + x, (number & ~h) | (old_front & h));
        }
    }
}

// GCC's AVX-512 intrinsics start their results from a deliberately
// undefined vector, which it then warns about once they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The AVX-512 painter paints each sprite row at once, up to 64 columns, with
// masked stores in place of blends; it needs no list of tile slots and no
// rows of SpriteColumns, because it works out where a sprite may show from
// the window controls and the drawn backgrounds of just its own columns.
struct PaintRow {
    // Every row points at view column `left`, native column 0.
    const std::uint8_t* ctrl;
    const std::uint8_t* drawn;
    std::uint16_t* states;
    std::uint16_t* entries;
    std::uint8_t* front_numbers;
    std::uint8_t* second_numbers;
    std::int32_t lo, hi;
    // Backgrounds in front of the priority being painted, or 0 when there
    // are fewer than two of them (see fill_sprite_columns_as).
    std::uint32_t layers;
};

// Bits [0, w) of a 64-column mask for columns x..x+w-1 (w at most 64),
// those inside [lo, hi).
inline std::uint64_t columns_in(std::int32_t x, std::int32_t w, std::int32_t lo, std::int32_t hi) {
    const std::int32_t a = std::max(0, lo - x), b = std::min(w, hi - x);
    if (b <= a) return 0;
    return (~0ull >> (64 - (b - a))) << a;
}

// Columns of `cols` (at x) where the sprites being painted may show: the
// window allows sprites and fewer than two of the nearer backgrounds are
// drawn.
PPU_AVX512 inline __mmask64 sprite_may_show(const PaintRow& r, std::int32_t x, __mmask64 cols) {
    const __m512i ctrl = _mm512_maskz_loadu_epi8(cols, r.ctrl + x);
    __mmask64 k = _mm512_mask_test_epi8_mask(cols, ctrl, _mm512_set1_epi8(0x10));
    if (r.layers != 0) {
        const __m512i d = _mm512_and_si512(_mm512_maskz_loadu_epi8(k, r.drawn + x),
                                           _mm512_set1_epi8(static_cast<char>(r.layers)));
        k = _mm512_mask_testn_epi8_mask(k, d, _mm512_sub_epi8(d, _mm512_set1_epi8(1)));
    }
    return k;
}

// Columns x..x+63 take this sprite where its texel (a byte of `texels`, 0
// transparent) is set and `allowed` has the column.
template <bool Numbers>
PPU_AVX512 inline void merge_row(const PaintRow& r, std::int32_t x, __m512i texels,
                                 __mmask64 allowed, std::uint32_t palette, std::uint32_t state,
                                 std::uint32_t number) {
    // Branches go by `allowed`, which is known long before the texels are:
    // a masked store of nothing costs less than waiting for the texels to
    // tell which way a branch goes.
    const __mmask64 shown = _mm512_mask_test_epi8_mask(allowed, texels, texels);
    const __m512i base = _mm512_set1_epi16(static_cast<short>(palette));
    const __m512i front = _mm512_set1_epi16(static_cast<short>(state));
    const __m512i older = _mm512_set1_epi16(7 << 7);
    const auto half = [&](std::int32_t i, __mmask32 m, __m256i t) PPU_AVX512
        __attribute__((always_inline)) {
        _mm512_mask_storeu_epi16(r.entries + i, m, _mm512_add_epi16(_mm512_cvtepu8_epi16(t), base));
        // The old front becomes the second: (old << 3) & older | front.
        const __m512i old = _mm512_maskz_loadu_epi16(m, r.states + i);
        _mm512_mask_storeu_epi16(
            r.states + i, m,
            _mm512_ternarylogic_epi32(_mm512_slli_epi16(old, 3), older, front, 0xEA));
    };
    if (static_cast<__mmask32>(allowed) != 0) {
        half(x, static_cast<__mmask32>(shown), _mm512_castsi512_si256(texels));
    }
    if ((allowed >> 32) != 0) {
        half(x + 32, static_cast<__mmask32>(shown >> 32), _mm512_extracti64x4_epi64(texels, 1));
    }
    if constexpr (Numbers) {
        const __m512i old_front = _mm512_maskz_loadu_epi8(shown, r.front_numbers + x);
        _mm512_mask_storeu_epi8(r.second_numbers + x, shown, old_front);
        _mm512_mask_storeu_epi8(r.front_numbers + x, shown,
                                _mm512_set1_epi8(static_cast<char>(number)));
    }
}

// The OBJ window mask of a native line takes the same rows of texels: a
// column is marked wherever one is set.
struct MaskRow {
    std::uint8_t* mask;
    std::int32_t lo, hi;
};

PPU_AVX512 inline __mmask64 sprite_may_show(const MaskRow&, std::int32_t, __mmask64 cols) {
    return cols;
}

template <bool Numbers>
PPU_AVX512 inline void merge_row(const MaskRow& r, std::int32_t x, __m512i texels,
                                 __mmask64 allowed, std::uint32_t, std::uint32_t, std::uint32_t) {
    // Mask bytes are 0 or 1.
    _mm512_mask_storeu_epi8(r.mask + x, _mm512_mask_test_epi8_mask(allowed, texels, texels),
                            _mm512_set1_epi8(1));
}

// A fast sprite's row: its tile slots' rows fetched by one gather of eight
// 8-byte loads (Job's addresses), and every kind decoded by one multishift,
// which picks each texel's nibble or byte out of its slot's load.
template <bool Numbers, typename Row>
PPU_AVX512 inline void paint_fast_avx512(const Row& r, const PaintSprite& p, std::int32_t row,
                                         const std::uint8_t* vram, std::uint32_t number) {
    // By kind (kJobC256 | kJobHFlip): the bit offsets of the eight texels in
    // the load, leftmost on screen first, and the bits a texel has.
    static constexpr std::uint64_t kShifts[4] = {0x3C3834302C282420ull, 0x3830282018100800ull,
                                                 0x2024282C3034383Cull, 0x0008101820283038ull};
    static constexpr std::uint8_t kBits[4] = {0x0F, 0xFF, 0x0F, 0xFF};
    // By kind: each slot's tile row from the first slot's (PaintSprite::step).
    alignas(32) static constexpr std::int32_t kSlotOffsets[4][8] = {
        {0, 32, 64, 96, 128, 160, 192, 224},
        {0, 64, 128, 192, 256, 320, 384, 448},
        {0, -32, -64, -96, -128, -160, -192, -224},
        {0, -64, -128, -192, -256, -320, -384, -448},
    };
    const __mmask64 cols = columns_in(p.x, 8 * p.tiles, r.lo, r.hi);
    if (cols == 0) return;
    const __mmask64 allowed = sprite_may_show(r, p.x, cols);
    if (allowed == 0) return;
    const std::uint32_t ty = static_cast<std::uint32_t>(row - p.y) ^ p.flip_rows;
    const std::uint32_t addr = p.addr0 + (ty >> 3) * p.tile_row_bytes + ((ty & 7) << p.row_shift);
    // Slots with a column that may show.
    const __m128i slot_bytes = _mm_cvtsi64_si128(static_cast<long long>(allowed));
    const auto slots = static_cast<__mmask8>(_mm_test_epi8_mask(slot_bytes, slot_bytes));
    const unsigned kind = p.meta & 3u;
    const __m256i at =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(addr)),
                         _mm256_load_si256(reinterpret_cast<const __m256i*>(kSlotOffsets[kind])));
    const __m512i rows = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), slots, at, vram, 1);
    const __m512i texels =
        _mm512_and_si512(_mm512_multishift_epi64_epi8(
                             _mm512_set1_epi64(static_cast<long long>(kShifts[kind])), rows),
                         _mm512_set1_epi8(static_cast<char>(kBits[kind])));
    merge_row<Numbers>(r, p.x, texels, allowed, p.look & 0xFFFFu, p.look >> 16, number);
}

// An affine sprite's row, 64 columns of its box at a time, sixteen texels a
// gather. Each lane tests its own texture position: that costs less than
// narrowing the walk to the texture by division first. Texels are fetched
// as the aligned 4-byte word holding them, so that no load reaches past
// video RAM, and shifted down to their byte or nibble.
template <bool C256, bool Numbers, typename Row>
PPU_AVX512 void paint_affine_avx512(const Row& r, const Sprite& s, bool one_d,
                                    const std::uint8_t* vram, std::int32_t line,
                                    std::uint32_t state, std::uint32_t number) {
    const std::int32_t bw = s.double_size ? 2 * s.w : s.w;
    const std::int32_t bh = s.double_size ? 2 * s.h : s.h;
    const std::int32_t first = std::max(0, r.lo - s.x), end = std::min(bw, r.hi - s.x);
    if (first >= end) return;
    const std::int32_t rr = line - s.y;
    if (rr < 0 || rr >= bh) return;
    const std::int32_t iy = rr - bh / 2;
    // Texture position plus half the sprite: inside while in [0, size x 256).
    // Every lane's lies far inside 32 bits.
    const std::int32_t u = s.pb * iy - s.pa * (bw / 2) + (s.w / 2) * 256;
    const std::int32_t v = s.pd * iy - s.pc * (bw / 2) + (s.h / 2) * 256;
    // Positions move in a straight line: a row whose walk lies beside the
    // texture at both ends lies beside it throughout.
    const auto beside = [](std::int32_t a, std::int32_t b, std::int32_t size) {
        return (a < 0 && b < 0) || (a >= size && b >= size);
    };
    if (beside(u + first * s.pa, u + (end - 1) * s.pa, s.w * 256) ||
        beside(v + first * s.pc, v + (end - 1) * s.pc, s.h * 256)) {
        return;
    }
    constexpr int kStep = C256 ? 2 : 1;  // tile numbers per tile
    // Tile rows lie a power of two of tile numbers apart.
    const auto row_shift = static_cast<unsigned>(
        5 + (one_d ? std::countr_zero(static_cast<unsigned>(s.w / 8 * kStep)) : 5));
    const std::uint32_t palette = C256 ? 256 : 256 + (s.bank << 4);
    const std::int32_t pa = s.pa, pc = s.pc, x = s.x;
    const __m512i ramp = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // The positions of a group's sixteen columns, stepped along group by group.
    __m512i pu = _mm512_add_epi32(_mm512_set1_epi32(u + first * pa),
                                  _mm512_mullo_epi32(ramp, _mm512_set1_epi32(pa)));
    __m512i pv = _mm512_add_epi32(_mm512_set1_epi32(v + first * pc),
                                  _mm512_mullo_epi32(ramp, _mm512_set1_epi32(pc)));
    const __m512i step_u = _mm512_set1_epi32(16 * pa), step_v = _mm512_set1_epi32(16 * pc);
    const __m512i size_u = _mm512_set1_epi32(s.w * 256);
    const __m512i size_v = _mm512_set1_epi32(s.h * 256);
    const __m512i base = _mm512_set1_epi32(static_cast<int>(kObjTileBase + s.tile * 32));
    const __m512i vram_size = _mm512_set1_epi32(static_cast<int>(kVramSize));
    for (std::int32_t j = first; j < end; j += 64) {
        const __mmask64 cols = ~0ull >> (64 - std::min(64, end - j));
        const __mmask64 allowed = sprite_may_show(r, x + j, cols);
        if (allowed == 0) {
            pu = _mm512_add_epi32(pu, _mm512_slli_epi32(step_u, 2));
            pv = _mm512_add_epi32(pv, _mm512_slli_epi32(step_v, 2));
            continue;
        }
        __m512i texels = _mm512_setzero_si512();
        const auto group = [&](auto g) PPU_AVX512 __attribute__((always_inline)) {
            const auto lanes = static_cast<__mmask16>(allowed >> (16 * g));
            const __m512i gu = pu, gv = pv;
            pu = _mm512_add_epi32(pu, step_u);
            pv = _mm512_add_epi32(pv, step_v);
            if (lanes == 0) return;
            const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(
                _mm512_mask_cmplt_epu32_mask(lanes, gu, size_u), gv, size_v);
            // The aligned word of texel (tx, ty) = (gu, gv) >> 8: tile
            // columns 32 bytes a tile number apart, tile rows 1 << row_shift
            // bytes, pixel rows 4 or 8 bytes; and the texel's bit offset in
            // it. Shifted down less than 8, the positions hold both.
            const __m512i down =
                _mm512_add_epi32(_mm512_slli_epi32(_mm512_srli_epi32(gv, 11), row_shift),
                                 _mm512_and_si512(_mm512_srli_epi32(gv, C256 ? 5 : 6),
                                                  _mm512_set1_epi32(C256 ? 0x38 : 0x1C)));
            __m512i across, shift;
            if constexpr (C256) {
                const __m512i t = _mm512_srli_epi32(gu, 5);  // tx << 3
                across = _mm512_add_epi32(
                    _mm512_and_si512(t, _mm512_set1_epi32(~63)),
                    _mm512_and_si512(_mm512_srli_epi32(t, 3), _mm512_set1_epi32(4)));
                shift = _mm512_and_si512(t, _mm512_set1_epi32(0x18));
            } else {
                const __m512i t = _mm512_srli_epi32(gu, 6);  // tx << 2
                across = _mm512_and_si512(t, _mm512_set1_epi32(~31));
                shift = _mm512_and_si512(t, _mm512_set1_epi32(0x1C));
            }
            const __m512i addr = _mm512_add_epi32(_mm512_add_epi32(base, across), down);
            const __mmask16 fetched = _mm512_mask_cmplt_epu32_mask(inside, addr, vram_size);
            const __m512i words =
                _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), fetched, addr, vram, 1);
            const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_srlv_epi32(words, shift));
            texels = _mm512_inserti32x4(texels, bytes, decltype(g)::value);
        };
        group(std::integral_constant<int, 0>{});
        group(std::integral_constant<int, 1>{});
        group(std::integral_constant<int, 2>{});
        group(std::integral_constant<int, 3>{});
        if constexpr (!C256) texels = _mm512_and_si512(texels, _mm512_set1_epi8(0x0F));
        merge_row<Numbers>(r, x + j, texels, allowed, palette, state, number);
    }
}

// Takes the texels of sprites that are neither fast nor affine (rows that
// run past video RAM) from walk_sprite, eight columns at a time.
template <bool Numbers>
struct RowSink {
    std::int32_t lo, hi;
    const PaintRow* r;
    std::uint32_t state;
    std::uint32_t number;

    static constexpr bool kLanes = false;
    static bool hidden(std::int32_t) { return false; }

    PPU_AVX512 void put8(std::int32_t x, std::uint64_t indices, std::uint32_t palette) const {
        const __mmask64 cols = columns_in(x, 8, lo, hi);
        if (cols == 0) return;
        merge_row<Numbers>(
            *r, x, _mm512_castsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(indices))),
            sprite_may_show(*r, x, cols), palette, state, number);
    }
};

// mark_listed_window for AVX-512 hosts.
PPU_AVX512 void mark_listed_window_avx512(const SpriteLines& lines, std::int32_t row,
                                          const std::uint8_t* vram, std::uint8_t* mask) {
    const MaskRow r{mask, 0, kNativeColumns};
    for (int k = 0; k < lines.window_count[row]; ++k) {
        const int number = lines.window[row][k];
        const PaintSprite& p = lines.window_paint[number];
        const Sprite& s = lines.window_sprites[number];
        if (p.fast) {
            paint_fast_avx512<false>(r, p, row, vram, 0);
        } else if (s.affine) {
            if (s.c256) {
                paint_affine_avx512<true, false>(r, s, lines.one_d, vram, row, 0, 0);
            } else {
                paint_affine_avx512<false, false>(r, s, lines.one_d, vram, row, 0, 0);
            }
        } else {
            MaskSink sink{0, kNativeColumns, mask};
            walk_sprite(s, lines.one_d, vram, row, sink);
        }
    }
}

// paint_listed for AVX-512 hosts: every sprite painted in its turn.
template <bool Numbers>
PPU_AVX512 void paint_listed_avx512(RowContext& c, const SpriteLines& lines,
                                    const std::uint8_t* order, const std::uint8_t* counts,
                                    std::int32_t lo, std::int32_t hi) {
    const std::int32_t left = c.left;
    PaintRow r{c.ctrl.at0() + left,
               c.bg_drawn.at0() + left,
               c.obj_state.at0() + left,
               c.entries[kRowSprite].at0() + left,
               c.obj_front_number.at0() + left,
               c.obj_second_number.at0() + left,
               lo,
               hi,
               0};
    const std::uint32_t nearer = nearer_backgrounds(c);
    const std::uint8_t* const vram = c.vram;
    const std::int32_t row = c.row;
    int k = 0;
    for (std::int32_t priority = 3; priority >= 0; --priority) {
        const std::uint32_t layers = (nearer >> (4 * priority)) & 15u;
        r.layers = (layers & (layers - 1)) != 0 ? layers : 0;
        for (const int end = k + counts[priority]; k < end; ++k) {
            const std::uint32_t number = order[k];
            const PaintSprite& p = lines.paint[number];
            if (p.fast) {
                paint_fast_avx512<Numbers>(r, p, row, vram, number);
                continue;
            }
            const Sprite& s = lines.colour_sprites[number];
            const std::uint32_t state = p.look >> 16;
            if (s.affine) {
                if (s.c256) {
                    paint_affine_avx512<true, Numbers>(r, s, lines.one_d, vram, row, state, number);
                } else {
                    paint_affine_avx512<false, Numbers>(r, s, lines.one_d, vram, row, state,
                                                        number);
                }
            } else {
                RowSink<Numbers> sink{lo, hi, &r, state, number};
                walk_sprite(s, lines.one_d, vram, row, sink);
            }
        }
    }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Paints the sprites of a listed row (numbers in painting order, so many of
// each priority from 3 down): fast sprites' slots are gathered and painted
// in one run a priority, the others walked in their turn.
template <bool Numbers>
void paint_listed(RowContext& c, const SpriteLines& lines, const std::uint8_t* order,
                  const std::uint8_t* counts, std::int32_t lo, std::int32_t hi) {
    unsigned priorities = 0;
    for (int p = 0; p < 4; ++p) priorities |= (counts[p] != 0 ? 1u : 0u) << p;
    SpriteColumns columns;
    sprite_columns(c, lo, hi, priorities, columns);
    BufferSink<Numbers> sink = buffer_sink<Numbers>(c, lo, hi);
    // Without AVX2 the slots' decoding by kind costs more than a branch
    // on the kind of each sprite: those hosts walk every sprite in turn.
    const bool gather = ppu_wide_vectors();
    Job jobs[kMaxJobs];
    int count = 0;
    const auto flush = [&] {
        if (count != 0) paint_jobs_avx2(sink, c.vram, jobs, count);
        count = 0;
    };
    int k = 0;
    for (std::int32_t priority = 3; priority >= 0; --priority) {
        sink.shows = columns.of[priority] + c.left;
        for (const int end = k + counts[priority]; k < end; ++k) {
            const int number = order[k];
            const PaintSprite& p = lines.paint[number];
            if (p.fast && gather) {
                count = add_jobs(p, c.row, lo, hi, jobs, count);
                continue;
            }
            flush();
            sink.front = U16x8{} + static_cast<std::uint16_t>(p.look >> 16);
            sink.number = static_cast<std::uint64_t>(number) * kOnes;
            if (p.fast) {
                walk_fast_sprite(p, c.row, c.vram, sink);
            } else {
                walk_sprite(lines.colour_sprites[number], lines.one_d, c.vram, c.row, sink);
            }
        }
        // A run holds one priority's slots, so it needs one row of columns.
        flush();
    }
}

}  // namespace

template <bool Wide>
void draw_sprites(RowContext& c) {
    const bool one_d = (c.dispcnt & 0x40) != 0;
    // Sprites off this line can be dropped before anything could move them
    // onto it or a placement hook would expect to be asked about them.
    const bool x_hooks = Wide && (g_ws_obj_attr_x_provider || g_ws_obj_x_provider);
    Sprite placed[128];
    const Sprite* list[128];
    int count = 0;
    PriorityLists lists;
    const bool native_clip = Wide && g_ws_obj_native_clip != 0;
    const std::int32_t lo = native_clip ? 0 : -c.left;
    const std::int32_t hi = native_clip ? kNativeColumns : c.width - c.left;
    if (c.focus_valid || x_hooks) {
        for (int number = 127; number >= 0; --number) {
            Sprite& s = placed[count];
            if (!select_sprite(c.oam, number, c.dispcnt, Pass::kColour, s, nullptr)) continue;
            if constexpr (Wide) {
                std::int32_t x = s.attr1 & 0x1FF;
                if ((g_ws_obj_attr_x_provider &&
                     g_ws_obj_attr_x_provider(static_cast<std::uint32_t>(number), s.attr0, s.attr1,
                                              s.attr2, &x) != 0) ||
                    (g_ws_obj_x_provider &&
                     g_ws_obj_x_provider(static_cast<std::uint32_t>(s.attr1 & 0x1FF), &x) != 0)) {
                    // Far beyond both the widest view and any focus box (whose
                    // centre is 16-bit), so the clamp changes no picture; it
                    // only keeps the focus and column arithmetic from
                    // overflowing.
                    s.x = std::clamp(x, -(1 << 20), 1 << 20);
                }
            }
            if (c.focus_valid) {
                const std::int32_t bw = s.double_size ? 2 * s.w : s.w;
                const std::int32_t bh = s.double_size ? 2 * s.h : s.h;
                const ForeignFocusResult f = apply_foreign_obj_focus(
                    &s.x, &s.y, bw, bh, s.tile, !s.affine, static_cast<std::uint32_t>(number));
                if (f.status == kFocusHidden) continue;
                if (!s.affine && f.scale != 256) {
                    s.dw = scaled_extent(s.w, f.scale);
                    s.dh = scaled_extent(s.h, f.scale);
                }
            }
            list[count] = &s;
            ++count;
        }
    } else {
        // Nothing moves these, so the ones beside the row are left out here.
        const SpriteLines& lines =
            c.sprite_lines ? *c.sprite_lines : sprite_lines(c.oam, c.dispcnt);
        if (!c.keyed) {
            // Sprites beside a widened view are passed over by the walk.
            const bool native = lo == 0 && hi == kNativeColumns;
            const std::uint8_t* counts =
                native ? lines.native_count[c.row] : lines.all_count[c.row];
            if ((counts[0] | counts[1] | counts[2] | counts[3]) == 0) return;
            const std::uint8_t* order = native ? lines.native[c.row] : lines.all[c.row];
            begin_sprite_buffer(c);
            if (ppu_avx512_vectors()) {
                if (c.sprite_numbers) {
                    paint_listed_avx512<true>(c, lines, order, counts, lo, hi);
                } else {
                    paint_listed_avx512<false>(c, lines, order, counts, lo, hi);
                }
            } else if (c.sprite_numbers) {
                paint_listed<true>(c, lines, order, counts, lo, hi);
            } else {
                paint_listed<false>(c, lines, order, counts, lo, hi);
            }
            return;
        }
        each_listed(lines.colour[c.row], [&](int number) {
            const Sprite& s = lines.colour_sprites[number];
            const std::int32_t box_w = s.double_size ? 2 * s.w : s.w;
            list[count] = &s;
            count += s.x < hi && s.x + box_w > lo;
        });
    }
    if (count == 0) return;

    if (c.keyed) {
        const bool second = (c.bldcnt >> 12) & 1;
        for (int k = 0; k < count; ++k) {
            const Sprite& s = *list[k];
            KeyedSink sink{lo, hi, c, s.priority * 256 + s.number, s.semi, second};
            walk_sprite(s, one_d, c.vram, c.row, sink);
        }
        return;
    }
    // Bucketed without branches: the priorities of neighbouring sprites are
    // anything.
    for (int p = 0; p < 4; ++p) lists.count[p] = 0;
    for (int k = 0; k < count; ++k) {
        const int p = list[k]->priority;
        lists.sprites[p][lists.count[p]++] = list[k];
    }
    paint_row(c, lists, one_d, lo, hi);
}

void draw_margin_sprites(RowContext& c) {
    std::int32_t start = 0, count = 0;
    const WsMarginPixel* pixels = g_ws_obj_margin_provider(c.row, &start, &count);
    if (!pixels || count < 1 || count > kMaxColumns || start < -kMaxColumns ||
        start > kMaxColumns) {
        return;
    }
    const bool second = (c.bldcnt >> 12) & 1;
    const bool authored = g_ws_authored_margin_layers != 0;
    DirectSlot slot{};
    if (!c.keyed) {
        begin_sprite_buffer(c);
        slot = direct_slot(c, kSlotMarginSprites);
    }
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t x = start + j;
        if (c.native_row && x >= 0 && x < kNativeColumns) continue;
        const std::int32_t col = x + c.left;
        if (col < 0 || col >= c.width) continue;
        const WsMarginPixel& p = pixels[j];
        if ((p.color & 0x8000) || p.priority > 3) continue;
        if (!authored && !((c.ctrl[col] >> 4) & 1)) continue;
        const std::uint32_t order = p.order & 0x7Fu;
        const std::uint32_t key = p.priority * 256u + order;
        if (c.keyed) {
            c.insert(col, keyed(p.color, static_cast<std::int32_t>(key), false, second, true));
            continue;
        }
        // These come after the sprites, so an equal key stays behind them.
        std::uint16_t& state = c.obj_state[col];
        std::uint8_t& front_number = c.obj_front_number[col];
        std::uint8_t& second_number = c.obj_second_number[col];
        if (key < ((state >> 4) & 7u) * 256 + front_number) {
            state = push_sprite(sprite_state(p.priority, false), state);
            second_number = front_number;
            front_number = static_cast<std::uint8_t>(order);
            slot.colors[col] = p.color;
            c.entries[kRowSprite][col] =
                static_cast<std::uint16_t>(slot.entry0 + static_cast<std::uint32_t>(col));
        } else if (key < ((state >> 7) & 7u) * 256 + second_number) {
            state = static_cast<std::uint16_t>((state & ~(7u << 7)) | (p.priority << 7));
            second_number = static_cast<std::uint8_t>(order);
        }
    }
}

void mark_obj_window_row(RowContext& c) {
    const SpriteLines& lines = sprite_lines(c.oam, c.dispcnt);
    c.sprite_lines = &lines;
    mark_listed_window(lines, c.row, c.dispcnt, c.vram, c.obj_mask);
}

template void draw_sprites<false>(RowContext&);
template void draw_sprites<true>(RowContext&);

}  // namespace gba::ppu_detail

namespace gba {

void mark_obj_window_scanline(std::uint8_t* mask, std::uint32_t line, std::uint16_t dispcnt,
                              const std::uint8_t* vram, const std::uint8_t* oam) {
    using namespace ppu_detail;
    const auto row = static_cast<std::int32_t>(line);
    const bool one_d = (dispcnt & 0x40) != 0;
    if (line < static_cast<std::uint32_t>(kNativeRows)) {
        mark_listed_window(sprite_lines(oam, dispcnt), row, dispcnt, vram, mask);
        return;
    }
    MaskSink sink{0, kNativeColumns, mask};
    for (int number = 127; number >= 0; --number) {
        Sprite s;
        if (select_sprite(oam, number, dispcnt, Pass::kObjWindow, s, &row)) {
            walk_sprite(s, one_d, vram, row, sink);
        }
    }
}

}  // namespace gba
