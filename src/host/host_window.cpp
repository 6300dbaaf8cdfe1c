/*
 * Creates and tears down the SDL window with its renderer, frame texture, audio, controller,
 * sensors and haptics, and applies the settings that change while it runs. open() builds
 * everything into a Backend and publishes it through backend_ and open_ only once nothing can fail
 * any more; the setters and getters test both and do nothing, or return a default, on a closed
 * window. close() releases what open() and the lazy haptics probe acquired. The view size, filter
 * mode and colour table are shared state: changing the size means rebuilding the texture and the
 * conversion buffer together.
 */
#include "host/host_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_switch.h"
#include "host/host_window_backend.h"
#include "host/touch_hub.h"
#include "platform/display.h"

namespace corvane {

using host_detail::Backend;

namespace {

// Not owned. Points at the window opened last, so that host_haptic_pulse() can reach it without a
// handle; close() clears it only if it still names that window.
HostWindow* g_haptic_window = nullptr;
// Set to 1 by host_request_settings_menu() and back to 0 by clear_settings_menu_request(). Both
// use an atomic exchange, so a request is not lost between a read and a write.
std::atomic<int> g_settings_menu_requested{0};

// CORVANE_FORCE_DRAWABLE is read once per process.
int32_t s_fd_w = -1, s_fd_h = 0;

// The format must contain exactly one %s, which takes detail; fixed messages are therefore passed
// as a separate argument.
void say(const char* format, const char* detail) {
    std::fprintf(stderr, format, detail);
    std::fflush(stderr);
}

bool switch_on(const char* name) { return env::on_when_nonempty_not_leading_zero(name); }

constexpr const char* kNoDisplay =
    "host_window: no display to open a window on (%s); set DISPLAY or run with --no-window\n";

// SDL reads this hint when a texture is created, so it must be set before SDL_CreateTexture. An
// existing texture is changed through set_texture_filter() instead.
void set_scale_quality_hint(bool linear) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "linear" : "nearest");
}

void set_texture_filter(SDL_Texture* texture, bool linear) {
    if (texture) SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// Resets the pointer and size along with the texture, so a second call does nothing.
void destroy_sharp_target(Backend& b) {
    if (b.sharp_target) SDL_DestroyTexture(b.sharp_target);
    b.sharp_target = nullptr;
    b.sharp_w = b.sharp_h = 0;
}

// Keeps three bytes per pixel for the colour-corrected frame, 115200 for 240x160, and none when
// the table is a raw pass-through. Call it after view_w, view_h or color_lut changes, or the
// buffer no longer fits the frame.
void size_converted_frame(Backend& b) {
    if (b.color_lut && !b.color_lut->raw)
        b.converted.assign(static_cast<size_t>(b.view_w) * static_cast<size_t>(b.view_h) * 3, 0);
    else
        b.converted.clear();
}

// Tries the synchronised renderer only on request, then plain accelerated, then software.
// CORVANE_NO_VSYNC wins if both switches are on. Null means that all attempts failed, and
// SDL_GetError() describes the last one.
SDL_Renderer* create_renderer(SDL_Window* window) {
    SDL_Renderer* renderer = nullptr;
    if (switch_on("CORVANE_VSYNC") && !switch_on("CORVANE_NO_VSYNC")) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer)
            say("host_window: synchronized renderer unavailable; falling back to unsynchronized "
                "presentation: %s\n",
                SDL_GetError());
    }
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer;
}

// Fills two densities: display_px_per_mm from the display alone, and px_per_mm, which
// CORVANE_TOUCH_DPI may replace. Values under 40 dpi are taken as unusable, which also covers text
// that strtof reads as 0. If the display gives nothing, px_per_mm uses 96 / 25.4, about 3.78,
// while display_px_per_mm takes the fixed default.
void read_pixel_density(Backend& b) {
    const int display = SDL_GetWindowDisplayIndex(b.window);
    float ddpi = 0;
    float display_dpi = 96.0f;
    if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi >= 40.0f) {
        display_dpi = ddpi;
        b.display_px_per_mm = ddpi / 25.4f;
    } else {
        b.display_px_per_mm = host_detail::kDefaultPxPerMm;
    }
    float touch_dpi = display_dpi;
    if (const char* v = env::value("CORVANE_TOUCH_DPI")) {
        const float forced = std::strtof(v, nullptr);
        if (forced >= 40.0f) {
            b.dpi_override = true;
            touch_dpi = forced;
        }
    }
    b.px_per_mm = touch_dpi / 25.4f;
}

