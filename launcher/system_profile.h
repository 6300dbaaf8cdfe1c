// The read-only per-console tables of the shared launcher: which buttons a
// console binds, how many players it seats, which panels and files it shows.
// The launcher model picks one by the host's console name.
#pragma once

#include <cstdint>

struct LauncherProfile;
struct LauncherMemcardInfo;
struct LauncherModel;

struct LauncherButton {
    const char* name;
    int32_t game_index;
};

struct LauncherPadType {
    int32_t id;
    const char* name;
    int32_t button_count;
};

struct LauncherSystemProfile {
    const char* platform_id;
    const char* name;
    const char* short_code;
    const char* media_noun;
    const LauncherButton* buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    int32_t bind_slots;  // key slots per button (0 counts as 1)
    int32_t ui_mode;
    const LauncherPadType* pad_types;
    int32_t pad_type_count;
    int32_t has_pad_binds;  // the console keeps gamepad bindings
    const int32_t* gamepad_order;
    int32_t gamepad_order_count;
    int32_t gamepad_order_columns;
    int32_t tpak_ports_fixed;
    int32_t save_kind;  // 0 none, 1 battery save file, 2 memory cards
    int32_t save_slot_count;
    int (*memcard_reader)(const char* path, LauncherMemcardInfo* out);
    int32_t capabilities[16];
    int32_t ws_cells_offered;
    int32_t reserved;
    int32_t media_kind;  // 1 disc console
    // Fills the model's disc verdict itself; non-zero on success.
    int (*disc_identify)(const char* path, LauncherModel* model);
    int32_t hotkey_mask;  // bit n offers hotkey n
    const char* const* dashboard_panels;
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_filter_text;
    const char* renderer_labels[2];
    int32_t audio_panel_switch;
    const char* brand_image;
    const char* wordmark_image;
    // The game reads the keyboard and every controller at once: there is no
    // input source to choose.
    int32_t fixed_input_source;
};

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

// Screen-model names of a console table without its own list.
extern const char* const kScreenKindNames[4];

// The table whose console name equals `console_name` ignoring ASCII case,
// in the launcher's fixed order; without a name or a match, the PlayStation
// table when the profile switches on one of its telling features (pad modes,
// window size, renderer, BIOS, supersampling), else the SNES table.
const LauncherSystemProfile* launcher_system_profile_for(const LauncherProfile* profile);

// True when the table's platform id equals `id`.
bool launcher_platform_is(const LauncherSystemProfile* table, const char* id);
