/*
 * Decides for each SDL event whether the GUI or a waiting capture gets it, and stores what was
 * captured through the launcher_binds and launcher_model setters. route_event sends key presses to
 * key_capture for every kind of capture; other events can only serve a button capture, from the
 * mouse, an assist pad or the player's pad. poll_pad_capture runs beside it and reads held
 * direction buttons, sharing capture_index and capture_wait_rest with the event path. Stored
 * player bindings finish in after_button_capture, so a map-all walk moves on from either path.
 */
#include "launcher/ui/capture_router.h"

#include <cstdlib>
#include <cstring>

#include "launcher/bindings_dispatch.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/model_capture.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

using corvane::launcher::launcher_input_gamepad_at_rest;
using corvane::launcher::launcher_input_gamepad_button_mask;

// SDL axes run from -32768 to 32767, so a stick or trigger must pass about 61 percent of its
// travel; smaller drift is ignored.
constexpr int kAxisThreshold = 20000;
constexpr int kExpect[4] = {11, 12, 13, 14};  // the d-pad buttons, up down left right

bool platform_is(const LauncherModel* m, const char* id) {
    return m->system_profile && m->system_profile->platform_id && std::strcmp(m->system_profile->platform_id, id) == 0;
}

// With no profile this is 0, which sends callers down the single-binding path.
int bind_slots(const LauncherModel* m) { return m->system_profile ? m->system_profile->bind_slots : 0; }

// config_player counts from 0, while the launcher_binds calls take players from 1.
int player_number(const LauncherModel* m) { return m->config_player + 1; }

// After a stored binding: the next step of the PlayStation walk, or done.
void after_button_capture(LauncherModel* m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

void cancel_everything(LauncherModel* m) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    // The automatic mapping walk would start the next capture at once.
    automap_stop();
}

// Tests the captures in the same order as key_capture. Camera and hotkey captures close
// themselves; a button capture ends in after_button_capture, so Backspace during a map-all walk
// clears the row and moves on.
void clear_binding(LauncherModel* m) {
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, 0);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active) {
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (m->capture_pad) {
        if (m->capture_assist)
            launcher_model_set_captured_pad(m, 0);
        else
            launcher_binds_set_pad_button(m, player_number(m), m->capture_index, 0, 0, 0);
    } else if (m->capture_assist) {
        launcher_model_set_captured_key(m, 0);
    } else if (bind_slots(m) >= 2) {
        if (platform_is(m, "psx"))
            launcher_binds_set_button_slot(m, player_number(m), m->capture_index, m->capture_slot, 0);
        else
            launcher_binds_set_field(m, player_number(m), m->capture_index, m->capture_slot, 0, -1);
    } else {
        launcher_binds_set_button(m, player_number(m), m->capture_index, 0);
    }
    after_button_capture(m);
}

EventRoute key_capture(LauncherModel* m, const SDL_KeyboardEvent& k) {
    const int scancode = k.keysym.scancode;
    if (k.keysym.sym == SDLK_ESCAPE) {
        cancel_everything(m);
        return EventRoute::Captured;
    }
    // Only the first press clears. In a map-all walk the repeats of a held Backspace are swallowed
    // below, so they don't clear row after row.
    if (k.keysym.sym == SDLK_BACKSPACE && !k.repeat) {
        clear_binding(m);
        return EventRoute::Captured;
    }
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, scancode);
        launcher_model_cancel_camera_capture(m);
        return EventRoute::Captured;
    }
    if (m->hotkey_capture_active) {
        // A modifier alone keeps the hotkey capture waiting, so Ctrl then F5 is stored as F5 with
        // Ctrl in the modifier field.
        if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return EventRoute::Captured;
        // Hotkeys store the layout-dependent key code plus modifiers, unlike the other captures
        // here, which store the scancode.
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, k.keysym.sym, k.keysym.mod);
        launcher_model_cancel_hk_capture(m);
        return EventRoute::Captured;
    }
    // Keys are swallowed while a controller button is awaited, and the capture stays open.
    if (m->capture_pad) return EventRoute::Captured;
    // Without this, a key still held from one row would fill the following rows through
    // auto-repeat.
    if (m->map_all_active && k.repeat) return EventRoute::Captured;
    if (m->assist_rebind_offered && m->capture_assist) {
        launcher_model_set_captured_key(m, scancode);
    } else if (bind_slots(m) >= 2) {
        if (platform_is(m, "n64"))
            launcher_binds_set_field(m, player_number(m), m->capture_index, m->capture_slot, 1, scancode);
        else
            launcher_binds_set_button_slot(m, player_number(m), m->capture_index, m->capture_slot, scancode);
    } else {
        launcher_binds_set_button(m, player_number(m), m->capture_index, scancode);
    }
    after_button_capture(m);
    return EventRoute::Captured;
}

// The instance id of the player's own controller, or 0 when none is known.
int player_pad(const LauncherModel* m) {
    const int p = m->config_player;
    int instance = m->pad_instance_id[p];
    // With no live instance id, the saved GUID is looked up among the connected pads; the first
    // pad with that GUID wins.
    if (instance == 0 && m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0]) {
        for (int i = 0; i < g_pad_count; ++i)
            if (std::strcmp(g_pads[i].guid, m->settings.pad_guid[p]) == 0) return g_pads[i].instance_id;
    }
    return instance;
}

