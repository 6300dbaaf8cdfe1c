// The one record in which a build states what is particular to its game:
// title, expected cartridge digest, view limits, assist and rewind defaults,
// optional game callbacks, side-file names, the default save path and the
// launcher's capability switches. The process entry fills it once; everything
// after reads it through a const reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gba/solar_sensor.h"

namespace corvane {

struct GameFrameInfo;
struct TouchFrameInput;
struct GbaNetplayBoot;
class HostOverlay;

// A netplay session offered by a netplay host. This build never creates one.
class NetplaySession {
  public:
    virtual ~NetplaySession() = default;
    virtual bool active() const = 0;
    // Boots the game for the session; empty when the host cannot.
    std::function<int32_t(const GbaNetplayBoot&)> boot;
};

// Flags a game may set for the resize-driven view.
struct ViewPolicy {
    bool native = false;      // keep 240 x 160 whatever the window
    bool anchor_top = false;  // place the picture at the top of the window
};

// Appends `length` bytes of text to whatever `target` collects.
using TextSink = void (*)(void* target, const char* bytes, std::size_t length);

using ViewMarginCallback = void (*)(uint32_t left, uint32_t right);
using ViewPolicyCallback = void (*)(ViewPolicy* policy);
using FrameStartCallback = void (*)(const GameFrameInfo* frame);
// Returns the keys the touches press, active-low; the low 10 bits count.
using TouchMappingCallback = uint32_t (*)(const TouchFrameInput* input);
using HostOverlayCallback = void (*)(HostOverlay* overlay);
// Non-zero when the game handled the debug-server request line.
using GameCommandCallback = int (*)(const char* line, TextSink reply, void* reply_target);
using GameDiagnosticsCallback = void (*)(TextSink write, void* target);

struct RunOptions {
    std::shared_ptr<NetplaySession> netplay_session;
    const char* title = nullptr;
    const char* rom_sha1 = nullptr;
    // The BIOS the translated code was made from; null: the build's.
    const char* bios_sha1 = nullptr;
    // The header title and game code of the cartridge the build was
    // translated from; with rom_sha1 they name it in messages.
    const char* cart_title = nullptr;
    const char* cart_code = nullptr;
    uint32_t rom_crc32 = 0;
    uint16_t max_view_width = 0;
    uint16_t max_resize_width = 0;
    uint16_t max_view_height = 0;
    bool resize_view_capable = false;
    uint8_t view_density_default = 0;
    float mm_per_pixel = 0.0f;
    bool resume_suspended = false;
    uint8_t window_option = 0;
    bool window_resizable = false;
    bool fps_readout = false;
    bool assist_gated = false;
    uint8_t assist_tools_default = 0;
    uint8_t fast_forward_default = 0;
    uint8_t rewind_seconds = 0;
    uint8_t rewind_interval = 0;
    ViewMarginCallback view_margin_callback = nullptr;
    ViewPolicyCallback view_policy_callback = nullptr;
    FrameStartCallback frame_start_callback = nullptr;
    TouchMappingCallback touch_mapping_callback = nullptr;
    uint32_t touch_claims = 0;
    int32_t touch_pad_default = 0;
    HostOverlayCallback host_overlay_callback = nullptr;
    GameCommandCallback game_command_callback = nullptr;
    GameDiagnosticsCallback game_diagnostics_callback = nullptr;
    bool solar_sensor = false;
    gba::BrightnessSource solar_provider = nullptr;
    float gyro_calibration = 0.0f;
    const char* region = nullptr;
    const char* config_file = nullptr;
    const char* config_ini_name = nullptr;    // null: "config.ini"
    const char* keybinds_ini_name = nullptr;  // null: "keybinds.ini"
    const char* rom_cfg_name = nullptr;       // null: "rom.cfg"
    const char* bios_cfg_name = nullptr;      // null: "bios.cfg"
    const char* default_save_path = nullptr;
    bool rom_patching = false;
    const void* launcher_patch_data = nullptr;
    const char* launcher_rom_sha1 = nullptr;
    const void* launcher_patch_extra = nullptr;
    bool launcher_widescreen = false;
    bool launcher_resize_view = false;
    bool gyro_supported = false;
    bool sharp_filter_offered = false;
    uint8_t sharp_filter_default = 0;
    bool affine_filter_offered = false;
    uint8_t affine_filter_default = 0;
    uint16_t launcher_max_view_width = 0;
    const char* const* aspect_names = nullptr;
    const uint16_t* aspect_view_widths = nullptr;
    int32_t aspect_count = 0;
    const void* launcher_profile_data = nullptr;
};

// This build's options. The texts are static; the record may be copied.
RunOptions make_run_options();

// The digest of the one BIOS image these options accept.
const char* accepted_bios_sha1(const RunOptions& options);

// The cartridge the options expect, for messages: its title, game code and
// SHA-1 as far as they are known, e.g. "STAR DRIFT" (CDMO, SHA-1 60ba...).
std::string describe_cartridge(const RunOptions& options);

}  // namespace corvane
