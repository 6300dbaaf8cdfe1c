// Line set-up of both scanline renderers: row selection, forced blank, and
// the order of the stages (windows, backgrounds, foreign layers, sprites,
// resolution, composition).
#include "gba/ppu/scanline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/row_context.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba {

namespace ppu_detail {

DirectSlot direct_slot(RowContext& c, int slot) {
    if (!c.lut_copied) {
        // Sixteen bytes a move: what the compiler makes of memcpy here (rep
        // movsq into a table that is only 2-byte aligned) starts slowly on
        // our hosts, and this runs on every row that has a slot.
        const auto copy = [](std::uint16_t* to, const std::uint8_t* from, std::size_t bytes) {
#pragma GCC unroll 8
            for (std::size_t k = 0; k < bytes; k += sizeof(U8x16)) {
                U8x16 v;
                std::memcpy(&v, from + k, sizeof v);
                std::memcpy(reinterpret_cast<std::uint8_t*>(to) + k, &v, sizeof v);
            }
        };
        const std::uint32_t mode = c.dispcnt & 7u;
        if (mode == 3 || mode == 5) {
            // No layer of a direct-colour bitmap mode shows a background
            // palette entry but the backdrop, entry 0, and only sprites
            // show the sprite half; what no layer shows is left out because
            // this copy is made on every row.
            c.table.palette[0] = rd16(c.palette);
            if (c.dispcnt & 0x1000) copy(c.table.palette + 256, c.palette + 512, 512);
        } else {
            copy(c.table.palette, c.palette, sizeof c.table.palette);
        }
        c.lut = reinterpret_cast<const std::uint8_t*>(&c.table);
        c.lut_copied = true;
    }
    const auto offset = static_cast<std::uint32_t>(kSlack + slot * kSpan);
    return {c.table.direct[slot] + kSlack, 512 + offset};
}

}  // namespace ppu_detail

using namespace ppu_detail;

namespace {

void begin_row(RowContext& c, std::uint16_t dispcnt, const std::uint8_t* io,
               const std::uint8_t* vram, const std::uint8_t* oam, const std::uint8_t* palette,
               std::int32_t row, std::int32_t width, std::int32_t left, bool wide) {
    c.io = io;
    c.vram = vram;
    c.oam = oam;
    c.palette = palette;
    c.dispcnt = dispcnt;
    c.row = row;
    c.width = width;
    c.left = left;
    c.wide = wide;
    c.native_row = row >= 0 && row < kNativeRows;
    c.lut = palette;
    c.lut_copied = false;
    c.bldcnt = rd16(io + 0x50);
    c.obj_window = c.native_row && (dispcnt & 0x8000);
    c.sprite_lines = nullptr;
    if (c.obj_window) {
        fill_bytes(c.obj_mask, 0, kNativeColumns);
        mark_obj_window_row(c);
    }

    c.bg_layers = 0;
    fill_bytes(c.bg_drawn.data, 0, width + 2 * kSlack);
    c.any_sprite = false;
    // Margin sprite pixels break ties with sprites by sprite number.
    c.sprite_numbers = wide && g_ws_obj_margin_provider && g_ws_pillarbox == 0;
    c.moved_effects = false;
    c.focus_valid = valid_foreign_obj_focus(g_foreign_obj_focus);
    c.keyed = foreign_layers_on_row(c);
    // Kept tiles matter only under a replacement background.
    c.keep_tiles = !wide && c.focus_valid && g_foreign_obj_focus->has_rects == 1 &&
                   g_foreign_background != nullptr;
    c.any_kept = false;
    // Last: the OBJ window mask's stores have had time to land by the time
    // the windows read the mask back sixteen bytes at a time.
    setup_windows(c);
}

template <bool Wide>
void draw_row(RowContext& c) {
    const std::uint16_t dispcnt = c.dispcnt;
    const auto enabled = [dispcnt](int n) { return (dispcnt >> (8 + n)) & 1; };
    switch (dispcnt & 7u) {
        case 0:
            // Margin hooks expect to be asked in layer order, and kept tiles
            // need every layer drawn in full.
            if (c.keyed || (Wide && (g_ws_bg_xy_provider || g_ws_bg_x_provider ||
                                     g_ws_tilemap_provider || g_ws_authored_margin_layers != 0))) {
                for (int n = 3; n >= 0; --n) {
                    if (enabled(n)) draw_text_bg<Wide>(c, n);
                }
            } else {
                draw_text_bgs_front_to_back(c);
            }
            break;
        case 1:
            if (c.native_row && enabled(2)) draw_affine_bg<Wide>(c, 2);
            if (enabled(1)) draw_text_bg<Wide>(c, 1);
            if (enabled(0)) draw_text_bg<Wide>(c, 0);
            break;
        case 2:
            if (c.native_row && enabled(3)) draw_affine_bg<Wide>(c, 3);
            if (c.native_row && enabled(2)) draw_affine_bg<Wide>(c, 2);
            break;
        case 3:
        case 4:
        case 5:
            if (c.native_row && enabled(2)) draw_bitmap_bg(c);
            break;
        default:
            break;
    }
    if (c.keyed) {
        resolve_backgrounds_keyed(c);
        if (c.keep_tiles) record_kept_tiles(c);
        draw_foreign_layers<Wide>(c);
    }
    if (c.native_row && (dispcnt & 0x1000)) draw_sprites<Wide>(c);
    if (Wide && (dispcnt & 0x1000) && g_ws_pillarbox == 0 && g_ws_obj_margin_provider) {
        draw_margin_sprites(c);
    }
    if (c.keyed) {
        finish_keyed(c);
    } else {
        resolve_layers(c);
    }
}

}  // namespace

