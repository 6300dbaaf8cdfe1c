// Layer resolution: from the background and sprite line buffers, the
// frontmost layer of every column, the one just behind it, and the colour
// effect the pair gets. Plain rows get a table that composition looks their
// columns up in (see resolve.h); keyed rows resolve into layer pairs here.
#include "gba/ppu/resolve.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

#include "gba/ppu/row_context.h"

namespace gba::ppu_detail {

constinit const Columns<std::uint16_t> kNoSpriteStates = [] {
    Columns<std::uint16_t> states{};
    std::fill(std::begin(states.data), std::end(states.data), kNoSprites);
    return states;
}();

namespace {

// What the backgrounds of a row leave at a column, by which of them are
// drawn there: the frontmost two sources (the backdrop behind all of them,
// nothing behind that) and their priorities.
struct FrontPair {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t first_priority;   // backdrop 4: every sprite is in front
    std::uint8_t second_priority;  // nothing 6: behind every sprite
};

void front_pairs(std::uint8_t bg_layers, const std::uint8_t priority_of[8], FrontPair out[16]) {
    int order[4], count = 0;
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < 4; ++n) {
            if (((bg_layers >> n) & 1) && priority_of[n] == p) order[count++] = n;
        }
    }
    for (unsigned drawn = 0; drawn < 16; ++drawn) {
        std::uint8_t front[2] = {kSrcBackdrop, kSrcEmpty};
        int found = 0;
        for (int k = 0; k < count && found < 2; ++k) {
            if ((drawn >> order[k]) & 1) front[found++] = static_cast<std::uint8_t>(order[k]);
        }
        if (found == 1) front[1] = kSrcBackdrop;
        out[drawn] = {front[0], front[1], priority_of[front[0]], priority_of[front[1]]};
    }
}

void background_priorities(const RowContext& c, std::uint8_t priority_of[8]) {
    for (int n = 0; n < 4; ++n) priority_of[n] = rd16(c.io + 0x08 + 2 * n) & 3;
    priority_of[kSrcSprite] = priority_of[kSrcSecondSprite] = 0;
    priority_of[kSrcBackdrop] = 4;
    priority_of[kSrcEmpty] = 6;
}

constexpr std::uint32_t kRowBytes = sizeof(Columns<std::uint16_t>);

std::uint32_t row_of(std::uint32_t src) {
    return src < 4 ? src : (src == kSrcSprite ? kRowSprite : kRowZero);
}

// The backgrounds of the row front to back, with their flags for resolution
// by comparisons.
void word_setup(const RowContext& c, const BlendParams& params, WordSetup& w) {
    const std::uint16_t bldcnt = c.bldcnt;
    const std::uint32_t first = first_targets(bldcnt), second = second_targets(bldcnt);
    const auto target_flags = [&](std::uint32_t src) {
        return static_cast<std::uint16_t>((((first >> src) & 1) ? kWordFirst : 0) |
                                          (((second >> src) & 1) ? kWordSecond : 0));
    };
    // No drawn byte has bit 8: a missing background is never drawn.
    for (int k = 0; k < 4; ++k) {
        w.row[k] = kRowZero;
        w.bit[k] = 0x100;
        w.flags[k] = 0;
    }
    // Bit 4 x priority + n for every background n drawn: set bits from the
    // lowest are the backgrounds front to back.
    std::uint32_t keys = 0;
    for (std::uint32_t n = 0; n < 4; ++n) {
        keys |= ((c.bg_layers >> n) & 1u) << ((rd16(c.io + 0x08 + 2 * n) & 3u) * 4 + n);
    }
    for (int k = 0; keys != 0 && k < 4; ++k, keys &= keys - 1) {
        const auto key = static_cast<std::uint32_t>(std::countr_zero(keys));
        const std::uint32_t n = key & 3, priority = key >> 2;
        w.row[k] = static_cast<std::uint8_t>(n);
        w.bit[k] = static_cast<std::uint16_t>(1u << n);
        w.flags[k] = static_cast<std::uint16_t>(target_flags(n) | (priority << kWordPriorityShift));
    }
    w.backdrop =
        static_cast<std::uint16_t>(target_flags(kSrcBackdrop) | (3u << kWordPriorityShift));
    w.sprite_flags = static_cast<std::uint16_t>(((second >> kSrcSprite) & 1) ? kWordSecond : 0);
    w.alpha_mode = params.alpha_mode ? 0x8000 : 0;
    w.brightness = params.brightness_on ? kEffectBrightness : kEffectNone;
}