// Accepts a half-built backend. Textures go before the renderer because destroying an SDL renderer
// frees its textures too, and the renderer goes before its window. Audio, controller, sensor and
// haptics are not handled here; close() must release them first.
void free_backend(Backend* b) {
    destroy_sharp_target(*b);
    if (b->texture) SDL_DestroyTexture(b->texture);
    if (b->renderer) SDL_DestroyRenderer(b->renderer);
    if (b->window) SDL_DestroyWindow(b->window);
    delete b;
}

}  // namespace

namespace host_detail {

void log_display_mode(SDL_Window* window, const char* label) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return;
    std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", label, display, mode.w,
                 mode.h, mode.refresh_rate);
    std::fflush(stderr);
}

// Needs b.controller to be null, since it is overwritten without being closed. The index is a
// device index, valid only until the device list changes.
bool open_game_controller(Backend& b, int index) {
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (!controller) return false;
    b.controller = controller;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    // Stores the instance id, which SDL uses to identify a device in its removal events, not the
    // index passed in.
    b.controller_id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    // True only if the pad has a gyro and switching it on worked, because SDL leaves controller
    // sensors off until asked.
    b.controller_gyro = SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
                        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    const char* name = SDL_GameControllerName(controller);
    std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown",
                 b.controller_id, b.controller_gyro ? "enabled" : "unavailable");
    std::fflush(stderr);
    return true;
}

void open_first_game_controller(Backend& b) {
    if (b.controller) return;
    const int n = SDL_NumJoysticks();
    // The joystick count includes devices without a controller mapping, so each is checked. One
    // that fails to open does not stop the search.
    for (int i = 0; i < n; ++i)
        if (SDL_IsGameController(i) && open_game_controller(b, i)) return;
}

void close_game_controller(Backend& b) {
    if (!b.controller) return;
    if (b.controller_gyro) SDL_GameControllerSetSensorEnabled(b.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(b.controller);
    b.controller = nullptr;
    b.controller_id = -1;
    b.controller_gyro = false;
}

void release_fingers(Backend& b) {
    for (FingerSlot& f : b.fingers) f = FingerSlot{};
}

}  // namespace host_detail

HostWindow::~HostWindow() { close(); }

