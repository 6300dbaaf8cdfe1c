/*
 * Applies input choices to the launcher model: sources, pad modes, dead zones, mouse and gyro
 * values, and the captures that rebind buttons and shortcuts. Beginning such a capture records
 * which binding is wanted and from which device; a code delivered later is stored only if it comes
 * from that device. Storing does not end the capture, so the caller must advance, cancel or begin
 * another. Map-all repeats these steps in a fixed order for `config_player`. Hotkey and camera
 * captures are only begun and cancelled here. Player numbers are clamped, so one out of range acts
 * on the nearest valid player.
 */
#include "launcher/model_capture.h"

#include <algorithm>
#include <cstring>

#include "launcher/fixed_text.h"

// The order in which map-all asks for buttons, with each index from 0 to 23 present once. Step 4,
// for example, asks for button 16. `launcher_model_map_all_advance` relies on the length of 24.
const int32_t kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                          20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

int clamp_player(int32_t player) { return std::clamp(player, 0, kLauncherMaxPlayers - 1); }

bool has_pad_types(const LauncherModel* m) {
    return m->system_profile && m->system_profile->pad_types &&
           m->system_profile->pad_type_count > 0;
}

// Per-player pad modes follow the source when the host offers them and the
// console has no pad-type table of its own.
bool per_player_modes(const LauncherModel* m) {
    return m->pad_mode_offered && m->per_player_pad_mode && !has_pad_types(m);
}

// A keyboard gets mode 2 and a gamepad mode 1; with no source the last mode stays. The source is
// read from the settings, so callers must store it first.
void follow_source(LauncherModel* m, int p) {
    if (!per_player_modes(m)) return;
    if (m->settings.player_source[p] == 1)
        m->settings.pad_mode[p] = 2;
    else if (m->settings.player_source[p] == 2)
        m->settings.pad_mode[p] = 1;
}

void clear_gamepad(LauncherModel* m, int p) {
    m->pad_instance_id[p] = 0;
    m->settings.pad_slot[p] = 0;
    m->pad_name[p][0] = '\0';
    m->settings.pad_guid[p][0] = '\0';
}

// This is the console's limit, or 12 without a profile. It ignores the player's pad type, which
// `store_captured` tests when a code arrives.
int capture_button_count(const LauncherModel* m) {
    return m->system_profile ? std::clamp(m->system_profile->button_count, 0, kLauncherMaxButtons)
                             : 12;
}

// Clears what other captures left behind. A leftover assist mark, for instance, would send the
// next code to the shortcut tables instead of the player's buttons.
void start_capture(LauncherModel* m, int32_t button, bool pad) {
    m->capture_active = 1;
    m->capture_index = button;
    m->capture_slot = 0;
    m->capture_mouse_ok = 1;
    m->camera_capture_active = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_assist = 0;
    m->hotkey_capture_active = 0;
}

// Changes only the device of an open capture; the wanted index stays as it was.
void switch_to_pad(LauncherModel* m) {
    if (m->capture_active) m->capture_pad = 1;
}

// The source alone is not enough, because cycling to gamepad does not assign a particular pad.
bool gamepad_player(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0] != '\0';
}

}  // namespace

void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t source,
                               int32_t instance_id, const char* name, const char* guid) {
    if (!m) return;
    const int p = clamp_player(player);
    // A negative source means none and forgets the pad. Values above 2 are stored as 2.
    if (source < 0) {
        m->settings.player_source[p] = 0;
        clear_gamepad(m, p);
    } else {
        m->settings.player_source[p] = std::min(source, 2);
        if (source >= 2) {
            m->pad_instance_id[p] = instance_id;
            // One is added so that 0 can mean no pad: instance 0 becomes slot 1.
            m->settings.pad_slot[p] = instance_id + 1;
            launcher_text::copy(m->pad_name[p], name ? name : "Gamepad");
            launcher_text::copy(m->settings.pad_guid[p], guid);
        } else {
            clear_gamepad(m, p);
        }
    }
    follow_source(m, p);
}

int32_t launcher_model_cycle_player_src(LauncherModel* m, int32_t player) {
    if (!m) return 0;
    const int p = clamp_player(player);
    // A stored value out of range is pulled in before the step, so 7 becomes 2 and then wraps to
    // 0. Pad name and id are untouched, unlike in `launcher_model_set_source`.
    const int32_t current = std::clamp(m->settings.player_source[p], 0, 2);
    m->settings.player_source[p] = (current + 1) % 3;
    follow_source(m, p);
    return m->settings.player_source[p];
}

