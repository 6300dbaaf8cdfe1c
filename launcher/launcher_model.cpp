/*
 * Holds the launcher's name tables and the small operations that switch views, record a status
 * message and turn settings into text for the screens. They work directly on the caller's model
 * and allocate nothing, and each one that takes a model accepts null, either doing nothing or
 * giving a fallback value.
 */
#include "launcher/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/fixed_text.h"

// The order follows LauncherView 0..7; views 8 and 9 are valid but have no entry, so their name
// reads "?".
const char* const kViewNames[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits",    "Lobby"};
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};
// Raising the count without adding a name would leave a null entry, which launcher_hotkey_name
// would return.
const char* const kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",        "Reset",          "Pause",        "Pause (dimmed)",  "Fast-forward",
    "Window bigger",     "Window smaller", "Volume up",    "Volume down",     "FPS readout",
    "Toggle renderer",   "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu",  "Open launcher",  "Fast-forward toggle"};
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                     "S",  "A",    "D",    "C",     "Enter", "RShift"};

void launcher_model_set_view(LauncherModel* model, int32_t view) {
    if (!model || view < 0 || view > kViewSignIn) return;
    // This needs the old view, so it runs before the assignment; choosing the list again while on
    // it keeps the request.
    if (model->view == kViewNetplayList && view != kViewNetplayList)
        model->lobby_list_requested = 0;
    model->view = view;
}

void launcher_model_open_config(LauncherModel* model, int32_t player) {
    if (!model) return;
    model->view = kViewController;
    model->config_player = std::clamp(player, 0, kLauncherMaxPlayers - 1);
}

int32_t launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int32_t n = std::clamp(m->player_count, 1, 8);
    // The test uses the unclamped count: 5 players on "psx" without multitap give 2, with multitap
    // 5. Elsewhere 12 gives 8 and 0 gives 1.
    return m->player_count > 2 && launcher_platform_is(m->system_profile, "psx") && !m->settings.multitap ? 2 : n;
}

const char* launcher_view_name(int32_t view) {
    return view >= 0 && view < 8 ? kViewNames[view] : "?";
}

const char* launcher_button_name(int32_t index) {
    return index >= 0 && index < 12 ? kButtonNames[index] : "?";
}

const char* launcher_hotkey_name(int32_t index) {
    return index >= 0 && index < kLauncherHotkeyCount ? kHotkeyNames[index] : "?";
}

const char* launcher_model_scale_label(const LauncherModel* model) {
    // The buffer is reused, so the text holds only until the next call.
    static char label[8];
    const int32_t scale = model ? model->settings.window_scale : 0;
    // The cap keeps the longest text, "999999x", at eight bytes with its terminator.
    std::snprintf(label, sizeof label, "%dx", scale > 0 ? std::min(scale, 999999) : 1);
    return label;
}

const char* launcher_model_freq_label(const LauncherModel* model) {
    static char label[16];
    std::snprintf(label, sizeof label, "%d Hz", model ? model->settings.audio_freq : 0);
    return label;
}

void lm_set_status(LauncherModel* m, LauncherStatusTopic topic, bool failed, const char* text) {
    if (!m) return;
    launcher_text::copy(m->status_message, launcher_text::or_empty(text));
    m->status_topic = topic;
    // Tested on the stored text, so an empty message also clears the failure mark.
    m->status_failed = failed && m->status_message[0] ? 1 : 0;
}

const char* launcher_model_player_src_label(const LauncherModel* model, int32_t player) {
    if (!model) return "None";
    const int p = std::clamp(player, 0, kLauncherMaxPlayers - 1);
    const int32_t source = model->settings.player_source[p];
    if (source <= 0) return "None";
    if (source == 1)
        return p == 0 && model->mouse_offered && model->settings.mouse_enabled ? "Keyboard + Mouse"
                                                                               : "Keyboard";
    const char* name = model->pad_name[p];
    if (*name && std::strcmp(name, "Gamepad") != 0) return name;
    if (model->settings.pad_guid[p][0]) return model->settings.pad_guid[p];
    return "Gamepad";
}
