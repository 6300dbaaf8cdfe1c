// How a host game describes itself to the shared launcher: the plain
// `LauncherProfile` record (zeroed whole by the host and then filled; every
// text and table it points to is borrowed and must outlive the launcher
// window), the callback types a host may put into it, and the small records
// those callbacks fill.
#pragma once

#include <cstdint>

struct LauncherSettings;
struct QuarlLauncherCNetplayCallbacks;

// Result of a BIOS check (zeroed whole by the check before use).
struct QuarlLauncherCBiosVerify {
    int32_t ok;           // 1 when the BIOS is accepted
    int32_t notice;       // show the message in the accepted colour
    char message[160];
    int32_t needs_regen;  // the translated BIOS must be generated again
};

// One disc of a multi-disc game.
struct LauncherDiscEntry {
    int32_t number;            // not above 0: the entry's index + 1
    const char* label;         // may be null or empty
    const char* default_path;  // may be null
};

// What a disc inspection reports; zeroed before the call.
struct LauncherDiscInfo {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t verdict;      // 0 none, 1 accepted, 2 accepted with warnings, 3 refused
    int32_t track_count;  // shown by the verdict panel
    int32_t netplay_id;   // non-zero when the track layout suits netplay
    char title[65];
    char message[160];
    int32_t sbi_state;  // 2 subchannel data present, 1 needed but missing
};

// What a memory-card inspection reports (24 bytes); zeroed before the call.
struct LauncherMemcardInfo {
    int32_t flag;
    uint8_t reserved_a[4];
    uint8_t block_used[15];  // non-zero when the block is in use
    uint8_t reserved_b;
};
static_assert(sizeof(LauncherMemcardInfo) == 24);

// What a transfer-pak inspection reports (152 bytes); zeroed before the call.
struct TpakCartInfo {
    char cart_title[96];
    char save_text[32];
    char cart_id[16];
    int32_t cart_kind;  // 1 red, 2 blue, 3 yellow, 4 green
    int32_t reserved;
};
static_assert(sizeof(TpakCartInfo) == 152);

// Progress report of a running job: fraction (negative when unknown) and text.
using LauncherJobProgress = void (*)(void* job, float fraction, const char* text);

// Each returns non-zero on success.
using LauncherBiosVerifyFn = int (*)(const char* path, QuarlLauncherCBiosVerify* out);
using LauncherDiscIdentifyFn = int (*)(const char* path, LauncherDiscInfo* out);
using LauncherMemcardInspectFn = int (*)(const char* path, LauncherMemcardInfo* out);
using LauncherTpakInspectFn = int (*)(const char* rom_path, const char* save_path, TpakCartInfo* out);
using LauncherPrepareFn = int (*)(const char* input, char* output, int output_size, char* error,
                                  int error_size);
using LauncherPrepareProgressFn = int (*)(const char* input, char* output, int output_size,
                                          char* error, int error_size, LauncherJobProgress progress,
                                          void* job);
// mode: 1 first download, 2 update, 0 install the given archive.
using LauncherToolchainInstallFn = int (*)(int mode, const char* archive, char* error,
                                           int error_size, LauncherJobProgress progress, void* job);
using LauncherToolchainPresentFn = int (*)();
// Fills the version text; returns non-zero when it knows one.
using LauncherToolchainVersionFn = int (*)(char* version, int size);
using LauncherPathsChangedFn = void (*)(void* user_data, const char* rom_path, const char* bios_path);
using LauncherDiscPathsChangedFn = void (*)(void* user_data, const char* const* disc_paths,
                                            int count, const char* bios_path);
using LauncherSubchannelAttachFn = int (*)(const char* disc_path, const char* sbi_path,
                                           char* out_path, int out_path_size, char* message,
                                           int message_size);

