// The host window's private state, shared by the source files that implement
// the window's lifecycle, presentation, input pump, audio and touch. Not for
// use outside src/host.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_bridge.h"
#include "host/color_lut.h"
#include "host/host_overlay.h"
#include "host/input_bindings.h"
#include "host/present_cadence.h"
#include "host/present_layout.h"
#include "host/touch_config.h"
#include "host/touch_pad.h"

namespace corvane::host_detail {

constexpr float kDefaultPxPerMm = 3.7795277f;  // 96 dpi
constexpr int kFingerSlots = 10;

struct FingerSlot {
    int64_t finger_id = 0;
    float x = 0, y = 0;     // drawable pixels
    uint16_t pad_buttons = 0;
    bool active = false;
    bool on_pad = false;
    bool on_toggle = false;
    bool toggle_moved = false;
    float start_x = 0, start_y = 0;
    float grab_x = 0, grab_y = 0;  // toggle centre minus touch-down position
    bool forwarded = false;
};

struct Backend {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* sharp_target = nullptr;
    int32_t sharp_w = 0, sharp_h = 0;
    bool sharp_fallback_reported = false;

    SDL_AudioDeviceID audio_device = 0;
    SDL_GameController* controller = nullptr;
    int32_t controller_id = -1;
    bool controller_gyro = false;
    SDL_Sensor* gyro_sensor = nullptr;
    bool gyro_reported = false;

    FingerSlot fingers[kFingerSlots];
    bool touch_controls = false;
    TouchConfigState touch_state;  // pad visibility and toggle position
    std::string config_dir;
    bool touch_policy_game = false;
    uint32_t touch_claims = 0;
    bool touch_emulation = false;
    float px_per_mm = kDefaultPxPerMm;
    float display_px_per_mm = kDefaultPxPerMm;
    bool dpi_override = false;
    int32_t insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
    uint32_t view_margins[4] = {0, 0, 0, 0};  // left, right, top, bottom

    int32_t drawable_w = 0, drawable_h = 0;
    PresentLayout layout;
    HostOverlayCallback host_overlay = nullptr;
    bool anchor_top = false;
    bool insets_from_env = false;
    bool in_background = false;
    SDL_Haptic* haptic = nullptr;
    bool haptic_probed = false;

    // Audio. The bridge is pulled on SDL's audio thread; audio_mutex
    // serialises every bridge call.
    rab_bridge bridge{};
    bool bridge_ready = false;
    std::mutex audio_mutex;
    bool direct_audio = false;
    bool direct_playing = false;
    int32_t direct_rate = 65536;
    // Direct mode converts the game's rate to the device's through SDL's
    // stream, made again whenever the game's rate changes.
    SDL_AudioStream* direct_stream = nullptr;
    uint32_t direct_stream_rate = 0;
    uint64_t direct_stream_in = 0, direct_stream_out = 0;  // samples through it
    std::vector<int16_t> direct_converted;
    uint64_t direct_pushes = 0, direct_underruns = 0;
    double direct_seconds = 0;
    uint64_t window_samples = 0, window_nonzero = 0;
    long double window_sum_squares = 0;
    int32_t window_peak = 0;
    uint32_t smallest_queued = 0xFFFFFFFFu, largest_queued = 0;
    std::vector<int16_t> audio_scratch;

    std::unique_ptr<runtime::ColorLut> color_lut;
    std::vector<uint8_t> converted;
    int32_t view_w = 240, view_h = 160;
    bool custom_view = false;
    bool resize_view = false;
    bool resizable = false;
    bool linear_filter = false;
    bool sharp_filter = false;

    InputBindings bindings;
    bool rewind_held = false;
    uint32_t rewind_repeat_ms = 0;

    int32_t window_scale = 1;
    int32_t fullscreen_mode = 0;
    int32_t volume = 100;
    bool fps_readout = false;
    std::string title;
    uint32_t fps_window_start = 0;
    int32_t fps_frames = 0;

    std::unique_ptr<PresentCadence> cadence;  // present when cadence statistics are on
    std::string cadence_dump_path;

    ViewFit fit() const {
        if (resize_view) return ViewFit::ResizeDriven;
        return custom_view ? ViewFit::Custom : ViewFit::Native;
    }
    PadGeometry pad_geometry() const;
    PadLayout pad_layout() const { return compute_pad_layout(pad_geometry()); }
    uint16_t held_pad_buttons() const;
    bool touch_feature_on() const { return touch_controls || touch_policy_game || touch_emulation; }
};

// Opens joystick `index` as the controller in use, with its gyro when it has one.
bool open_game_controller(Backend& b, int index);
void open_first_game_controller(Backend& b);
void close_game_controller(Backend& b);
void release_fingers(Backend& b);
// Audio device and bridge (or direct queue) at open, and their release.
void open_audio(Backend& b);
void close_audio(Backend& b);
// (volume x sample) / 100, truncating toward zero.
void scale_volume(const int16_t* in, int16_t* out, uint64_t count, int32_t volume);
void save_touch_state(const Backend& b);
void log_display_mode(SDL_Window* window, const char* label);
void clear_settings_menu_request();

}  // namespace corvane::host_detail
