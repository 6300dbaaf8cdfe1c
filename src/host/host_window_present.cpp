// HostWindow::present: colour, upload, fit, scale, overlay pass, present.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/sdl_overlay.h"
#include "host/touch_hub.h"

namespace corvane {

using host_detail::Backend;

namespace {

// Without the flag a failing sharp scaler would log on every frame. sharp_copy clears it once a
// target has been created, so a later failure is reported again.
void report_sharp_fallback(Backend& b, const char* format, int a, int c, int d, int e) {
    if (b.sharp_fallback_reported) return;
    b.sharp_fallback_reported = true;
    std::fprintf(stderr, format, a, c, d, e);
    std::fflush(stderr);
}

// Scales the frame by a whole factor k into an intermediate target with
// nearest filtering, then stretches that linearly to the layout: crisp pixels
// without uneven pixel widths.
bool sharp_copy(Backend& b, const SDL_Rect& dst, int k) {
    // A 240x160 view with k = 3 needs a 720x480 target. It is kept between frames and rebuilt only
    // when this size changes.
    const int tw = b.view_w * k, th = b.view_h * k;
    if (!b.sharp_target || b.sharp_w != tw || b.sharp_h != th) {
        SDL_RendererInfo info{};
        // A maximum of 0 means that the renderer states no limit. When the target would be too
        // large, the old one is released too, and false sends copy_picture to its direct copy.
        if (SDL_GetRendererInfo(b.renderer, &info) == 0 &&
            ((info.max_texture_width > 0 && info.max_texture_width < tw) ||
             (info.max_texture_height > 0 && info.max_texture_height < th))) {
            report_sharp_fallback(b,
                                  "host_window: sharp scaler target %dx%d exceeds renderer limit "
                                  "%dx%d; using nearest fallback\n",
                                  tw, th, info.max_texture_width, info.max_texture_height);
            if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
            b.sharp_target = nullptr;
            b.sharp_w = b.sharp_h = 0;
            return false;
        }
        if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
        // The stored size is reset before the creation is tried, so a failure leaves no target and
        // a size of 0, and the next frame tries again.
        b.sharp_w = b.sharp_h = 0;
        b.sharp_target =
            SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, tw, th);
        if (!b.sharp_target) {
            if (!b.sharp_fallback_reported) {
                b.sharp_fallback_reported = true;
                std::fprintf(stderr,
                             "host_window: sharp scaler target creation failed: %s; using nearest "
                             "fallback\n",
                             SDL_GetError());
                std::fflush(stderr);
            }
            return false;
        }
        b.sharp_fallback_reported = false;
        b.sharp_w = tw;
        b.sharp_h = th;
        // The target is copied without blending, so its alpha has no effect. Linear scaling
        // applies to the second copy, which only has to stretch by the remaining fraction.
        SDL_SetTextureBlendMode(b.sharp_target, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(b.sharp_target, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(b.renderer, b.sharp_target) != 0) return false;
    const bool drawn = SDL_RenderCopy(b.renderer, b.texture, nullptr, nullptr) == 0;
    // The window is made the render target again even if the first copy failed. That is why
    // `drawn` is stored and not tested at once.
    if (SDL_SetRenderTarget(b.renderer, nullptr) != 0 || !drawn) return false;
    return SDL_RenderCopy(b.renderer, b.sharp_target, nullptr, &dst) == 0;
}

// Native fit fills the whole output and ignores the layout rectangle. In the other fits an empty
// rectangle draws nothing and the clear colour stays.
void copy_picture(Backend& b) {
    if (b.fit() == ViewFit::Native) {
        SDL_RenderCopy(b.renderer, b.texture, nullptr, nullptr);
        return;
    }
    const PresentLayout& L = b.layout;
    if (L.w <= 0 || L.h <= 0) return;
    const SDL_Rect dst{L.x, L.y, L.w, L.h};
    // k is the largest whole factor that fits both ways: a 1000x700 layout and a 240x160 view give
    // min(4, 4) = 4, so a 960x640 target is then stretched to 1000x700. With k = 1 the first step
    // would enlarge nothing, so the direct copy is used.
    const int k = std::min(L.w / b.view_w, L.h / b.view_h);
    if (b.sharp_filter && L.integer_scale == 0 && k > 1) {
        if (sharp_copy(b, dst, k)) return;
        // sharp_copy can fail while its own texture is still the render target; the direct copy
        // has to land in the window.
        SDL_SetRenderTarget(b.renderer, nullptr);
    }
    SDL_RenderCopy(b.renderer, b.texture, nullptr, &dst);
}

// Reads the layout and the pad positions from the backend, so present stores the new values before
// calling it.
void log_presentation(Backend& b, int dw, int dh) {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(b.renderer, &ow, &oh);
    SDL_GetWindowSize(b.window, &ww, &wh);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(b.renderer, &viewport);
    const PresentLayout& L = b.layout;
    std::fprintf(stderr,
                 "host_window: presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d "
                 "%dx%d logical=%dx%d layout=%d,%d %dx%d\n",
                 dw, dh, ow, oh, ww, wh, viewport.x, viewport.y, viewport.w, viewport.h, b.view_w,
                 b.view_h, L.x, L.y, L.w, L.h);
    if (b.touch_controls) {
        const PadLayout p = b.pad_layout();
        std::fprintf(stderr,
                     "host_window: pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f "
                     "b=%.0f,%.0f r=%.0f select=%.0f,%.0f start=%.0f,%.0f\n",
                     b.insets[0], b.insets[1], b.insets[2], b.insets[3], p.dpad_x, p.dpad_y,
                     p.dpad_half, p.a_x, p.a_y, p.b_x, p.b_y, p.a_radius,
                     p.select.x + p.select.w / 2, p.select.y + p.select.h / 2,
                     p.start.x + p.start.w / 2, p.start.y + p.start.h / 2);
    }
    std::fflush(stderr);
}

// Hands the hub the same geometry that drawable_to_view uses, so both work from the latest layout.
void publish_presentation(const Backend& b) {
    TouchPresentation t;
    t.drawable_w = b.drawable_w;
    t.drawable_h = b.drawable_h;
    t.layout_x = b.layout.x;
    t.layout_y = b.layout.y;
    t.layout_w = b.layout.w;
    t.layout_h = b.layout.h;
    t.integer_scale = b.layout.integer_scale;
    t.view_w = b.view_w;
    t.view_h = b.view_h;
    for (int i = 0; i < 4; ++i) {
        t.margins[i] = b.view_margins[i];
        t.insets[i] = b.insets[i];
    }
    t.px_per_mm = b.px_per_mm;
    TouchHub::instance().set_presentation(t);
}

// Overlays are drawn in raw drawable pixels. Logical size and viewport are saved, switched off for
// the drawing and restored at the end, since any scaling left on would move the overlay away from
// the touch positions.
void overlay_pass(Backend& b) {
    int logical_w = 0, logical_h = 0;
    SDL_RenderGetLogicalSize(b.renderer, &logical_w, &logical_h);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(b.renderer, &viewport);
    SDL_RenderSetLogicalSize(b.renderer, 0, 0);
    SDL_RenderSetViewport(b.renderer, nullptr);

    OverlayGeometry g;
    g.drawable_w = b.drawable_w;
    g.drawable_h = b.drawable_h;
    g.layout_x = b.layout.x;
    g.layout_y = b.layout.y;
    g.layout_w = b.layout.w;
    g.layout_h = b.layout.h;
    g.integer_scale = b.layout.integer_scale;
    g.view_w = b.view_w;
    g.view_h = b.view_h;
    g.px_per_mm = b.px_per_mm;
    for (int i = 0; i < 4; ++i) g.insets[i] = b.insets[i];
    g.host_ms = touch_clock_ms();
    SdlOverlay overlay(g, b.renderer);
    // The host's overlay is drawn first, so the touch pad lies on top of it.
    if (b.host_overlay) b.host_overlay(&overlay);

    PadDrawState st;
    // These conditions match those in on_finger: buttons need a visible pad with touch controls,
    // while the toggle needs the game policy and also appears with the pad hidden. Changing one
    // side alone would give controls that are drawn but dead, or live but unseen.
    st.draw_pad = b.touch_state.pad_visible && b.touch_controls;
    st.draw_toggle = b.touch_policy_game && (b.touch_controls || b.touch_emulation);
    if (st.draw_pad || st.draw_toggle) {
        st.pad_visible = b.touch_state.pad_visible;
        st.held = b.held_pad_buttons();
        st.px_per_mm = b.px_per_mm;
        for (const host_detail::FingerSlot& f : b.fingers) st.toggle_held |= f.active && f.on_toggle;
        draw_touch_pad(overlay, b.pad_layout(), st);
    }

    // The logical size goes back first because setting it makes SDL recompute the viewport, which
    // would overwrite the restored one.
    if (logical_w > 0 && logical_h > 0) SDL_RenderSetLogicalSize(b.renderer, logical_w, logical_h);
    SDL_RenderSetViewport(b.renderer, &viewport);
    SDL_SetRenderDrawBlendMode(b.renderer, SDL_BLENDMODE_NONE);
}

// The title changes at most about twice a second. 30 frames counted over 500 ms give 30 * 1000 /
// 500 = 60.0. A start of 0 means that no measurement is running yet.
void update_fps_title(Backend& b) {
    ++b.fps_frames;
    const uint32_t now = SDL_GetTicks();
    if (b.fps_window_start == 0) {
        b.fps_window_start = now;
        return;
    }
    if (now - b.fps_window_start <= 499) return;
    const double fps = b.fps_frames * 1000.0 / static_cast<double>(now - b.fps_window_start);
    char title[192];
    // snprintf cuts a long title to fit the buffer and still terminates it.
    std::snprintf(title, sizeof title, "%s \xE2\x80\x94 %.1f fps", b.title.c_str(), fps);
    SDL_SetWindowTitle(b.window, title);
    b.fps_window_start = now;
    b.fps_frames = 0;
}

}  // namespace

namespace host_detail {

// Picture position and size come from the last present, so the pad is laid out around what is on
// screen. toggle_x and toggle_y are fractions, not pixels.
PadGeometry Backend::pad_geometry() const {
    PadGeometry g;
    g.px_per_mm = px_per_mm;
    for (int i = 0; i < 4; ++i) g.insets[i] = insets[i];
    g.drawable_w = drawable_w;
    g.drawable_h = drawable_h;
    g.game_x = layout.x;
    g.game_y = layout.y;
    g.game_w = layout.w;
    g.game_h = layout.h;
    g.toggle_custom = touch_state.toggle_custom;
    g.toggle_x = touch_state.toggle_x;
    g.toggle_y = touch_state.toggle_y;
    return g;
}

// The bits of all pad fingers are combined, so with two fingers on one button it stays held until
// both have left it.
uint16_t Backend::held_pad_buttons() const {
    uint16_t held = 0;
    for (const FingerSlot& f : fingers)
        if (f.active && f.on_pad) held |= f.pad_buttons;
    return held;
}

}  // namespace host_detail

// `frame` must hold view_w * view_h * 3 bytes, for example 115200 for 240x160. The new layout is
// stored before the picture, the hub and the overlays use it, and pump maps input with it until
// the next call.
void HostWindow::present(const uint8_t* frame) {
    if (!open_ || !backend_ || !frame) return;
    Backend& b = *backend_;

    const uint8_t* source = frame;
    const size_t frame_bytes = static_cast<size_t>(b.view_w) * static_cast<size_t>(b.view_h) * 3;
    // Colours are mapped into the backend's own buffer, so the caller's frame is not changed. If
    // that buffer does not have exactly the frame's size, the frame is uploaded unmapped.
    if (b.color_lut && !b.color_lut->raw && b.converted.size() == frame_bytes) {
        b.color_lut->map_rgb888(frame, b.converted.data(), b.view_w, b.view_h);
        source = b.converted.data();
    }
    // The pitch is view_w * 3, so rows must follow each other without padding.
    SDL_UpdateTexture(b.texture, nullptr, source, b.view_w * 3);
    SDL_SetRenderDrawColor(b.renderer, 7, 11, 20, 255);
    SDL_RenderClear(b.renderer);

    int dw = 0, dh = 0;
    const ViewFit fit = b.fit();
    if (fit == ViewFit::ResizeDriven) {
        SDL_GetWindowSize(b.window, &dw, &dh);
    } else if (SDL_GetRendererOutputSize(b.renderer, &dw, &dh) != 0) {
        SDL_GetWindowSize(b.window, &dw, &dh);
    }
    const PresentLayout layout =
        compute_present_layout(fit, dw, dh, b.view_w, b.view_h, b.anchor_top, b.insets[1]);
    // The comparison needs the old values, so it comes before the assignments. It limits the log
    // to real changes of size or layout.
    const bool changed = dw != b.drawable_w || dh != b.drawable_h || !(layout == b.layout);
    b.drawable_w = dw;
    b.drawable_h = dh;
    b.layout = layout;
    if (changed) log_presentation(b, dw, dh);

    if (b.touch_feature_on()) publish_presentation(b);
    copy_picture(b);
    if (b.host_overlay || b.touch_feature_on()) overlay_pass(b);

    if (!b.cadence) {
        SDL_RenderPresent(b.renderer);
    } else {
        // Only the present call lies between the two counter readings, so the cadence record does
        // not include drawing time.
        const uint64_t start = SDL_GetPerformanceCounter();
        SDL_RenderPresent(b.renderer);
        const uint64_t end = SDL_GetPerformanceCounter();
        // No compositor timing query exists on this platform: refresh counts
        // and the compositor rate read as unknown (0).
        if (auto line = b.cadence->record(start, end, 0, b.fullscreen_mode != 0, 0.0)) {
            std::fputs(line->c_str(), stderr);
            std::fflush(stderr);
        }
    }
    if (b.fps_readout) update_fps_title(b);
}

}  // namespace corvane
