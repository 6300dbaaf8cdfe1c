// The launcher's whole state: one flat record of fixed size, built by
// `launcher_model_init`, changed only through the `launcher_model_`
// operations (declared in the model_*.h headers beside this one) and drawn by
// the launcher screens. Texts are inline and always terminated; pointer
// fields borrow the host profile's data, which lives while the window is
// open. This header also holds the views and the small label operations.
#pragma once

#include <cstdint>

#include "launcher/launcher_profile.h"
#include "launcher/launcher_settings.h"
#include "launcher/system_profile.h"

struct QuarlLauncherCModCallbacks;

constexpr int kLauncherLabelSize = 32;
constexpr int kLauncherHotkeyCount = 18;
constexpr int kLauncherCameraKeys = 12;
constexpr int kLauncherMaxDiscs = 8;

enum LauncherView : int32_t {
    kViewDashboard = 0,
    kViewSettings = 1,
    kViewController = 2,
    kViewNetplayList = 3,
    kViewMods = 4,
    kViewAssist = 5,
    kViewCredits = 6,
    kViewLobby = 7,
    kViewNetplayMode = 8,
    kViewSignIn = 9,
};

// The control whose operation last wrote `status_message`, so the screens
// show the outcome under it.
enum LauncherStatusTopic : uint8_t {
    kStatusGeneral = 0,
    kStatusGameFile = 1,
    kStatusBatterySave = 2,
};

enum LauncherAction : int32_t {
    kActionNone = 0,
    kActionPlay = 1,
    kActionQuit = 2,
    kActionRelaunch = 3,
};

struct LauncherModel {
    // 1. Captions and host texts.
    const char* title;
    const char* subtitle;
    const char* console_name;
    const char* rom_cfg_name;

    // 2. Host switches and paths.
    uint8_t widescreen_offered;
    uint8_t msu1_offered;
    void* host_data_a;
    const char* msu1_patch_path;
    uint8_t msu1_patch_offer;
    uint8_t msu1_patch_handled;
    uint8_t has_save_path;
    const char* save_path;
    uint8_t solar_offered;
    uint8_t host_loads_settings;
    uint8_t launcher_hotkey_offered;
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;

    // 3. Password save of the SNES sibling.
    const char* password_text_path;
    const char* password_caption;
    const char* password_save_path;
    const char* password_label;
    int32_t password_save_size;
    int32_t password_offset;
    char password_text[128];

    // 4. Light gun (NES).
    uint8_t zapper_offered;
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;

    // 5. Memory-card inspection (PlayStation).
    uint16_t memcard_used_mask[2];
    uint8_t memcard_created[2];
    uint8_t memcard_inspect_flag[2];
    uint8_t memcard_ready[2];

    // 6. Host callbacks, job texts and the set-up wizard's switches.
    LauncherDiscIdentifyFn disc_identify;
    LauncherSubchannelAttachFn subchannel_attach;
    LauncherMemcardInspectFn memcard_inspect;
    LauncherBiosVerifyFn bios_verify;
    LauncherPathsChangedFn paths_changed;
    LauncherDiscPathsChangedFn disc_paths_changed;
    void* host_user_data;
    LauncherPrepareFn prepare_disc;
    LauncherPrepareProgressFn prepare_disc_progress;
    LauncherPrepareProgressFn rebuild;
    LauncherPrepareProgressFn pgo_optimize;
    LauncherPrepareProgressFn fmv_timing;
    const char* prepare_button_caption;
    const char* prepare_step_title;
    const char* prepare_step_hint;
    const char* text_preparing_disc;
    const char* text_disc_ready;
    const char* text_building;
    const char* text_build_complete;
    const char* text_optimizing;
    const char* text_optimize_complete;
    const char* text_applying_timing;
    const char* text_timing_applied;
    uint8_t prepare_uses_selected_disc;
    uint8_t build_after_prepare;
    uint8_t relaunch_after_build;
    uint8_t build_required;
    uint8_t toolchain_step;
    LauncherToolchainPresentFn toolchain_present;
    LauncherToolchainInstallFn toolchain_install;
    LauncherToolchainVersionFn toolchain_versions;
    LauncherToolchainVersionFn toolchain_version_query;
    uint8_t media_prepared;
    char built_game_path[512];