void render_scanline_internal(std::uint8_t* frame, std::uint32_t line, std::uint16_t dispcnt,
                              const std::uint8_t* io, const std::uint8_t* vram,
                              const std::uint8_t* oam, const std::uint8_t* palette) {
    if (line >= static_cast<std::uint32_t>(kNativeRows)) return;
    std::uint8_t* out = frame + std::size_t{line} * kNativeColumns * 3;
    if (dispcnt & 0x80) {
        std::memset(out, 0xFF, kNativeColumns * 3);
        return;
    }
    RowContext c;
    begin_row(c, dispcnt, io, vram, oam, palette, static_cast<std::int32_t>(line), kNativeColumns,
              0, false);
    draw_row<false>(c);
    compose_row(c, out);
}

void render_scanline_wide(std::uint8_t* frame, std::int32_t row, std::uint16_t dispcnt,
                          const std::uint8_t* io, const std::uint8_t* vram, const std::uint8_t* oam,
                          const std::uint8_t* palette, std::uint32_t view_width, std::uint32_t left,
                          std::uint32_t top) {
    if (view_width > static_cast<std::uint32_t>(kMaxColumns) ||
        left + kNativeColumns > view_width || row < -static_cast<std::int32_t>(top)) {
        std::fprintf(stderr,
                     "render_scanline_wide: row %d outside a %u-wide view (left %u, top %u)\n", row,
                     view_width, left, top);
        std::abort();
    }
    const std::size_t stride = std::size_t{view_width} * 3;
    std::uint8_t* out =
        frame + static_cast<std::size_t>(static_cast<std::int64_t>(top) + row) * stride;
    const bool native_row = row >= 0 && row < kNativeRows;
    if (!native_row &&
        !(g_ws_authored_margin_layers != 0 && g_ws_tilemap_provider && g_ws_pillarbox == 0)) {
        std::memset(out, 0, stride);
        return;
    }
    if (dispcnt & 0x80) {
        std::memset(out, 0xFF, stride);
        return;
    }
    RowContext c;
    begin_row(c, dispcnt, io, vram, oam, palette, row, static_cast<std::int32_t>(view_width),
              static_cast<std::int32_t>(left), true);
    draw_row<true>(c);
    compose_row(c, out);
}

}  // namespace gba