// Returns true straight away if already open, ignoring the new arguments. Sizes or scales of zero
// or less fall back to 240x160 at scale 1. Missing video, window, renderer or texture is fatal;
// missing audio, controllers or sensors is only logged.
bool HostWindow::open(int32_t scale, int32_t width, int32_t height, const char* title,
                      const char* screen_kind, bool linear_filter, bool sharp_filter,
                      bool resize_driven_view, bool resizable) {
    if (open_) return true;
    if (width <= 0) width = 240;
    if (height <= 0) height = 160;
    if (scale <= 0) scale = 1;

    if (const std::string why = platform::no_display_before_video(); !why.empty()) {
        say(kNoDisplay, why.c_str());
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        say("host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        return false;
    }
    if (const std::string why = platform::no_display_after_video(); !why.empty()) {
        say(kNoDisplay, why.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        say("host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
    // Both bits must be present, as SDL_WasInit returns just the subsystems that are running.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) !=
        (SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
        // Set before the subsystem starts, because the joystick drivers look at these hints as
        // they initialise. Default priority lets an environment variable of the same name take
        // precedence.
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1", SDL_HINT_DEFAULT);
        SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
            say("host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
    }

    auto* b = new Backend();
    b->custom_view = width != 240 || height != 160;
    b->resize_view = resize_driven_view;
    b->resizable = resizable;
    // The sharp filter wins when both are asked for, so the two flags are never set together.
    b->linear_filter = linear_filter && !sharp_filter;
    b->sharp_filter = sharp_filter;
    b->view_w = width;
    b->view_h = height;
    b->window_scale = scale;
    b->title = title ? title : "corvane";

    if (env::value("CORVANE_TOUCH_CONTROLS")) {
        b->touch_controls = switch_on("CORVANE_TOUCH_CONTROLS");
        b->touch_state.pad_visible = b->touch_controls;
    }
    if (const char* v = env::value("CORVANE_SAFE_INSETS")) {
        int l = 0, t = 0, r = 0, bo = 0;
        // All four numbers must parse, in the order left, top, right, bottom, or the setting is
        // ignored. Negative values become 0: "0,-5,0,34" gives 0, 0, 0, 34.
        if (std::sscanf(v, "%d,%d,%d,%d", &l, &t, &r, &bo) == 4) {
            b->insets_from_env = true;
            const int vals[4] = {l, t, r, bo};
            for (int i = 0; i < 4; ++i) b->insets[i] = std::max(0, vals[i]);
        }
    }

    set_scale_quality_hint(linear_filter);
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (b->custom_view || resize_driven_view || resizable) flags |= SDL_WINDOW_RESIZABLE;
    b->window = SDL_CreateWindow(b->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 width * scale, height * scale, flags);
    if (!b->window) {
        say("host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        free_backend(b);
        return false;
    }
    // Needs the window, because the density is read from the display it sits on.
    read_pixel_density(*b);

    b->renderer = create_renderer(b->window);
    if (!b->renderer) {
        say("host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
        free_backend(b);
        return false;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(b->renderer, &info) == 0) {
        std::fprintf(stderr, "host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n",
                     info.name ? info.name : "unknown", info.flags,
                     (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no",
                     resize_driven_view ? " (adaptive)" : "",
                     sharp_filter ? "sharp" : (linear_filter ? "linear" : "nearest"));
        std::fflush(stderr);
    }
    host_detail::log_display_mode(b->window, "open");

    if (switch_on("CORVANE_PRESENT_CADENCE")) {
        b->cadence = std::make_unique<PresentCadence>(SDL_GetPerformanceFrequency());
        const char* dump = env::value("CORVANE_PRESENT_CADENCE_DUMP");
        // An empty path counts as unset and gets the default file name.
        b->cadence_dump_path = dump && *dump ? dump : "_present_cadence.csv";
    }

    // A fixed 240x160 view lets SDL scale and letterbox through its logical size. Other views keep
    // real output coordinates, and only the black draw colour is set.
    if (b->custom_view || resize_driven_view)
        SDL_SetRenderDrawColor(b->renderer, 0, 0, 0, 255);
    else
        SDL_RenderSetLogicalSize(b->renderer, width, height);

    b->texture = SDL_CreateTexture(b->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
    if (!b->texture) {
        say("host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
        free_backend(b);
        return false;
    }
    // The hint above used the linear argument as given; this applies the resolved flag, so a
    // texture under the sharp filter is sampled as nearest.
    set_texture_filter(b->texture, b->linear_filter);

    // From here on nothing makes open() fail. The error paths above rely on this, since
    // free_backend() would not close a controller, sensor or audio device.
    host_detail::open_first_game_controller(*b);
    const int sensors = SDL_NumSensors();
    for (int i = 0; i < sensors; ++i) {
        if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
        b->gyro_sensor = SDL_SensorOpen(i);
        if (b->gyro_sensor) {
            const char* name = SDL_SensorGetName(b->gyro_sensor);
            say("host_window: device gyro=%s\n", name ? name : "available");
        }
        // Stops at the first gyro, even if it could not be opened.
        break;
    }

    host_detail::open_audio(*b);

    // The environment variable overrides the argument. An unknown name leaves the earlier choice
    // in place, so two unknown names end up as Raw.
    runtime::ColorSettings colors;
    runtime::ScreenKind kind{};
    if (screen_kind && runtime::screen_kind_from_name(screen_kind, kind)) colors.kind = kind;
    if (const char* env_kind = env::value("CORVANE_SCREEN"))
        if (runtime::screen_kind_from_name(env_kind, kind)) colors.kind = kind;
    b->color_lut = std::make_unique<runtime::ColorLut>(colors);
    size_converted_frame(*b);

    backend_ = b;
    open_ = true;
    g_haptic_window = this;
    return true;
}

// Can be called repeatedly or on a window that never opened. The cadence file is written first,
// while its data still exists, and the devices are closed before free_backend() deletes the
// structure that holds them. SDL's subsystems stay up, and a later open() finds them through
// SDL_WasInit.
void HostWindow::close() {
    if (Backend* b = backend_) {
        if (b->cadence && b->cadence->count() > 0) b->cadence->write_csv(b->cadence_dump_path);
        host_detail::close_audio(*b);
        host_detail::close_game_controller(*b);
        if (b->gyro_sensor) SDL_SensorClose(b->gyro_sensor);
        b->gyro_sensor = nullptr;
        if (b->haptic) SDL_HapticClose(b->haptic);
        b->haptic = nullptr;
        if (g_haptic_window == this) g_haptic_window = nullptr;
        free_backend(b);
        backend_ = nullptr;
    }
    open_ = false;
}

void HostWindow::set_title(const char* title) {
    if (!open_ || !backend_ || !title) return;
    // Kept as well as shown, because set_fps_readout(false) puts this title back.
    backend_->title = title;
    SDL_SetWindowTitle(backend_->window, title);
}

// Changes the size of the game picture, not of the window. Returns true without work if the size
// is unchanged.
bool HostWindow::set_surface_size(int32_t width, int32_t height) {
    if (!open_ || !backend_ || width <= 0 || height <= 0) return false;
    Backend& b = *backend_;
    if (width == b.view_w && height == b.view_h) return true;
    set_scale_quality_hint(b.linear_filter);
    // The new texture is created before the old one is destroyed, so on failure the previous size
    // and picture remain in use.
    SDL_Texture* texture =
        SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) {
        say("host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
        return false;
    }
    set_texture_filter(texture, b.linear_filter);
    SDL_DestroyTexture(b.texture);
    destroy_sharp_target(b);
    b.texture = texture;
    b.view_w = width;
    b.view_h = height;
    b.custom_view = width != 240 || height != 160;
    // Must follow the assignments to view_w and view_h, which it reads.
    size_converted_frame(b);
    return true;
}

bool HostWindow::drawable_size(int32_t* width, int32_t* height) const {
    if (!open_ || !backend_ || !width || !height) return false;
    // The width doubles as the state: -1 is not read yet, 0 is read without a usable value, and a
    // positive number is the forced width. "1280x720" is accepted; "1280" alone yields one number
    // and is ignored.
    if (s_fd_w == -1) {
        s_fd_w = 0;
        if (const char* v = env::value("CORVANE_FORCE_DRAWABLE")) {
            int w = 0, h = 0;
            if (std::sscanf(v, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
                s_fd_w = w;
                s_fd_h = h;
            }
        }
    }
    if (s_fd_w > 0) {
        *width = s_fd_w;
        *height = s_fd_h;
        return true;
    }
    SDL_GetWindowSize(backend_->window, width, height);
    // Falls back to the renderer's output size when the window reports nothing usable, and returns
    // false if that is no better.
    if (*width <= 0 || *height <= 0) {
        return SDL_GetRendererOutputSize(backend_->renderer, width, height) == 0 && *width > 0 &&
               *height > 0;
    }
    return true;
}

void HostWindow::service_events() {
    // Only moves pending system events into SDL's queue; none is taken out or handled here.
    if (open_ && backend_) SDL_PumpEvents();
}

bool HostWindow::assist_tools_enabled() const {
    // A closed window reports the tools as enabled; the multiplier below likewise falls back to 4.
    return open_ && backend_ ? backend_->bindings.assist_tools : true;
}

int32_t HostWindow::fast_forward_multiplier() const {
    return open_ && backend_ ? backend_->bindings.fast_forward_multiplier : 4;
}

void HostWindow::set_fullscreen(int32_t mode) {
    if (!open_ || !backend_) return;
    // 0 is windowed, 1 borderless and 2 exclusive; out-of-range values go to the nearest end, so 7
    // becomes 2. The value indexes both tables below.
    mode = std::clamp(mode, 0, 2);
    if (mode == backend_->fullscreen_mode) return;
    static const Uint32 kFlags[3] = {0, SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN};
    static const char* const kNames[3] = {"windowed", "fullscreen-borderless", "fullscreen-exclusive"};
    // The stored mode changes only after SDL succeeds, so fullscreen() keeps reporting the mode
    // really in effect.
    if (SDL_SetWindowFullscreen(backend_->window, kFlags[mode]) != 0) return;
    backend_->fullscreen_mode = mode;
    host_detail::log_display_mode(backend_->window, kNames[mode]);
}

int32_t HostWindow::fullscreen() const { return open_ && backend_ ? backend_->fullscreen_mode : 0; }

// Ignored in fullscreen. The scale stays within 1 to 8: a 240x160 view going from 3 to 4 gets a
// 960x640 window, centred again because its size changed.
void HostWindow::adjust_scale(int32_t delta) {
    if (!open_ || !backend_ || backend_->fullscreen_mode != 0) return;
    Backend& b = *backend_;
    const int32_t scale = std::clamp(b.window_scale + delta, 1, 8);
    if (scale == b.window_scale) return;
    b.window_scale = scale;
    SDL_SetWindowSize(b.window, b.view_w * scale, b.view_h * scale);
    SDL_SetWindowPosition(b.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

int32_t HostWindow::window_scale() const { return open_ && backend_ ? backend_->window_scale : 1; }

void HostWindow::set_volume(int32_t volume) {
    if (open_ && backend_) backend_->volume = std::clamp(volume, 0, 100);
}

int32_t HostWindow::volume() const { return open_ && backend_ ? backend_->volume : 100; }

void HostWindow::set_linear_filter(bool on) {
    if (!open_ || !backend_) return;
    Backend& b = *backend_;
    b.linear_filter = on;
    // Turning linear on ends the sharp filter and frees its target. Turning linear off later does
    // not bring sharp back.
    if (on && b.sharp_filter) {
        b.sharp_filter = false;
        destroy_sharp_target(b);
    }
    set_texture_filter(b.texture, on);
}

bool HostWindow::linear_filter() const { return open_ && backend_ && backend_->linear_filter; }

void HostWindow::set_audio_enabled(bool enabled) {
    if (open_ && backend_ && backend_->audio_device)
        SDL_PauseAudioDevice(backend_->audio_device, enabled ? 0 : 1);
}

bool HostWindow::audio_enabled() const {
    // Asks SDL for the device's real state, so it also reads false while wait_for_foreground() has
    // the device paused.
    return open_ && backend_ && backend_->audio_device &&
           SDL_GetAudioDeviceStatus(backend_->audio_device) == SDL_AUDIO_PLAYING;
}

void HostWindow::set_resize_driven_view(bool on) {
    if (!open_ || !backend_) return;
    Backend& b = *backend_;
    b.resize_view = on;
    // Turning this off does not lock the window if a custom view or the resizable option still
    // calls for resizing.
    SDL_SetWindowResizable(b.window, (on || b.custom_view || b.resizable) ? SDL_TRUE : SDL_FALSE);
}

void HostWindow::set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
    if (!open_ || !backend_) return;
    // Stored as left, right, top, bottom, which differs from the left, top, right, bottom order of
    // the insets.
    uint32_t* m = backend_->view_margins;
    m[0] = left;
    m[1] = right;
    m[2] = top;
    m[3] = bottom;
}

void HostWindow::set_host_overlay(HostOverlayCallback callback) {
    if (open_ && backend_) backend_->host_overlay = callback;
}

float HostWindow::px_per_mm() const {
    return open_ && backend_ ? backend_->px_per_mm : host_detail::kDefaultPxPerMm;
}

void HostWindow::set_presentation_anchor_top(bool on) {
    if (open_ && backend_) backend_->anchor_top = on;
}

void HostWindow::set_fps_readout(bool on) {
    if (!open_ || !backend_ || backend_->fps_readout == on) return;
    Backend& b = *backend_;
    b.fps_readout = on;
    // Restarts the measurement, so the first reading after switching on does not include frames or
    // time from an earlier run.
    b.fps_window_start = 0;
    b.fps_frames = 0;
    if (!on) SDL_SetWindowTitle(b.window, b.title.c_str());
}

bool HostWindow::fps_readout() const { return open_ && backend_ && backend_->fps_readout; }

// Blocks the calling thread until the application returns to the foreground or is told to end.
// False means ending: the quit event has been consumed here, so the caller must act on the result.
bool HostWindow::wait_for_foreground() {
    if (!open_ || !backend_) return false;
    Backend& b = *backend_;
    std::fputs("host_window: background \xE2\x80\x94 emulation suspended\n", stderr);
    std::fflush(stderr);
    if (b.audio_device) SDL_PauseAudioDevice(b.audio_device, 1);
    // Touches held on the way into the background are ended now, so no drag or finger slot stays
    // active across the suspension.
    TouchHub::instance().cancel_all(touch_clock_ms());
    host_detail::release_fingers(b);
    for (;;) {
        SDL_Event e;
        // A failed wait is treated like a quit, as looping on it could spin forever.
        if (!SDL_WaitEvent(&e) || e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) {
            b.in_background = false;
            say("host_window: %s\n", "terminated while suspended");
            return false;
        }
        // Every other event that arrives while suspended is discarded.
        if (e.type != SDL_APP_DIDENTERFOREGROUND) continue;
        b.in_background = false;
        if (b.audio_device) {
            // With direct audio, the stale queue is dropped and the device stays paused with
            // direct_playing false. Otherwise playback restarts at once.
            if (b.direct_audio) {
                SDL_ClearQueuedAudio(b.audio_device);
                b.direct_playing = false;
            } else {
                SDL_PauseAudioDevice(b.audio_device, 0);
            }
        }
        say("host_window: %s\n", "foreground \xE2\x80\x94 emulation resumed");
        return true;
    }
}

void HostWindow::haptic_pulse(int32_t milliseconds, float strength) {
    if (!open_ || !backend_ || milliseconds <= 0) return;
    Backend& b = *backend_;
    // Devices are probed on the first pulse only, and the outcome is remembered, so a machine
    // without haptics pays for the search and the log line once.
    if (!b.haptic_probed) {
        b.haptic_probed = true;
        if (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
            if (SDL_NumHaptics() > 0) {
                b.haptic = SDL_HapticOpen(0);
                // SDL requires this before SDL_HapticRumblePlay. A device that cannot rumble is
                // closed again, which leaves haptic null and later pulses silent.
                if (b.haptic && SDL_HapticRumbleInit(b.haptic) != 0) {
                    SDL_HapticClose(b.haptic);
                    b.haptic = nullptr;
                }
            }
        }
        say("host_window: haptics %s\n", b.haptic ? "available" : "unavailable");
    }
    if (b.haptic)
        SDL_HapticRumblePlay(b.haptic, std::clamp(strength, 0.0f, 1.0f),
                             static_cast<Uint32>(milliseconds));
}

// For callers that hold no window; does nothing when none is open.
void host_haptic_pulse(int32_t milliseconds, float strength) {
    if (g_haptic_window && g_haptic_window->is_open())
        g_haptic_window->haptic_pulse(milliseconds, strength);
}

// Returns true if a request was already pending, because exchange gives back the old value. The
// first call after a clear returns false.
bool host_request_settings_menu() { return g_settings_menu_requested.exchange(1) != 0; }

namespace host_detail {

void clear_settings_menu_request() { g_settings_menu_requested.exchange(0); }

}  // namespace host_detail

}  // namespace corvane