struct LauncherProfile {
    const char* title;
    const char* subtitle;
    uint32_t expected_crc32;
    int32_t expected_crc32_set;
    const uint8_t* const* expected_sha256_list;  // binary digests, 32 bytes each
    uint64_t expected_sha256_count;
    const char* const* expected_sha1_list;  // hex text
    uint64_t expected_sha1_count;
    int32_t widescreen_offered;
    int32_t player_count;
    int32_t msu1_offered;
    void* host_data_a;
    const char* msu1_patch_path;
    const char* save_path;
    const char* console_name;
    const char* platform_code;
    const char* config_path;
    const char* keybinds_path;
    int32_t pad_mode_offered;
    int32_t per_player_pad_mode;
    int32_t fixed_pad_mode;
    int32_t controller_panel_switch;
    int32_t aspect_mask;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t supersampling_offered;
    int32_t antialias_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t frame_interp_offered;
    int32_t audio_panel_switch;
    int32_t video_panel_switch_a;
    int32_t video_panel_switch_b;
    int32_t bios_supported;
    int32_t deadzone_offered;
    const char* media_noun;
    const char* const* language_list;
    int32_t language_count;
    LauncherDiscIdentifyFn disc_identify;
    LauncherMemcardInspectFn memcard_inspect;
    const void* backend_hint;
    const char* const* aspect_list;
    int32_t aspect_count;
    int32_t aspect_offered;
    const char* const* audio_list;
    int32_t audio_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t tpak_ports;
    LauncherTpakInspectFn tpak_inspect;
    int32_t controller_page_switch;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char* password_text_path;
    const char* password_host_a;  // caption of the password row
    const char* password_save_path;
    const char* password_host_b;  // label of the password field
    int32_t password_save_size;
    int32_t password_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_enabled;
    const QuarlLauncherCNetplayCallbacks* netplay_callbacks;
    int32_t open_netplay_at_start;
    const char* lobby_host_text;
    int32_t setup_wizard_always;
    LauncherBiosVerifyFn bios_verify;
    LauncherPrepareFn prepare_disc;
    const char* job_text_1;  // caption of the wizard's prepare button
    const char* job_text_2;  // title of the wizard's prepare step
    const char* rom_cfg_name;
    LauncherPathsChangedFn paths_changed;
    void* host_user_data;
    int32_t gyro_offered;
    int32_t sharp_filter_offered;
    int32_t affine_filter_offered;
    const char* const* display_layout_list;
    int32_t display_layout_count;
    int32_t wizard_switch;   // the prepare step works on the selected disc
    const char* job_text_3;  // hint of the wizard's prepare step
    const char* text_preparing_disc;
    const char* text_disc_ready;
    LauncherPrepareProgressFn prepare_disc_progress;
    LauncherPrepareProgressFn rebuild;
    int32_t build_after_prepare;
    int32_t relaunch_after_build;
    const char* text_building;
    const char* text_build_complete;
    LauncherPrepareProgressFn pgo_optimize;
    const char* text_optimizing;
    const char* text_optimize_complete;
    LauncherPrepareProgressFn fmv_timing;
    const char* text_applying_timing;
    const char* text_timing_applied;
    int32_t build_required;
    int32_t toolchain_step;
    LauncherToolchainPresentFn toolchain_present;
    LauncherToolchainInstallFn toolchain_install;
    int32_t video_panel_switch_c;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_wizard_offered;
    LauncherToolchainVersionFn toolchain_versions;       // installed version
    LauncherToolchainVersionFn toolchain_version_query;  // latest version offered
    const char* aspect_host_text_a;  // caption of the aspect row
    const char* aspect_host_text_b;  // tooltip of the aspect row
    const LauncherSettings* default_settings;
    int32_t assist_offered;
    const char* assist_help;
    const char* assist_host_text;
    int32_t assist_switch;  // the launcher may rebind the assist shortcuts
    const char* const* assist_names;
    int32_t assist_count;
    int32_t identity_offered;
    const char* identity_note;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const int32_t* assist_default_keys;
    const int32_t* assist_default_pads;
    int32_t assist_ff_min;
    int32_t assist_ff_max;
    int32_t rom_patch_offered;
    const void* rom_patch_host;
    const char* rom_patch_cache_dir;
    const char* rom_patch_host_b;  // expected SHA-1 text of the patched image
    const LauncherDiscEntry* disc_table;
    int32_t disc_table_count;
    const char* window_icon;  // image file of the window icon
    LauncherDiscPathsChangedFn disc_paths_changed;
    int32_t stylus_offered;
    LauncherSubchannelAttachFn subchannel_attach;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t host_loads_settings;
    int32_t hotkeys_panel_switch;  // offers the "Open launcher" hotkey
    int32_t scanlines_offered;
    const char* const* netplay_view_list;
    int32_t netplay_view_count;
    // What the launcher screens take from the host beyond the fields above.
    int32_t in_game;                // opened from a running game
    const char* rom_patch_note;     // note under the patch choice
    const char* boxart_path;        // cover picture
    const char* credits_text;       // text of the credits view
    const char* msu1_prompt;        // text of the MSU-1 patch offer
    const char* msu1_help;          // text of the MSU-1 rows
    int32_t aspect_experimental;    // mark the aspect row as experimental
};
