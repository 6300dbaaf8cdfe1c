// Window controls of a row: which layers each column allows and whether it
// allows colour effects, for native and margin columns alike.
#include <emmintrin.h>

#include <cstring>

#include "gba/ppu/row_context.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

std::uint8_t window_control_at(const RowContext& c, std::int32_t x, std::int32_t y) {
    if (!c.windows) return kAllowAll;
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    if ((c.dispcnt & 0x2000) && window_covers_row(y, rd16(c.io + 0x44)) &&
        window_covers_column(x, rd16(c.io + 0x40))) {
        return winin & kAllowAll;
    }
    if ((c.dispcnt & 0x4000) && window_covers_row(y, rd16(c.io + 0x46)) &&
        window_covers_column(x, rd16(c.io + 0x42))) {
        return (winin >> 8) & kAllowAll;
    }
    if (y == c.row) {
        if (c.obj_window && x >= 0 && x < kNativeColumns && c.obj_mask[x]) {
            return (winout >> 8) & kAllowAll;
        }
        return winout & kAllowAll;
    }
    return (c.dispcnt & 0x8000) ? 0 : (winout & kAllowAll);
}

namespace {

// Later windows are painted over earlier ones: outside, OBJ window, WIN1,
// WIN0, so the first match of the window order wins.
void paint_window(std::uint8_t* native, std::uint16_t winh, std::uint8_t control) {
    const WindowSpan s = window_columns(winh);
    if (s.right > s.left) {
        std::memset(native + s.left, control, static_cast<std::size_t>(s.right - s.left));
    }
}

void native_controls(RowContext& c, std::uint8_t* native) {
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    const std::uint8_t outside = winout & kAllowAll;
    if (c.obj_window) {
        // Sixteen columns at a time: mask bytes are 0 or 1.
        const __m128i objwin = _mm_set1_epi8(static_cast<char>((winout >> 8) & kAllowAll));
        const __m128i out = _mm_set1_epi8(static_cast<char>(outside));
        static_assert(kNativeColumns % 16 == 0);
        for (int x = 0; x < kNativeColumns; x += 16) {
            const __m128i clear =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.obj_mask + x)),
                               _mm_setzero_si128());
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(native + x),
                _mm_or_si128(_mm_and_si128(clear, out), _mm_andnot_si128(clear, objwin)));
        }
    } else {
        std::memset(native, outside, kNativeColumns);
    }
    if ((c.dispcnt & 0x4000) && window_covers_row(c.row, rd16(c.io + 0x46))) {
        paint_window(native, rd16(c.io + 0x42), (winin >> 8) & kAllowAll);
    }
    if ((c.dispcnt & 0x2000) && window_covers_row(c.row, rd16(c.io + 0x44))) {
        paint_window(native, rd16(c.io + 0x40), winin & kAllowAll);
    }
}

}  // namespace

void setup_windows(RowContext& c) {
    c.windows = (c.dispcnt & 0xE000) != 0;
    c.black_margin = false;
    // The row and the slack on both sides.
    const auto span = static_cast<std::size_t>(c.width + 2 * kSlack);
    if (!c.windows) {
        std::memset(c.ctrl.data, kAllowAll, span);
        std::memset(c.effects.data, 0xFF, span);
        return;
    }
    // Slack columns allow nothing; they are never shown.
    std::memset(c.ctrl.data, 0, kSlack);
    std::memset(c.ctrl.at0() + c.width, 0, kSlack);
    std::uint8_t* native = c.ctrl.at0() + c.left;
    native_controls(c, native);
    if (c.wide) {
        std::uint8_t margin = rd16(c.io + 0x4A) & kAllowAll;
        if (g_ws_tilemap_provider && g_ws_authored_margin_layers == 0) {
            margin = native[0];
            for (int x = 1; x < kNativeColumns; ++x) {
                if (native[x] != margin) {
                    margin = 0;
                    c.black_margin = true;
                    break;
                }
            }
        }
        std::memset(c.ctrl.at0(), margin, static_cast<std::size_t>(c.left));
        std::memset(native + kNativeColumns, margin,
                    static_cast<std::size_t>(c.width - c.left - kNativeColumns));
    }
    // Whole vectors: the last may run past the span, never past the row
    // buffers (the widest span is their whole size, a multiple of 16).
    static_assert(kSpan % 16 == 0);
    const __m128i effects_bit = _mm_set1_epi8(0x20);
    for (std::size_t i = 0; i < span; i += 16) {
        const __m128i ctrl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.ctrl.data + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.effects.data + i),
                         _mm_cmpeq_epi8(_mm_and_si128(ctrl, effects_bit), effects_bit));
    }
}

}  // namespace gba::ppu_detail
