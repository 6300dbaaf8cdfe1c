// This game's share of the launcher's settings file "config.ini": the
// `[Launcher]` and `[Solar]` sections, and the small "game.toml" reader with
// which the launcher entry finds the BIOS and cartridge paths. The same file
// holds sections of other owners (hotkeys, touch controls), so each writer
// replaces only its own section and keeps every other line.
#pragma once

#include <string>

namespace corvane_seam {

struct SeamConfig {
    int scale = 3;
    int fullscreen = 0;  // 0 windowed, 1 borderless desktop, 2 exclusive
    int linear_filter = 0;
    int sharp_filter = -1;   // -1 not set
    int affine_filter = -1;  // -1 not set
    int screen = 0;          // index into kScreenTokens
    int volume = 100;
    int skip_launcher = 0;
    int widescreen = 0;
    int aspect_index = 0;
    int adaptive_view = 0;
    int netplay_view = 0;
    float gyro_sensitivity = 1.0f;
    int assist_tools = -1;                   // -1 not set
    int assist_fast_forward_multiplier = 0;  // 0 not set
    int assist_rewind_key = 30;
    int assist_fast_key = 31;
    int assist_rewind_pad = 109;
    int assist_fast_pad = 111;
    int rom_patch_enabled = 0;
    std::string rom_patch_path;
};

struct SeamSolar {
    std::string zip;
    std::string country = "us";
    int source = 0;  // 1 manual, 0 live
    int manual_step = 0;
    int full_sun = 900;
};

extern const char* const kScreenTokens[5];

// Fills the fields found in `[Launcher]` and clamps them; a file that cannot
// be read changes nothing.
void seam_config_load(const std::string& path, SeamConfig* config);
// Replaces `[Launcher]` (moved to the end of the file); false when the file
// could not be written, which leaves it as it was.
bool seam_config_save(const std::string& path, const SeamConfig& config);

void seam_solar_load(const std::string& path, SeamSolar* solar);
// Replaces `[Solar]`, keeping the section's unknown pairs after the known ones.
bool seam_solar_save(const std::string& path, const SeamSolar& solar);

// The quoted path of `key` in `[section]` of a TOML file, joined to the
// file's folder when relative; "" when the file, section or key is missing.
std::string toml_path_value(const std::string& file, const std::string& section,
                            const std::string& key);

}  // namespace corvane_seam