void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode) {
    if (!m || !m->pad_mode_offered || !m->per_player_pad_mode) return;
    const int p = clamp_player(player);
    // With a pad-type table only its own ids are accepted. An unknown mode changes nothing, since
    // clamping could yield an id the table lacks.
    if (has_pad_types(m)) {
        const LauncherSystemProfile* sp = m->system_profile;
        for (int i = 0; i < sp->pad_type_count; ++i)
            if (sp->pad_types[i].id == mode) {
                m->settings.pad_mode[p] = mode;
                return;
            }
        return;
    }
    // A keyboard player can be given only mode 2, in line with `follow_source`.
    if (m->settings.player_source[p] == 1) {
        if (mode == 2) m->settings.pad_mode[p] = 2;
        return;
    }
    m->settings.pad_mode[p] = std::clamp(mode, 1, 2);
}

int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player) {
    if (!m || !m->system_profile) return 12;
    const LauncherSystemProfile* sp = m->system_profile;
    // The console's count stands unless the player's mode matches a pad type, so a saved mode
    // missing from the table still gives a usable number.
    int32_t count = sp->button_count;
    if (has_pad_types(m)) {
        const int32_t mode = m->settings.pad_mode[clamp_player(player)];
        for (int i = 0; i < sp->pad_type_count; ++i)
            if (sp->pad_types[i].id == mode) count = sp->pad_types[i].button_count;
    }
    return std::clamp(count, 0, kLauncherMaxButtons);
}

int32_t launcher_model_source_choice_offered(const LauncherModel* m) {
    return m && !(m->system_profile && m->system_profile->fixed_input_source) ? 1 : 0;
}

int32_t launcher_model_deadzone_applies(const LauncherModel* m, int32_t player) {
    if (!m || !m->deadzone_offered || !launcher_model_source_choice_offered(m)) return 0;
    return m->settings.player_source[clamp_player(player)] == 2 ? 1 : 0;
}

void launcher_model_set_deadzone(LauncherModel* m, int32_t player, int32_t percent) {
    if (!m) return;
    m->settings.deadzone_pct[clamp_player(player)] = std::clamp(percent, 0, 100);
}

int32_t launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta) {
    if (!m) return 0;
    int32_t& v = m->settings.deadzone_pct[clamp_player(player)];
    // The sum is made in 64 bits so that a large delta cannot overflow before the clamp. From 95,
    // a delta of 10 gives 105 and is stored as 100.
    v = static_cast<int32_t>(std::clamp<int64_t>(int64_t(v) + delta, 0, 100));
    return 0;
}

void launcher_model_set_mouse_source(LauncherModel* m, int32_t with_mouse) {
    if (!m || !m->mouse_offered) return;
    // Player 0 moves to the keyboard and loses any pad whether or not the mouse is wanted; the
    // argument decides only the mouse flag.
    m->settings.player_source[0] = 1;
    clear_gamepad(m, 0);
    follow_source(m, 0);
    m->settings.mouse_enabled = with_mouse ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (!m) return;
    // NaN fails every ordered comparison, so the negated test sends it to the lower limit too.
    // Plain values end between 0.01 and 0.5.
    m->settings.mouse_sensitivity = !(value >= 0.01f) ? 0.01f : std::min(value, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int32_t mouse_button, int32_t game_button) {
    if (!m || mouse_button < 0 || mouse_button > 2) return;
    m->settings.mouse_bind[mouse_button] = game_button < 0 ? -1 : game_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (!m || !m->gyro_offered) return;
    // The negated test catches NaN here as well; the range is 0.25 to 4.
    m->settings.gyro_sensitivity = !(value >= 0.25f) ? 0.25f : std::min(value, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    // Switching the skip off takes effect at once. Switching it on only raises a question for
    // `launcher_model_skip_confirm` or `launcher_model_skip_cancel` to settle.
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_confirm_pending = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_pending = 0;
}

int32_t launcher_model_begin_capture(LauncherModel* m, int32_t button) {
    if (!m) return 0;
    const int n = capture_button_count(m);
    if (button < 0 || button >= n) return n;
    start_capture(m, button, false);
    return 1;
}

void launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot) {
    if (!m) return;
    if (button < 0 || button >= capture_button_count(m)) return;
    start_capture(m, button, false);
    // `start_capture` resets the slot to 0, so the choice has to follow it. Values other than 1
    // select slot 0.
    m->capture_slot = slot == 1 ? 1 : 0;
}

void launcher_model_begin_pad_capture(LauncherModel* m, int32_t button) {
    if (!m) return;
    // An index out of range starts nothing new, but turns an already open capture over to the pad.
    if (button >= 0 && button < capture_button_count(m))
        start_capture(m, button, true);
    else
        switch_to_pad(m);
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !launcher_platform_is(m->system_profile, "psx")) return;
    m->map_all_step = 0;
    m->map_all_active = 1;
    m->capture_wait_rest = 0;
    const int p = clamp_player(m->config_player);
    const int n = m->system_profile->button_count;
    if (gamepad_player(m, p)) {
        if (n > 0)
            start_capture(m, 0, true);
        else
            switch_to_pad(m);
    } else if (n > 0) {
        start_capture(m, 0, false);
    }
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    m->map_all_step += 1;
    // Step 23 is the last table entry. The advance to 24 ends the run here, before the table is
    // read out of bounds.
    if (m->map_all_step > 23) {
        m->capture_wait_rest = 0;
        m->map_all_step = 0;
        m->capture_active = 0;
        m->capture_pad = 0;
        m->map_all_active = 0;
        return;
    }
    const int32_t b = kPsxGamepadBindOrder[m->map_all_step];
    const int n = capture_button_count(m);
    const int p = clamp_player(m->config_player);
    if (gamepad_player(m, p)) {
        m->capture_wait_rest = 1;
        if (b < n)
            start_capture(m, b, true);
        else
            switch_to_pad(m);
    } else {
        m->capture_wait_rest = 0;
        if (b < n) start_capture(m, b, false);
    }
}

