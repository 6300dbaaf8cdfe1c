// The desktop host of a windowed run: one SDL window with a 2D renderer that
// shows each frame (aspect fit, scalers, colour correction, on-screen pad,
// overlay drawing), the input pump that turns keyboard, controller, mouse,
// touch and gyro input into one record per host step, and the audio device
// fed through the resampling bridge.
//
// Everything runs on the game thread; SDL's audio thread only pulls from the
// bridge under the audio lock. The run loop drives it in this order:
//   open -> load_input_config -> configure_touch -> set_touch_config_dir
//   -> set_host_overlay -> set_view_margins -> set_fullscreen, set_volume,
//   set_fps_readout -> per frame: present, push_audio_samples, pump -> close.
#pragma once

#include <cstdint>

#include "host/host_overlay.h"

namespace corvane {

namespace host_detail {
struct Backend;
}

// One host step's input, from HostWindow::pump.
struct HostInput {
    bool quit = false;  // closed window, window close, Escape, quit or terminate event
    uint16_t keys = 0x3FF;  // GBA key mask, active low: A B Select Start Right Left Up Down R L
    int32_t save_slot = 0;  // 1-9: Shift+F1..F9
    int32_t load_slot = 0;  // 1-9: F1..F9 without Shift
    bool solar_brighter = false;
    bool solar_dimmer = false;
    bool solar_live = false;
    bool turbo = false;   // fast-forward held
    bool rewind = false;  // pulse: first pump of a hold, then every 500 ms
    bool toggle_fullscreen = false;
    bool toggle_pause = false;
    bool window_bigger = false;
    bool window_smaller = false;
    bool volume_up = false;
    bool volume_down = false;
    bool toggle_fps = false;
    int32_t mouse_dx = 0;     // relative horizontal motion while mouse_tilt
    bool mouse_tilt = false;  // left button held, no touch feature on
    float gyro_z = 0;         // rad/s around z, 0 inside the dead zone
    bool background = false;  // entered the background (once per period)
    bool terminating = false;
};

class HostWindow {
  public:
    HostWindow() = default;
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // This build always has the SDL host.
    static bool is_available() { return true; }

    // Opens the window (width x scale by height x scale), renderer, frame
    // texture, controller, gyro sensor, audio device and colour table.
    // False, with one "host_window: ..." line on standard error, when the
    // video subsystem, window, renderer or texture cannot be created; audio,
    // controllers and sensors are optional. `screen_kind` may be null.
    bool open(int32_t scale, int32_t width, int32_t height, const char* title,
              const char* screen_kind, bool linear_filter, bool sharp_filter, bool resize_driven_view,
              bool resizable);
    void close();
    bool is_open() const { return open_; }

    // A value the run set-up keeps here; no window operation reads it.
    void set_caller_option(uint32_t option) { caller_option_ = option; }
    uint32_t caller_option() const { return caller_option_; }

    void set_title(const char* title);
    // New view size for later frames; false (old size kept) when the texture
    // cannot be created or a size is not positive.
    bool set_surface_size(int32_t width, int32_t height);
    bool drawable_size(int32_t* width, int32_t* height) const;

    // One frame of view width x view height RGB24 pixels, rows packed.
    void present(const uint8_t* frame);
    HostInput pump();
    // Keeps the window responsive during long guest runs without taking
    // events from the queue.
    void service_events();

    // Reads "keybinds.ini" and "config.ini" in `folder`.
    void load_input_config(const char* folder, bool assist_tools_default, int32_t fast_forward_default);

    // Mono signed 16-bit samples made at `rate` Hz (the sound unit's rate,
    // which the game may change at any time).
    void push_audio_samples(const int16_t* samples, uint64_t count, uint32_t rate);
    void set_audio_enabled(bool enabled);
    bool audio_enabled() const;

    void configure_touch(bool game_policy, uint32_t claims, int pad_default, bool emulation);
    void set_touch_config_dir(const char* folder);
    bool touch_pad_visible() const;
    void set_touch_pad_visible(bool visible);

    bool assist_tools_enabled() const;
    int32_t fast_forward_multiplier() const;
    void set_fullscreen(int32_t mode);  // 0 windowed, 1 borderless desktop, 2 exclusive
    int32_t fullscreen() const;
    void adjust_scale(int32_t delta);   // windowed only; 1..8
    int32_t window_scale() const;
    void set_volume(int32_t volume);    // 0..100
    int32_t volume() const;
    void set_linear_filter(bool on);
    bool linear_filter() const;
    void set_resize_driven_view(bool on);
    void set_view_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
    void set_host_overlay(HostOverlayCallback callback);
    float px_per_mm() const;
    void set_presentation_anchor_top(bool on);
    void set_fps_readout(bool on);
    bool fps_readout() const;

    // Blocks while the application is in the background; false when it was
    // terminated meanwhile.
    bool wait_for_foreground();
    void haptic_pulse(int32_t milliseconds, float strength);

  private:
    bool open_ = false;
    host_detail::Backend* backend_ = nullptr;
    uint32_t caller_option_ = 0;
};

// Rumble on the window that opened last, when it is open.
void host_haptic_pulse(int32_t milliseconds, float strength);
// Returns whether a request was already pending.
bool host_request_settings_menu();

}  // namespace corvane
