/*
 * Opens, sizes and closes the launcher's SDL window with its OpenGL 3.3 core context, and works
 * out how window units, drawable pixels and logical units relate. Opening fits the requested size
 * to the display, creates the window, measures it, then sizes and places it again with the
 * measured scale and borders and measures once more. Environment variables can force the scale or
 * the usable bounds. One shared flag decides whether a failed open or a close also quits SDL, so a
 * host that goes on using SDL has to clear it beforehand.
 */
#include "launcher/launcher_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/env_switch.h"
#include "launcher/boot_timing.h"
#include "launcher/launcher_image.h"
#include "platform/display.h"

namespace corvane::launcher {

namespace {

bool s_quit_sdl = true;

void quit_sdl_if_owned() {
    if (s_quit_sdl) SDL_Quit();
}

// The display's usable bounds (forced ones at the origin), or false.
bool usable_bounds(int display, SDL_Rect* rect) {
    // Forced bounds win whatever the display index, even a negative one.
    LauncherSize forced;
    if (launcher_forced_usable_bounds(&forced)) {
        *rect = {0, 0, forced.width, forced.height};
        return true;
    }
    if (display < 0 || SDL_GetDisplayUsableBounds(display, rect) != 0) return false;
    return rect->w > 0 && rect->h > 0;
}

}  // namespace

// "1280x720" gives 1280 and 720. The output is written only when both numbers parse and are
// positive.
bool launcher_forced_usable_bounds(LauncherSize* bounds) {
    const char* v = env::value("KRT_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    if (!v || !*v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    *bounds = {w, h};
    return true;
}

// Zero means nothing is forced. "1.5" gives 1.5, while "1", "5" and text that is not a number all
// give 0.
float launcher_forced_scale() {
    const char* v = env::value("KRT_FORCE_SCALE");
    if (!v || !*v) return 0.0f;
    const double scale = std::strtod(v, nullptr);
    return scale > 1.0 && scale <= 4.0 ? static_cast<float>(scale) : 0.0f;
}

// Shrinks a size that does not fit, holding back 64 units each way. For 1600x1200 on 1264x664, the
// room is 1200x600 and the factor min(0.75, 0.5) = 0.5, giving 800x600; the width is then raised
// to 820 because the room allows it. The minimum sides can therefore change the proportions.
// Unknown bounds, passed as zero, return the request unchanged.
LauncherSize launcher_platform_prefit(LauncherSize requested, LauncherSize bounds) {
    const int w = requested.width, h = requested.height;
    if (w <= 0 || h <= 0 || bounds.width <= 0 || bounds.height <= 0) return requested;
    const int avail_w = bounds.width - 64, avail_h = bounds.height - 64;
    if (avail_w <= 0 || avail_h <= 0 || (w <= avail_w && h <= avail_h)) return requested;
    const float s = std::min(static_cast<float>(avail_w) / static_cast<float>(w),
                             static_cast<float>(avail_h) / static_cast<float>(h));
    const int nw = static_cast<int>(static_cast<float>(w) * s);
    const int nh = static_cast<int>(static_cast<float>(h) * s);
    LauncherSize fitted;
    if (nw < 820 && avail_w >= 820)
        fitted.width = 820;
    else
        fitted.width = std::min(nw, avail_w) ? std::min(nw, avail_w) : w;
    if (avail_h >= 600 && nh < 600)
        fitted.height = 600;
    else
        fitted.height = std::min(nh, avail_h) ? std::min(nh, avail_h) : h;
    return fitted;
}

// Scales the request and cuts each side on its own to the room inside borders and margin. For
// 1000x700 at scale 1.5 on 1920x1040, with a top border of 30 and the others 8, the wanted size is
// 1500x1050, the margin 48 and the room 1856x954. The result is 1500x954 at x 210, y 54, marked to
// be maximised.
LauncherPlacement launcher_platform_postfit(LauncherSize requested, float pointer_scale,
                                            const SDL_Rect& bounds, int top, int left, int bottom,
                                            int right) {
    const float g = pointer_scale > 0.0f ? pointer_scale : 1.0f;
    const int a = static_cast<int>(static_cast<float>(requested.width) * g);
    const int b = static_cast<int>(static_cast<float>(requested.height) * g);
    const int margin = 2 * static_cast<int>(16.0f * g);
    const int room_w = bounds.w - left - right - margin;
    const int room_h = bounds.h - top - bottom - margin;
    LauncherPlacement p;
    if (room_w > 0 && room_h > 0 && (a > room_w || b > room_h)) {
        p.width = std::min(a, room_w);
        p.height = std::min(b, room_h);
        p.maximise = true;
    } else {
        p.width = a;
        p.height = b;
    }
    // SDL positions the client area, so the left and top borders are added. The lower limit keeps
    // the title bar on the display when the window is larger than the bounds.
    p.x = std::max(bounds.x + left + (bounds.w - (p.width + left + right)) / 2, bounds.x + left);
    p.y = std::max(bounds.y + top + (bounds.h - (p.height + top + bottom)) / 2, bounds.y + top);
    return p;
}

// The platform must not be null here; launcher_platform_refresh_metrics checks it first.
void launcher_platform_compute_metrics(LauncherPlatform* platform, int ww, int wh, int dw, int dh,
                                       float horizontal_dpi, float forced_scale) {
    platform->drawable_width = dw;
    platform->drawable_height = dh;
    float scale = 1.0f;
    const float ratio = ww > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
    if (ratio > 1.001f) {
        // The system scales the drawable itself: its ratio is the scale.
        scale = ratio;
    } else {
        scale = ratio;
        // 96 dpi counts as scale 1, so 144 dpi gives 1.5. The larger of the two values wins, so a
        // low dpi never shrinks the interface below the ratio.
        if (horizontal_dpi > 0.0f) scale = std::max(horizontal_dpi / 96.0f, scale);
    }
    const bool forced = forced_scale > 0.0f;
    if (forced) scale = forced_scale;
    platform->ui_scale = scale;
    platform->pointer_scale = 1.0f;
    platform->logical_width = ww;
    platform->logical_height = wh;
    // Logical size is derived only where the system does not scale the drawable, or where the
    // scale is forced. A 1500 wide window and drawable at scale 1.5 give 1000 logical units and a
    // pointer scale of 1.5. A 1000 wide window with a 2000 wide drawable keeps 1000 units and
    // pointer scale 1, although its interface scale is 2.
    if (ww > 0 && scale > 1.0f && (ww == dw || forced)) {
        platform->logical_width = static_cast<int>(static_cast<float>(dw) / scale);
        platform->logical_height = static_cast<int>(static_cast<float>(dh) / scale);
        if (platform->logical_width > 0)
            platform->pointer_scale =
                static_cast<float>(ww) / static_cast<float>(platform->logical_width);
    }
}

void launcher_platform_refresh_metrics(LauncherPlatform* platform) {
    if (!platform || !platform->window) return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(platform->window, &ww, &wh);
    SDL_GL_GetDrawableSize(platform->window, &dw, &dh);
    float hdpi = 0.0f;
    const int display = SDL_GetWindowDisplayIndex(platform->window);
    // A dpi of 0 tells the calculation to go by the drawable ratio alone.
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0) hdpi = 0.0f;
    launcher_platform_compute_metrics(platform, ww, wh, dw, dh, hdpi, launcher_forced_scale());
}

bool launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height) {
    if (!platform) return false;
    *platform = LauncherPlatform{};
    launcher_boot_timing_mark("qui:platform_open:begin");

    // Tells SDL that the program supplies its own entry point, so it has to come before SDL_Init.
    // The hints below also belong before it, as the video and controller drivers read them while
    // starting.
    SDL_SetMainReady();
    SDL_SetHintWithPriority(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2", SDL_HINT_NORMAL);
    SDL_SetHintWithPriority(SDL_HINT_WINDOWS_DPI_SCALING, "0", SDL_HINT_NORMAL);
    // Default priority: a user's own setting of these wins.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0", SDL_HINT_DEFAULT);

    // Without a display the window would run unseen and the program would
    // never return; the start goes on without the launcher, and the game
    // window then says there is no display.
    constexpr const char* kNoDisplay = "[launcher] no display to open a window on (%s)\n";
    if (const std::string why = corvane::platform::no_display_before_video(); !why.empty()) {
        std::fprintf(stderr, kNoDisplay, why.c_str());
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        // A partly started SDL is stopped like a fully started one.
        quit_sdl_if_owned();
        return false;
    }
    if (const std::string why = corvane::platform::no_display_after_video(); !why.empty()) {
        std::fprintf(stderr, kNoDisplay, why.c_str());
        quit_sdl_if_owned();
        return false;
    }
    SDL_version linked{};
    SDL_GetVersion(&linked);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", linked.major, linked.minor,
                 linked.patch, SDL_GetRevision());

    // These attributes shape the window's pixel format and the context, so they must be set before
    // either is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    const LauncherSize requested{width, height};
    LauncherSize size = requested;
    if (width > 0 && height > 0) {
        SDL_Rect bounds{};
        // Display 0 stands in because there is no window yet to ask. If its bounds are unknown,
        // the zero size makes the prefit return the request.
        const LauncherSize known =
            usable_bounds(0, &bounds) ? LauncherSize{bounds.w, bounds.h} : LauncherSize{};
        size = launcher_platform_prefit(requested, known);
    }
    // A forced scale starts again from the request and drops the prefit: 1000x700 at 2 opens as
    // 2000x1400, and the second fit below cuts it to the display if needed.
    if (const float forced = launcher_forced_scale(); forced > 0.0f)
        size = {static_cast<int>(static_cast<float>(width) * forced),
                static_cast<int>(static_cast<float>(height) * forced)};

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Both switches are needed to hide the window; the second alone leaves it visible.
    const bool hidden = env::on_when_set("KRT_SCRIPT") && env::on_when_set("KRT_TEST_HIDDEN");
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    platform->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
    if (!platform->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return false;
    }
    platform->gl_context = SDL_GL_CreateContext(platform->window);
    if (!platform->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(platform->window);
        platform->window = nullptr;
        quit_sdl_if_owned();
        return false;
    }
    SDL_GL_MakeCurrent(platform->window, platform->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(platform->window);
    // The second fit takes its scale from this measurement.
    launcher_platform_refresh_metrics(platform);

    // This fit works from the requested size rather than the created one, so scaling is not
    // applied twice. A non-positive request skips it.
    if (width > 0 && height > 0) {
        const float g = platform->pointer_scale > 0.0f ? platform->pointer_scale : 1.0f;
        SDL_Rect bounds{};
        if (!usable_bounds(SDL_GetWindowDisplayIndex(platform->window), &bounds)) {
            if (g != 1.0f) {
                SDL_SetWindowSize(platform->window, static_cast<int>(static_cast<float>(width) * g),
                                  static_cast<int>(static_cast<float>(height) * g));
                SDL_SetWindowPosition(platform->window, SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED);
            }
        } else {
            int top = 0, left = 0, bottom = 0, right = 0;
            // The call may fail on some systems; the borders then count as zero.
            if (SDL_GetWindowBordersSize(platform->window, &top, &left, &bottom, &right) != 0)
                top = left = bottom = right = 0;
            const LauncherPlacement p =
                launcher_platform_postfit(requested, g, bounds, top, left, bottom, right);
            SDL_SetWindowSize(platform->window, p.width, p.height);
            SDL_SetWindowPosition(platform->window, p.x, p.y);
            if (p.maximise) SDL_MaximizeWindow(platform->window);
        }
        // The size, and possibly the display, has changed since the first measurement.
        launcher_platform_refresh_metrics(platform);
    }
    launcher_boot_timing_mark("qui:platform_open:window+gl_ready");
    return true;
}

void launcher_platform_set_icon(LauncherPlatform* platform, const char* path) {
    if (!platform || !platform->window || !path || !*path) return;
    int w = 0, h = 0;
    std::uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels) return;
    // The surface borrows the pixels instead of copying them, so they are freed only after it. The
    // masks put red in the lowest byte, which matches R, G, B, A byte order on a little-endian
    // machine.
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FFu,
                                                    0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    if (surface) {
        SDL_SetWindowIcon(platform->window, surface);
        SDL_FreeSurface(surface);
    }
    launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform* platform) {
    if (platform && platform->window) SDL_GL_SwapWindow(platform->window);
}

// The context goes before its window. Cleared handles keep a second close from destroying them
// twice.
void launcher_platform_close(LauncherPlatform* platform) {
    if (!platform) return;
    if (platform->gl_context) SDL_GL_DeleteContext(platform->gl_context);
    if (platform->window) SDL_DestroyWindow(platform->window);
    platform->gl_context = nullptr;
    platform->window = nullptr;
    // When SDL is kept running, this stops the attributes set for the launcher from carrying over
    // to the next GL window.
    SDL_GL_ResetAttributes();
    quit_sdl_if_owned();
}

void launcher_platform_set_quit_sdl(bool quit_sdl) { s_quit_sdl = quit_sdl; }

// The same flag as launcher_platform_set_quit_sdl with the sense reversed; the latest call to
// either one decides.
void quarl_launcher_set_preserve_sdl(bool preserve) { s_quit_sdl = !preserve; }

}  // namespace corvane::launcher