void launcher_model_begin_assist_capture(LauncherModel* m, int32_t shortcut, int32_t pad) {
    if (!m || !m->assist_rebind_offered || shortcut < 0 || shortcut >= m->assist_count) return;
    m->capture_active = 1;
    m->capture_assist = 1;
    m->hotkey_capture_active = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_index = shortcut;
    m->capture_slot = 0;
}

namespace {

void store_captured(LauncherModel* m, int32_t code, bool pad) {
    // A code from the other device is ignored, so a key press cannot fill a pad binding.
    if (!m || !m->capture_active || (m->capture_pad != 0) != pad) return;
    const int32_t index = m->capture_index;
    if (m->capture_assist) {
        // `assist_count` is tested together with the array size: with a count of 10, index 8 would
        // lie past the eight entries.
        if (index >= 0 && index < m->assist_count && index < kLauncherMaxAssist)
            (pad ? m->settings.assist_pad : m->settings.assist_key)[index] = code;
        return;
    }
    const int p = clamp_player(m->config_player);
    // The player's pad type may have fewer buttons than the console, in which case a code for a
    // button it lacks is dropped.
    if (index >= 0 && index < launcher_model_active_button_count(m, p))
        (pad ? m->settings.pad_binds : m->settings.key_binds)[p][index] = code;
}

}  // namespace

void launcher_model_set_captured_key(LauncherModel* m, int32_t code) { store_captured(m, code, false); }

void launcher_model_set_captured_pad(LauncherModel* m, int32_t code) { store_captured(m, code, true); }

void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player) {
    if (!m || !m->assist_rebind_offered || !m->has_defaults) return;
    const int p = clamp_player(player);
    // Copies one player's whole row of 24 bindings; the other players keep theirs.
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m || !m->assist_rebind_offered) return;
    std::memcpy(m->settings.assist_key, m->assist_default_keys, sizeof m->settings.assist_key);
    std::memcpy(m->settings.assist_pad, m->assist_default_pads, sizeof m->settings.assist_pad);
}

// Also abandons a map-all run, but bindings stored so far remain. Hotkey and camera captures have
// their own cancel functions.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = 0;
    m->capture_assist = 0;
    m->capture_pad = 0;
    m->map_all_active = 0;
    m->capture_wait_rest = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey) {
    if (!m || hotkey < 0 || hotkey >= kLauncherHotkeyCount) return;
    // The button and camera captures are switched off so that they do not compete with this one
    // for the next input.
    m->capture_active = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int32_t index) {
    if (!m || index < 0 || index >= kLauncherCameraKeys) return;
    // A button or hotkey capture gives way here too, after the index has been checked, so a bad
    // index leaves it running.
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture_active = 0;
}