    // 7. Window hint and transfer pak.
    const void* backend_hint;
    int32_t tpak_ports;
    LauncherTpakInspectFn tpak_inspect;
    TpakCartInfo tpak_info[4];
    uint8_t tpak_ready[4];

    // 8. Host lists and switches.
    const char* const* audio_list;
    int32_t audio_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    uint8_t controller_page_switch;
    uint8_t mouse_offered;
    uint8_t gyro_offered;
    uint8_t sharp_filter_offered;
    uint8_t affine_filter_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t shader_offered;

    // 9. Netplay, mods and cartridge patch.
    uint8_t netplay_enabled;
    const QuarlLauncherCNetplayCallbacks* netplay_callbacks;
    const char* const* netplay_view_list;
    int32_t netplay_view_count;
    uint8_t setup_wizard_offered;
    uint8_t open_netplay_at_start;
    const char* lobby_host_text;
    int32_t netplay_mode;
    char netplay_status[160];
    uint8_t lobby_list_requested;
    int32_t selected_lobby;
    uint8_t in_lobby_local;
    char lobby_url[256];
    char lobby_name[96];
    char netplay_port_text[16];
    char netplay_local_address[64];
    char netplay_direct_address[64];
    int32_t netplay_input_delay;
    int32_t netplay_input_prediction;
    uint8_t netplay_rollback;
    const QuarlLauncherCModCallbacks* mod_callbacks;
    int32_t mod_feature_selected;
    int32_t mod_package_selected;
    uint8_t mod_show_packages;
    char mod_search[96];
    char mod_status[256];
    uint8_t rom_patch_offered;
    const void* rom_patch_host;
    const char* rom_patch_cache_dir;
    const char* rom_patch_host_b;
    const char* rom_patch_note;
    char rom_patch_status[256];
    char effective_rom_path[512];
    char effective_rom_sha1[41];

    // 10. Aspect and layout lists, assist tools.
    const char* const* aspect_list;
    int32_t aspect_count;
    uint8_t aspect_offered;
    uint8_t aspect_experimental;
    const char* aspect_caption;
    const char* aspect_tooltip;
    uint8_t adaptive_view_offered;
    const char* const* display_layout_list;
    int32_t display_layout_count;
    uint8_t assist_offered;
    const char* assist_help;
    uint8_t stylus_offered;
    uint8_t assist_rebind_offered;
    const char* const* assist_names;
    int32_t assist_count;
    const char* assist_host_text;
    int32_t assist_ff_min;
    int32_t assist_ff_max;
    int32_t assist_default_keys[kLauncherMaxAssist];
    int32_t assist_default_pads[kLauncherMaxAssist];

    // 11. Players, checks and capability switches.
    int32_t player_count;
    uint32_t expected_crc32;
    int32_t expected_crc32_set;
    const uint8_t* const* sha256_list;
    uint64_t sha256_count;
    const char* const* sha1_list;
    uint64_t sha1_count;
    uint8_t pad_mode_offered;
    uint8_t per_player_pad_mode;
    int32_t fixed_pad_mode;
    uint8_t controller_panel_switch;
    int32_t aspect_mask;  // bit 1 offers 16:9, bit 2 offers 21:9
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t supersampling_offered;
    uint8_t antialias_offered;
    uint8_t texture_filter_offered;
    uint8_t fmv_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t scanlines_offered;
    uint8_t frame_interp_offered;
    uint8_t spu_hq_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t skip_fmv_offered;
    uint8_t perspective_texturing_offered;
    uint8_t video_panel_switch_c;
    uint8_t bios_supported;
    uint8_t deadzone_offered;
    uint8_t identity_offered;
    const char* identity_note;
    const char* media_noun;
    const char* const* language_list;
    int32_t language_count;
    const LauncherSystemProfile* system_profile;

    // 12. Cartridge.
    uint8_t rom_set;
    char rom_path[512];
    char rom_sha1_hex[41];
    char rom_name[128];
    char rom_size_label[48];
    uint8_t crc32_ok;
    uint8_t sha256_ok;
    uint8_t sha1_ok;

    // 13. Discs and the disc verdict.
    const LauncherDiscEntry* disc_table;
    int32_t disc_count;
    int32_t disc_selected;
    char disc_paths[kLauncherMaxDiscs][512];
    char disc_labels[kLauncherMaxDiscs][32];
    char disc_serial[16];
    char disc_region[8];
    int32_t disc_identified;
    int32_t disc_verdict;  // 0 none, 1 accepted, 2 accepted with warnings, 3 refused
    int32_t disc_track_count;
    int32_t disc_netplay_id;
    char disc_title[65];
    char disc_message[160];
    int32_t disc_sbi_state;