void build_table(const RowContext& c, const BlendParams& params, ResolveTable& table) {
    std::uint8_t priority_of[8];
    background_priorities(c, priority_of);
    FrontPair pairs[16];
    front_pairs(c.bg_layers, priority_of, pairs);
    const std::uint16_t bldcnt = c.bldcnt;
    const std::uint32_t first_bits = first_targets(bldcnt);
    const std::uint32_t second_bits = second_targets(bldcnt);
    std::uint32_t used = 0;
    for (std::uint32_t index = 0; index < 2048; ++index) {
        const FrontPair f = pairs[index & 15];
        const std::uint32_t p1 = (index >> 4) & 7, p2 = (index >> 7) & 7;
        const bool semi = (index >> 10) & 1;
        std::uint32_t t = f.first, u = f.second;
        if (p1 <= f.first_priority) {
            t = kSrcSprite;
            u = p2 <= f.first_priority ? kSrcSecondSprite : f.first;
        } else if (p1 <= f.second_priority) {
            u = kSrcSprite;
        }
        const bool t_first = t == kSrcSprite ? semi : ((first_bits >> t) & 1) != 0;
        const std::uint32_t code = column_effect(t_first, t == kSrcSprite, (second_bits >> u) & 1,
                                                 u == kSrcSprite || u == kSrcSecondSprite,
                                                 params.alpha_mode, params.brightness_on);
        used |= code;
        table.rows[index] = {static_cast<std::uint16_t>(row_of(t) * kRowBytes),
                             static_cast<std::uint16_t>(row_of(u) * kRowBytes)};
        table.effect[index] = static_cast<std::uint16_t>(code | (1u << (8 + t)));
    }
    table.effects_used = static_cast<std::uint8_t>(used);
    word_setup(c, params, table.words);
}

// The few last tables; a row's table changes only with the backgrounds'
// priorities and enables, BLDCNT, and whether brightness is on.
struct ResolveTables {
    ResolveTable table[4];
    int next = 0;
};

// On the heap for the same reason as the sprite lists: static thread-local
// storage would be taken from every thread's stack.
ResolveTables& thread_tables() {
    thread_local std::unique_ptr<ResolveTables> tables;
    if (!tables) tables = std::make_unique<ResolveTables>();
    return *tables;
}

const ResolveTable& resolve_table(const RowContext& c, const BlendParams& params) {
    // The four priorities (bits 0..1 of each BGnCNT) gathered into one byte
    // by one multiply: each lands two bits above the last at bit 48, and no
    // other product of the fields reaches those bits or carries into them.
    const std::uint64_t cnt = load64(c.io + 0x08) & 0x0003000300030003ull;
    const auto priorities = static_cast<std::uint32_t>(
        ((cnt * ((1ull << 48) | (1ull << 34) | (1ull << 20) | (1ull << 6))) >> 48) & 0xFF);
    const std::uint32_t signature =
        c.bg_layers | (static_cast<std::uint32_t>(params.brightness_on) << 4) |
        (static_cast<std::uint32_t>(c.bldcnt & 0x3FFF) << 5) | (priorities << 19);
    ResolveTables& tables = thread_tables();
    for (const ResolveTable& t : tables.table) {
        if (t.valid && t.signature == signature) return t;
    }
    ResolveTable& t = tables.table[tables.next];
    tables.next = (tables.next + 1) % 4;
    build_table(c, params, t);
    t.signature = signature;
    t.valid = true;
    return t;
}

KeyedPixel source_pixel(const RowContext& c, std::uint8_t src, std::int32_t i) {
    if (src == kSrcEmpty) return kEmptyPixel;
    const std::uint16_t bldcnt = c.bldcnt;
    if (src == kSrcBackdrop) {
        return keyed(c.colour(0), kBackdropKey, ((bldcnt >> 5) & 1) && (c.ctrl[i] & 0x20),
                     (bldcnt >> 13) & 1, false);
    }
    const int n = src;
    return keyed(c.colour(c.entries[n][i]), bg_key(rd16(c.io + 0x08 + 2 * n), n),
                 ((bldcnt >> n) & 1) && ((c.effects[i] >> n) & 1), (bldcnt >> (8 + n)) & 1, false);
}

}  // namespace

void resolve_layers(RowContext& c) {
    // The zero row: the backdrop's entry, read by every column showing it.
    std::memset(c.entries[kRowZero].at0(), 0, static_cast<std::size_t>(c.width) * 2);
    const ResolveTable& table = resolve_table(c, blend_params(c.io));
    c.resolve_table = &table;
    c.effects_used = table.effects_used;
}

void resolve_backgrounds_keyed(RowContext& c) {
    std::uint8_t priority_of[8];
    background_priorities(c, priority_of);
    FrontPair pairs[16];
    front_pairs(c.bg_layers, priority_of, pairs);
    for (std::int32_t i = 0; i < c.width; ++i) {
        const FrontPair f = pairs[c.bg_drawn[i] & 15];
        c.top[i] = source_pixel(c, f.first, i);
        c.under[i] = source_pixel(c, f.second, i);
    }
}

void finish_keyed(RowContext& c) {
    const BlendParams params = blend_params(c.io);
    std::uint32_t used = 0;
    for (std::int32_t i = 0; i < c.width; ++i) {
        const KeyedPixel& t = c.top[i];
        const KeyedPixel& u = c.under[i];
        c.top_color[i] = t.color;
        c.under_color[i] = u.color;
        c.effect[i] =
            column_effect((t.flags & kFirstTarget) != 0, (t.flags & kIsSprite) != 0,
                          (u.flags & (kPresent | kSecondTarget)) == (kPresent | kSecondTarget),
                          (u.flags & kIsSprite) != 0, params.alpha_mode, params.brightness_on);
        used |= c.effect[i];
    }
    c.effects_used = static_cast<std::uint8_t>(used);
}

}  // namespace gba::ppu_detail
