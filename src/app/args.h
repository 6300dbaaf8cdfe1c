// The run's configuration record and the command line that fills it. The
// record is filled in three layers: defaults (some from the build's run
// options), then the per-game configuration file, then the command line,
// which wins because it comes last.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_options.h"
#include "gba/rom_header.h"

namespace corvane {

struct Args {
    std::string config_path = "game.toml";
    std::string short_name;
    std::string bios_path;
    std::string bios_sha1;
    uint32_t bios_crc32 = 0;
    std::string rom_path;
    std::string rom_sha1;
    uint32_t rom_crc32 = 0;
    std::string save_path;
    std::optional<gba::SaveType> save_type;
    uint64_t save_size = 0;
    int32_t steps = 16;
    int32_t frames = -1;
    int32_t scale = 3;
    int32_t tcp_port = 0;
    bool steps_given = false;
    bool frames_given = false;
    bool window_explicit = false;
    bool quiet = false;
    bool window = false;
    std::string dump_bmp;
    std::string dump_png;
    std::string load_state;
    std::string screen;
    int32_t fullscreen = 0;
    int32_t volume = 100;
    bool linear_filter = false;
    bool sharp_filter = false;
    bool affine_filter = false;
    float gyro_sensitivity = 0.25f;
    bool audio_shadow = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    int32_t bios_skip_intro = -1;  // -1 not set, 0 off, 1 on
    int32_t view_width = 240;
    bool resize_view = false;
    bool touch_emulation = false;
    bool view_density = false;
    float view_zoom = 1.0f;
    int32_t tcp_observe_port = 0;
};

// The options that take a separate value. The pre-scan skips their values and
// the parser fetches them; both consult this one table.
inline constexpr std::array<std::string_view, 24> kCliValueFlags{"--config",
                                                                 "--bios",
                                                                 "--rom",
                                                                 "--bios-sha1",
                                                                 "--rom-sha1",
                                                                 "--rom-crc32",
                                                                 "--steps",
                                                                 "--frames",
                                                                 "--scale",
                                                                 "--tcp",
                                                                 "--tcp-observe",
                                                                 "--dump-bmp",
                                                                 "--dump-png",
                                                                 "--load-state",
                                                                 "--view-width",
                                                                 "--widescreen",
                                                                 "--save",
                                                                 "--save-path",
                                                                 "--gyro-sensitivity",
                                                                 "--sharp-filter",
                                                                 "--linear-filter",
                                                                 "--affine-filter",
                                                                 "--screen",
                                                                 "--volume"};

bool is_cli_value_flag(std::string_view option);

// The defaults, with the build's title, cartridge digest and CRC-32.
Args make_default_args(const RunOptions& options);

// Picks the configuration file before anything is read: "--config" with a
// value, else the last argument that is neither an option nor an option's
// value; the later of the two wins.
void prescan_config_path(int argc, char** argv, Args* args);

// Applies the command line (argument 0 is the program). False at the first
// bad argument, with the reason in `error`; earlier arguments stay applied.
bool parse_cli(int argc, char** argv, Args* args, std::string* error);

// The expected cartridge digest can only be that of the cartridge the build
// was translated from. False, with the reason in `error`, when `given` (from
// `source`, such as "--rom-sha1") names another one; an empty value names
// none.
bool check_expected_rom_sha1(const std::string& given, const RunOptions& options,
                             const std::string& source, std::string* error);

// The argument list as the user and the launcher gave it (element 0 is the
// program), before input validation appends its own: parsed as the run will
// parse it, so that a value option at its end reports the missing value
// instead of taking an appended argument as one, and a --rom-sha1 is checked
// before validation's replaces it. False with the reason in `error`.
bool check_user_arguments(const std::vector<std::string>& arguments, const RunOptions& options,
                          std::string* error);

// True when "--help" or "-h" stands among the arguments (from element 1),
// where the value after "--bios" or "--rom" does not count.
bool help_requested(const std::vector<std::string>& arguments);

// The command-line summary printed for "--help".
void print_usage(std::FILE* out, const char* program);

}  // namespace corvane