    // 14. Settings and the profile's defaults.
    LauncherSettings settings;
    LauncherSettings defaults;
    uint8_t has_defaults;

    // 15. Run state.
    int32_t view;
    int32_t action;  // LauncherAction
    int32_t config_player;
    uint8_t skip_confirm_pending;
    uint8_t pgo_confirm_open;
    uint8_t fmv_timing_confirm_open;
    uint8_t setup_open;
    int32_t setup_step;
    uint8_t toolchain_auto_download;
    uint8_t toolchain_installed;
    uint8_t toolchain_update_available;
    uint8_t toolchain_update_skipped;
    char toolchain_version[64];
    char toolchain_latest[64];
    char toolchain_zip_path[512];
    uint8_t bios_ok;
    uint8_t bios_notice;
    uint8_t bios_needs_regen;
    char bios_status[256];
    uint8_t bios_confirm_open;
    char bios_pending_path[512];
    uint8_t bios_reopen_setup;
    uint8_t bios_restore_previous;
    char bios_previous_path[512];
    uint8_t bios_prompt_open;
    uint8_t job_running;
    float job_pulse;
    float job_progress;  // -1 unknown
    char job_title[128];
    char job_detail[256];
    char status_message[256];
    // What the launcher screens keep in the model beyond the operations above.
    uint8_t status_topic;   // LauncherStatusTopic: whose outcome status_message tells
    uint8_t status_failed;  // that outcome is a failure
    char bios_refused_path[512];  // a picked BIOS the check turned away (bios_status says why)
    uint8_t in_game;
    uint8_t settings_saved_on_close;
    const char* boxart_path;
    const char* credits_text;
    const char* msu1_prompt;
    const char* msu1_help;
    const char* window_icon;
    char error_text[256];

    // 16. Netplay texts, capture and display state.
    int32_t player_seats;
    uint8_t restore_confirm_open;
    int32_t pad_instance_id[kLauncherMaxPlayers];
    char pad_name[kLauncherMaxPlayers][64];
    uint8_t capture_active;
    int32_t capture_index;
    int32_t capture_slot;
    uint8_t capture_pad;
    uint8_t map_all_active;
    uint8_t capture_wait_rest;
    int32_t map_all_step;
    uint8_t capture_mouse_ok;
    uint8_t camera_capture_active;
    int32_t camera_capture_index;
    uint8_t capture_assist;
    uint8_t hotkey_capture_active;
    int32_t hotkey_capture_index;
    char key_label[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
    char key_label_alt[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
    char pad_label[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
    char camera_label[kLauncherCameraKeys][kLauncherLabelSize];
    char hotkey_label[kLauncherHotkeyCount][kLauncherLabelSize];
};

// Label tables.
extern const char* const kViewNames[8];
extern const char* const kButtonNames[12];
extern const char* const kHotkeyNames[kLauncherHotkeyCount];
extern const char* const kP1Defaults[12];

// Ignores a view outside 0..9; leaving the netplay list drops its pending
// lobby request.
void launcher_model_set_view(LauncherModel* model, int32_t view);
// The controller configuration view for `player` (clamped 0..7).
void launcher_model_open_config(LauncherModel* model, int32_t player);
// The players the screens show: all of them (1..8), but only two of a
// PlayStation game's while its multitap is off; 1 without a model.
int32_t launcher_model_visible_player_count(const LauncherModel* model);

// "?" for an index outside the table.
const char* launcher_view_name(int32_t view);
const char* launcher_button_name(int32_t index);
const char* launcher_hotkey_name(int32_t index);

// Sets `status_message` with the control it belongs to and whether it
// reports a failure.
void lm_set_status(LauncherModel* model, LauncherStatusTopic topic, bool failed, const char* text);

// "%dx" of the window scale (1 when not positive).
const char* launcher_model_scale_label(const LauncherModel* model);
// "%d Hz" of the sample rate.
const char* launcher_model_freq_label(const LauncherModel* model);
// "None", "Keyboard", "Keyboard + Mouse", or the player's gamepad name.
const char* launcher_model_player_src_label(const LauncherModel* model, int32_t player);