EventRoute assist_pad_capture(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        unsigned mask = launcher_input_gamepad_button_mask(e.cbutton.which);
        // Adds the button from the event itself, in case the polled mask doesn't show it yet.
        if (button < 32) mask |= 1u << button;
        // True when two or more bits are set. Button 0 held while 9 is pressed gives mask 513,
        // stored as chord code 1513.
        if ((mask & (mask - 1)) != 0) {
            launcher_model_set_captured_pad(m, 1000 + static_cast<int>(mask));
            launcher_model_cancel_capture(m);
        } else if (std::strcmp(settings_pad_button_label(button), "select") != 0) {
            // Single buttons are stored as index plus one because 0 means unbound. Select alone is
            // not stored, so the capture waits for a second button to form a chord.
            launcher_model_set_captured_pad(m, button + 1);
            launcher_model_cancel_capture(m);
        }
        return EventRoute::Captured;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION && std::abs(static_cast<int>(e.caxis.value)) >= kAxisThreshold) {
        // Axis 1 gives 102 when negative and 103 when positive; settings_pad_label reverses this.
        launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
        return EventRoute::Captured;
    }
    return EventRoute::Dropped;
}

EventRoute player_pad_capture(LauncherModel* m, const SDL_Event& e) {
    int which = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
        which = e.cbutton.which;
    else if (e.type == SDL_CONTROLLERAXISMOTION)
        which = e.caxis.which;
    else
        return EventRoute::Dropped;
    const bool strict = platform_is(m, "psx") || platform_is(m, "n64");
    const int pad = player_pad(m);
    if (pad != 0 && which != pad) return EventRoute::Dropped;
    // PlayStation and N64 need a known controller; elsewhere any controller may answer when the
    // player has none.
    if (pad == 0 && strict) return EventRoute::Dropped;
    // Nothing is stored until the pad has been at rest, so a button still held from before isn't
    // bound. The event that finds it at rest is used up too.
    if (m->capture_wait_rest) {
        if (launcher_input_gamepad_at_rest(which)) m->capture_wait_rest = 0;
        return EventRoute::Captured;
    }
    const bool psx = platform_is(m, "psx");
    const int row = m->capture_index;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        if (psx) {
            const bool direction = button >= 11 && button <= 14;
            // Rows 0 to 3 accept only their own d-pad button, so row 2 takes 13 alone; other rows
            // refuse 11 to 14. A refused press leaves the capture waiting.
            if (row >= 0 && row <= 3 ? button != 11 + row : direction) return EventRoute::Captured;
        }
        launcher_binds_set_pad_button(m, player_number(m), row, 1, button, 0);
        after_button_capture(m);
        return EventRoute::Captured;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION && std::abs(static_cast<int>(e.caxis.value)) >= kAxisThreshold) {
        // Axes 0 to 3 are SDL's stick axes and are taken only by rows 16 to 23; the triggers, 4
        // and 5, pass for any row.
        if (psx && !(row >= 16 && row <= 23) && e.caxis.axis <= 3) return EventRoute::Captured;
        launcher_binds_set_pad_button(m, player_number(m), row, 2, e.caxis.axis, e.caxis.value < 0 ? -1 : 1);
        after_button_capture(m);
    }
    return EventRoute::Captured;
}

EventRoute non_key_capture(LauncherModel* m, const SDL_Event& e) {
    if (m->camera_capture_active) return EventRoute::Dropped;
    if (!m->capture_pad) {
        if (bind_slots(m) >= 2 && e.type == SDL_MOUSEBUTTONDOWN && e.button.button >= 1 && e.button.button <= 5 &&
            m->capture_mouse_ok) {
            // Mouse buttons are stored above SDL2's scancode range, so a left click, 513, can't be
            // mistaken for a key.
            launcher_binds_set_button_slot(m, player_number(m), m->capture_index, m->capture_slot, 512 + e.button.button);
            after_button_capture(m);
            return EventRoute::Captured;
        }
        return EventRoute::Dropped;
    }
    if (m->capture_assist) return m->assist_rebind_offered ? assist_pad_capture(m, e) : EventRoute::Dropped;
    return player_pad_capture(m, e);
}

bool is_mouse(const SDL_Event& e) {
    return e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
           e.type == SDL_MOUSEWHEEL;
}

}  // namespace

bool any_capture_active(const LauncherModel* m) {
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

EventRoute route_event(LauncherModel* m, const SDL_Event& e, bool* pad_nav_armed) {
    if (!any_capture_active(m)) {
        if ((e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) && pad_nav_armed) *pad_nav_armed = true;
        return EventRoute::Gui;
    }
    if (e.type == SDL_KEYDOWN) return key_capture(m, e.key);
    // Hotkey and camera captures take keys only; everything else is held back from the GUI.
    if (!m->capture_active) return EventRoute::Dropped;
    const EventRoute r = non_key_capture(m, e);
    // While the automatic mapping walks, the mouse still reaches its Cancel
    // button (a key capture has no use for it).
    if (r == EventRoute::Dropped && is_mouse(e) && automap_step() >= 0) return EventRoute::Gui;
    return r;
}

void poll_pad_capture(LauncherModel* m) {
    if (!m->capture_active || !m->capture_pad || m->capture_assist) return;
    const int pad = player_pad(m);
    if (m->capture_wait_rest) {
        // A controller lying still sends no events, so rest has to be polled here as well.
        if (pad != 0 && launcher_input_gamepad_at_rest(pad)) m->capture_wait_rest = 0;
        return;
    }
    const int row = m->capture_index;
    if (!platform_is(m, "psx") || row < 0 || row > 3 || pad == 0) return;
    // Row 1 tests bit 12 of the held mask, for instance. Storing here ends or advances the capture
    // just as the event path does.
    if ((launcher_input_gamepad_button_mask(pad) >> kExpect[row]) & 1u) {
        launcher_binds_set_pad_button(m, player_number(m), row, 1, kExpect[row], 0);
        after_button_capture(m);
    }
}

}  // namespace qui
