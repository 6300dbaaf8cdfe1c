// The launcher's own window: an SDL window with an OpenGL 3.3 core context
// in which the launcher screens draw, sized to fit the display's usable
// area, following its DPI, with the size metrics the screens lay out by.
// Opening it starts SDL; closing it shuts SDL down again (unless told to keep
// it), so whatever runs after the launcher starts from a clean SDL.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace corvane::launcher {

struct LauncherPlatform {
    SDL_Window* window = nullptr;
    SDL_GLContext gl_context = nullptr;
    // What the GUI lays out in: the window size, or the drawable size divided
    // by the UI scale when the system does not scale the window itself.
    int logical_width = 0;
    int logical_height = 0;
    int drawable_width = 0;  // GL pixels; screenshots use these
    int drawable_height = 0;
    float ui_scale = 0.0f;       // fonts and metrics; the screens rebuild fonts when it changes
    float pointer_scale = 0.0f;  // window units per logical unit
    std::uint8_t quit = 0;       // set by the screens' frame loop when the window is to close
};

// The size the launcher asks for when it opens.
inline constexpr int kLauncherWindowWidth = 1100;
inline constexpr int kLauncherWindowHeight = 880;

// Opens the window ("Launcher" for a null title); false with one
// "[launcher] " line on standard error and nothing left open on failure.
bool launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
// The window icon from a PNG or JPEG file; a missing or bad file keeps the old one.
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);

// Whether closing the window (or failing to open it) shuts SDL down; on by
// default. The library switch says the opposite: preserve SDL for the caller.
void launcher_platform_set_quit_sdl(bool quit_sdl);
void quarl_launcher_set_preserve_sdl(bool preserve);

// The size and placement rules, apart from SDL so they can be checked alone.

struct LauncherSize {
    int width = 0;
    int height = 0;
    bool operator==(const LauncherSize&) const = default;
};

// KRT_FORCE_USABLE_BOUNDS as "<w>x<h>", both positive; false otherwise.
bool launcher_forced_usable_bounds(LauncherSize* bounds);
// KRT_FORCE_SCALE when it lies in (1, 4]; 0 otherwise.
float launcher_forced_scale();

// The creation size for a requested size on usable bounds (bounds of 0 x 0
// mean none are known): shrunk to fit with a 64-pixel margin, but not below
// 820 x 600 where those fit.
LauncherSize launcher_platform_prefit(LauncherSize requested, LauncherSize bounds);

struct LauncherPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximise = false;
    bool operator==(const LauncherPlacement&) const = default;
};

// Where the opened window goes: the requested size times the pointer scale,
// within the usable bounds less the window borders and a margin, centred;
// maximised when it had to shrink.
LauncherPlacement launcher_platform_postfit(LauncherSize requested, float pointer_scale,
                                            const SDL_Rect& bounds, int border_top,
                                            int border_left, int border_bottom, int border_right);

// The metrics for a window size, a drawable size, the display's horizontal
// DPI (0 when unknown) and a forced scale (0 when none).
void launcher_platform_compute_metrics(LauncherPlatform* platform, int window_width,
                                       int window_height, int drawable_width, int drawable_height,
                                       float horizontal_dpi, float forced_scale);

}  // namespace corvane::launcher
