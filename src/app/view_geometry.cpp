/*
 * Works out how wide and tall the emulated picture is and passes that size to the picture unit,
 * the window and the shared g_ws_ globals. set_up_view must run first: it fixes the starting width
 * and decides `resize_capable`, without which update_resize_view applies only the game's anchor
 * policy. After that, update_resize_view measures the window, asks choose_resize_view for a size
 * and changes state only when that size differs. `game_set_margins` is shared by both so that the
 * game's margin callback is not repeated on later resizes.
 */
#include "app/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/game_hooks.h"
#include "app/run_state.h"
#include "app/text_parse.h"
#include "common/env_switch.h"
#include "gba/ppu/widescreen_hooks.h"

namespace corvane {

namespace {

constexpr int64_t kNativeW = 240;
constexpr int64_t kNativeH = 160;
constexpr int64_t kWidestView = 576;
constexpr int64_t kTallestView = 864;

// The renderer and the tilemap sidecar read the view from these globals;
// they always follow the margins the picture unit accepted.
void publish_view_globals(const gba::GbaPpu& ppu, Args& a) {
    // With margins of 22 and 23, `g_ws_extra` is the wider one, 23, and the view width is 285.
    // That width also replaces the one in the arguments.
    g_ws_extra_left = ppu.margin_left;
    g_ws_extra_right = ppu.margin_right;
    g_ws_extra = std::max(ppu.margin_left, ppu.margin_right);
    g_ws_view_width = int32_t(kNativeW + ppu.margin_left + ppu.margin_right);
    a.view_width = g_ws_view_width;
}

// Values that are not above `floor` (NaN among them) read as `floor`.
double at_least(double v, double floor) { return v > floor ? v : floor; }

}  // namespace

ViewSize choose_resize_view(const ResizeViewRequest& r) {
    ViewSize v;
    const int64_t dw = r.drawable_width, dh = r.drawable_height;
    // A limit below 240 reads as 240, which keeps the range of the later clamps valid.
    const int64_t wmax = std::clamp<int64_t>(r.max_resize_width, kNativeW, kWidestView);
    if (r.native || dw <= 0 || dh <= 0) {
        // 240 x 160, no margins.
    } else if (r.density) {
        const double wmax_d = double(wmax);
        const double hmax_d = double(std::clamp<int64_t>(r.max_view_height, kNativeH, kTallestView));
        // Drawable pixels per view pixel: the wanted millimetres per view pixel, times the
        // screen's density, times the zoom. The floors keep the product above zero, so an unknown
        // density of 0 counts as 0.25.
        const double target =
            at_least(r.mm_per_pixel, 0.05) * at_least(r.px_per_mm, 0.25) * at_least(r.view_zoom, 0.25);
        // A larger scale means a smaller view, so taking the maximum keeps the view within its
        // limits. For a 1920 x 1080 drawable with limits 480 x 320 and a target of 1.2, the
        // candidates are 4, 3.375 and 1.2, and 4 wins.
        double s = std::max({double(dw) / wmax_d, double(dh) / hmax_d, target});
        // The native picture has the last word: the scale may not grow so far that fewer than 240
        // x 160 view pixels fit. In the example 4 stays below 8 and 6.75, and the view becomes 480
        // x 270.
        s = std::min({s, double(dw) / kNativeW, double(dh) / kNativeH});
        v.width = uint32_t(std::clamp(std::floor(double(dw) / s + 0.5), double(kNativeW), wmax_d));
        v.height = uint32_t(std::clamp(std::floor(double(dh) / s + 0.5), double(kNativeH), hmax_d));
    } else {
        // Keeps 160 lines and takes the width from the window's shape, rounded to nearest by
        // adding half the divisor. A 1920 x 1080 drawable gives 284.
        v.width = uint32_t(std::clamp<int64_t>((dw * kNativeH + dh / 2) / dh, kNativeW, wmax));
        // At the minimum width the window is no wider than 3:2, so the height grows instead. A
        // 1080 x 1920 drawable gives 240 x 427 if the height limit allows it.
        if (v.width == kNativeW) {
            const int64_t hmax = std::clamp<int64_t>(r.max_view_height, kNativeH, kTallestView);
            v.height = uint32_t(std::clamp<int64_t>((dh * kNativeW + dw / 2) / dw, kNativeH, hmax));
        }
    }
    // Halving rounds down and the far side takes the rest, so the margins always add up exactly: a
    // width of 285 gives 22 and 23.
    v.left = (v.width - kNativeW) / 2;
    v.right = v.width - kNativeW - v.left;
    v.top = (v.height - kNativeH) / 2;
    v.bottom = v.height - kNativeH - v.top;
    return v;
}

void set_up_view(RunState& run) {
    Args& a = run.args;
    const RunOptions& o = run.options;
    int64_t request = a.view_width;
    if (a.resize_view) {
        run.resize_capable = o.resize_view_capable && o.max_resize_width > 240 && a.window;
        if (!a.quiet)
            std::printf(
                "[corvane:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                o.resize_view_capable ? "yes" : "no", a.window ? "yes" : "no",
                unsigned(o.max_resize_width), run.resize_capable ? "yes" : "no");
        if (run.resize_capable) {
            // A fullscreen start asks for the native width; the environment may still replace it
            // below.
            request = a.fullscreen != 0 ? 240 : a.view_width;
        } else if (!a.quiet) {
            if (!o.resize_view_capable || o.max_resize_width <= 240)
                std::printf(
                    "[corvane:runtime] resize-driven view requested, but this game has not opted "
                    "in; rendering faithful/fixed view\n");
            else
                std::printf(
                    "[corvane:runtime] resize-driven view requires a host window; rendering the "
                    "configured fixed view\n");
        }
    }
    // Set only by a valid width, so a rejected CORVANE_VIEW_WIDTH still lets CORVANE_WIDESCREEN
    // decide.
    bool width_override = false;
    if (const char* v = env::value("CORVANE_VIEW_WIDTH")) {
        int32_t w = 0;
        if (parse_int(v, &w) && w >= 240) {
            request = w;
            width_override = true;
        } else if (!a.quiet) {
            std::printf("[corvane:runtime] ignoring invalid CORVANE_VIEW_WIDTH='%s' (expected >= 240)\n", v);
        }
    }
    if (!width_override) {
        if (const char* v = env::value("CORVANE_WIDESCREEN")) {
            int32_t n = 0;
            // The number counts extra columns on each side, so 24 asks for 288. The upper bound
            // keeps the result at 2147483646 or less, which still fits the int used in the
            // messages.
            if (parse_int(v, &n) && n >= 0 && n <= 1073741703) request = 240 + 2 * int64_t(n);
        }
    }
    const int64_t r = request < 240 ? 240 : request;
    int64_t m = o.max_view_width < 240 ? 240 : (o.max_view_width > 576 ? 576 : o.max_view_width);
    // With `ws_wip` the game's own limit is ignored and only the cap of 576 holds. Otherwise a
    // request of 300 under a limit of 284 yields 284, with 22 columns on each side.
    const int64_t w = run.ws_wip ? (r < 576 ? r : 576) : (r < m ? r : m);
    const uint32_t left = uint32_t(w / 2 - 120);
    const uint32_t right = uint32_t(w - 240 - left);
    if (!a.quiet) {
        if (!run.ws_wip && w == 240 && request != 240 && o.max_view_width <= 240)
            std::printf(
                "[corvane:runtime] extended view requested at %dx160, but this game has not opted "
                "in; rendering faithful 240x160\n",
                int(request));
        else if (w < request)
            std::printf(
                "[corvane:runtime] requested view %dx160 exceeds this game's validated maximum; "
                "clamping to %ux160\n",
                int(request), unsigned(w));
    }
    gba::GbaPpu& ppu = *run.ppu;
    ppu.set_view_margins(left, right, 0, 0);
    publish_view_globals(ppu, a);
    if (ppu.has_margins()) {
        g_ws_active = 1;
        if (o.view_margin_callback) {
            o.view_margin_callback(ppu.margin_left, ppu.margin_right);
            run.game_set_margins = true;
        }
        // The margins are tested again because the game's callback has run since the first test.
        if (!a.quiet && ppu.has_margins())
            std::printf(
                "[corvane:runtime] extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; "
                "%s\n",
                int(request), unsigned(ppu.view_width()), unsigned(ppu.view_height()),
                unsigned(ppu.margin_left), unsigned(ppu.margin_right),
                "set --view-width 240 for the faithful view");
    } else {
        g_ws_active = 0;
    }
}

bool update_resize_view(RunState& run) {
    const RunOptions& o = run.options;
    ViewPolicy policy;
    // The policy is applied before the capability test, so the anchor also takes effect for a
    // fixed view.
    if (o.view_policy_callback) o.view_policy_callback(&policy);
    run.window.set_presentation_anchor_top(policy.anchor_top);
    if (!run.resize_capable) return false;

    ResizeViewRequest request;
    if (!run.window.drawable_size(&request.drawable_width, &request.drawable_height)) return false;
    request.px_per_mm = run.window.px_per_mm();
    request.native = policy.native;
    request.density = run.args.view_density || o.view_density_default == 1;
    request.max_resize_width = o.max_resize_width;
    request.max_view_height = o.max_view_height;
    request.mm_per_pixel = o.mm_per_pixel;
    request.view_zoom = run.args.view_zoom;
    const ViewSize v = choose_resize_view(request);

    gba::GbaPpu& ppu = *run.ppu;
    // This makes a call at every present cheap while the window keeps its shape.
    if (ppu.view_width() == v.width && ppu.view_height() == v.height) return false;
    // The window goes first: if it refuses the new surface, the picture unit still has the old
    // size and the two agree.
    if (!run.window.set_surface_size(int32_t(v.width), int32_t(v.height))) return false;
    ppu.set_view_margins(v.left, v.right, v.top, v.bottom);
    // Read back from the picture unit, so the window gets the margins that were accepted, not
    // those asked for.
    run.window.set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
    // The touch presentation needs no update here: the window publishes its
    // own, for the new size, with the present that follows.
    publish_view_globals(ppu, run.args);
    if (ppu.has_margins()) {
        g_ws_active = 1;
        if (o.view_margin_callback && !run.game_set_margins) {
            o.view_margin_callback(ppu.margin_left, ppu.margin_right);
            run.game_set_margins = true;
        }
    } else {
        g_ws_active = 0;
    }
    call_frame_start(run);
    // Sized after the margins change, since the byte count follows the new view. The old pixels
    // would not line up with it and are replaced by zeros.
    run.frame_buffer.assign(ppu.view_bytes(), 0);
    if (!run.args.quiet)
        std::fprintf(stderr,
                     "[corvane:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n",
                     request.drawable_width, request.drawable_height, unsigned(ppu.view_width()),
                     unsigned(ppu.view_height()), unsigned(ppu.margin_left), unsigned(ppu.margin_right));
    return true;
}

}  // namespace corvane
