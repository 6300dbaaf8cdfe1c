// Reference renderer: line set-up of both scanline renderers (row selection,
// forced blank, the backdrop and the order of the layer passes).
#include "ppu_reference/reference_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/ppu/foreign_presentation.h"
#include "gba/ppu/widescreen_hooks.h"
#include "ppu_reference/reference_row_context.h"

namespace ppu_reference {

using namespace detail;

namespace {

// Prepares everything the layer passes rely on before either scanline renderer draws. The OBJ
// window mask is marked first and the window set-up follows, because the backdrop loop already
// reads c.ctrl. That loop seeds both layer buffers, after which draw_layers inserts pixels by key
// and compose_row turns the two survivors per column into output. The context starts
// uninitialised, so a field set only under a condition, such as obj_mask or kept, may be read only
// when its flag is true.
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
    c.native_row = row >= 0 && row < kNativeRows;
    c.bldcnt = rd16(io + 0x50);
    // Margin rows get no mask, since the mask is marked for a native line and covers native
    // columns only.
    c.obj_window = c.native_row && (dispcnt & 0x8000);
    if (c.obj_window) {
        std::memset(c.obj_mask, 0, sizeof c.obj_mask);
        mark_obj_window_scanline(c.obj_mask, static_cast<std::uint32_t>(row), dispcnt, vram, oam);
    }
    setup_windows(c, wide);

    const LayerPixel empty = empty_pixel();
    const std::uint16_t backdrop = rd16(palette);
    const bool first_bld = (c.bldcnt >> 5) & 1;
    const bool second = (c.bldcnt >> 13) & 1;
    const LayerPixel with_effects =
        make_pixel(backdrop, kBackdropKey, kLayerBackdrop, first_bld, second);
    const LayerPixel without_effects =
        make_pixel(backdrop, kBackdropKey, kLayerBackdrop, false, second);
    // Bit 5 of the window control gates the first-target flag alone; being a second target does
    // not depend on the window. A sprite with key 261 beats the backdrop's 0x70000000, takes top
    // and pushes the backdrop into under, whose empty key loses to every real pixel.
    for (std::int32_t i = 0; i < width; ++i) {
        c.top[i] = ((c.ctrl[i] >> 5) & 1) ? with_effects : without_effects;
        c.under[i] = empty;
    }

    c.focus_valid = valid_foreign_obj_focus(g_foreign_obj_focus);
    // Kept tiles matter only under a replacement background.
    c.keep_tiles = !wide && c.focus_valid && g_foreign_obj_focus->has_rects == 1 &&
                   g_foreign_background != nullptr;
    c.any_kept = false;
    if (c.keep_tiles) {
        for (int x = 0; x < kNativeColumns; ++x) c.kept[x] = empty;
    }
}

template <bool Wide>
void draw_layers(RowContext& c) {
    const std::uint16_t dispcnt = c.dispcnt;
    const auto enabled = [dispcnt](int n) { return (dispcnt >> (8 + n)) & 1; };
    switch (dispcnt & 7u) {
        case 0:
            // Insertion sorts by key, so drawing order decides only between equal keys, where the
            // earlier arrival stays in front.
            for (int n = 3; n >= 0; --n) {
                if (enabled(n)) draw_text_bg<Wide>(c, n);
            }
            break;
        case 1:
            // Affine and bitmap layers exist on native rows only; in a margin row mode 1 still
            // draws its two text layers.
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
            if (c.native_row && enabled(2)) draw_bitmap_bg<Wide>(c);
            break;
        // Modes 6 and 7 have no background, yet foreign layers and sprites are still drawn over
        // the backdrop.
        default:
            break;
    }
    if (g_foreign_background || g_foreign_screen_overlay) draw_foreign_layers<Wide>(c);
    if (c.native_row && (dispcnt & 0x1000)) draw_sprites<Wide>(c);
}

}  // namespace

void render_scanline_internal(std::uint8_t* frame, std::uint32_t line, std::uint16_t dispcnt,
                              const std::uint8_t* io, const std::uint8_t* vram,
                              const std::uint8_t* oam, const std::uint8_t* palette) {
    if (line >= static_cast<std::uint32_t>(kNativeRows)) return;
    std::uint8_t* out = frame + std::size_t{line} * kNativeColumns * 3;
    // Forced blank gives a white line whatever the layers hold, so no row state is built.
    if (dispcnt & 0x80) {
        std::memset(out, 0xFF, kNativeColumns * 3);
        return;
    }
    RowContext c;
    begin_row(c, dispcnt, io, vram, oam, palette, static_cast<std::int32_t>(line), kNativeColumns,
              0, false);
    draw_layers<false>(c);
    compose_row(c, out, false);
}

void render_scanline_wide(std::uint8_t* frame, std::int32_t row, std::uint16_t dispcnt,
                          const std::uint8_t* io, const std::uint8_t* vram, const std::uint8_t* oam,
                          const std::uint8_t* palette, std::uint32_t view_width, std::uint32_t left,
                          std::uint32_t top) {
    // The row buffers hold kMaxColumns columns, and a row above -top would address memory before
    // the frame.
    if (view_width > static_cast<std::uint32_t>(kMaxColumns) ||
        left + kNativeColumns > view_width || row < -static_cast<std::int32_t>(top)) {
        std::fprintf(stderr,
                     "render_scanline_wide: row %d outside a %u-wide view (left %u, top %u)\n", row,
                     view_width, left, top);
        std::abort();
    }
    const std::size_t stride = std::size_t{view_width} * 3;
    // The sum is made in signed 64 bits so that negative rows work: with top 16, row -16 is frame
    // row 0 and row 0 is frame row 16.
    std::uint8_t* out =
        frame + static_cast<std::size_t>(static_cast<std::int64_t>(top) + row) * stride;
    const bool native_row = row >= 0 && row < kNativeRows;
    // Tested ahead of forced blank, so margin rows without authored content stay black even while
    // the native lines are white.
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
    draw_layers<true>(c);
    // Margin sprites share the key range of OAM sprites and come later, so at equal keys the OAM
    // sprite wins. The provider is called there without another null test.
    if ((dispcnt & 0x1000) && g_ws_pillarbox == 0 && g_ws_obj_margin_provider) {
        draw_margin_sprites(c);
    }
    compose_row(c, out, true);
}

}  // namespace ppu_reference
