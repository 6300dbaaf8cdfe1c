// The launcher's persistent settings: one plain record exchanged whole
// between a host game and the launcher model. The host keeps it between runs
// (this game stores its share in "config.ini"); the model sanitises it at
// start-up and hands it back at close.
#pragma once

#include <cstdint>

constexpr int kLauncherMaxPlayers = 8;
constexpr int kLauncherMaxButtons = 24;
constexpr int kLauncherMaxAssist = 8;
constexpr int kLauncherPathSize = 512;
// Size of the netplay launch record a lobby fills when it starts a match.
constexpr int kNetplayLaunchSize = 236;

struct LauncherSettings {
    int32_t output_method;  // renderer back end 0..2
    int32_t window_scale;
    int32_t fullscreen;  // 0 off, 1 borderless, 2 exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t reserved;
    int32_t audio_enabled;
    int32_t audio_freq;
    int32_t volume;
    int32_t player_source[kLauncherMaxPlayers];  // 0 none, 1 keyboard, 2 gamepad
    int32_t deadzone_pct[kLauncherMaxPlayers];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[kLauncherPathSize];
    int32_t pad_mode[kLauncherMaxPlayers];
    int32_t aspect_index;
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[kLauncherPathSize];
    char memcard_path[2][kLauncherPathSize];
    int32_t memcard_enabled[2];
    char audio_device[128];
    char tpak_rom_path[4][kLauncherPathSize];
    char tpak_save_path[4][kLauncherPathSize];
    int32_t tpak_enabled[4];  // 1 on, -1 off, 0 on when a cartridge is set
    int32_t mouse_enabled;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_dir[kLauncherPathSize];
    int32_t ws_cells;
    int32_t adaptive_view;
    char netplay_name[64];
    unsigned char netplay_launch[kNetplayLaunchSize];
    char pad_guid[kLauncherMaxPlayers][40];
    float gyro_sensitivity;
    int32_t sharp_filter;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;  // 0 live, 1 fixed
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools;
    int32_t key_binds[kLauncherMaxPlayers][kLauncherMaxButtons];
    int32_t pad_binds[kLauncherMaxPlayers][kLauncherMaxButtons];
    int32_t assist_ff_multiplier;
    int32_t assist_key[kLauncherMaxAssist];
    int32_t assist_pad[kLauncherMaxAssist];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char player_name[64];
    char shader_path[kLauncherPathSize];
    int32_t fmv_filter;  // 1 Nearest, 2 Bilinear, 3 Sharp, 4 Bicubic
    int32_t vsync;       // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_enabled;
    char rom_patch_path[kLauncherPathSize];
    char rom_patch_source_path[kLauncherPathSize];
    char rom_patch_sha1[41];
    char rom_patch_crc32[11];
    int32_t rewind_enabled;
    int32_t disc_number;
    int32_t virtual_stylus;  // 1 on, -1 off, 0 the profile's default
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_name[64];
    int32_t pad_slot[kLauncherMaxPlayers];  // gamepad instance id + 1, 0 none
    int32_t scanlines;
    int32_t scanline_strength_pct;
    int32_t netplay_view;
};
