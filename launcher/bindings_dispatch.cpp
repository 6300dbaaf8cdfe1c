/*
 * Routes each binding change to the store of the model's console and then brings the model's
 * labels into line. An operation finds the platform, checks player and button against that
 * console's limits, writes through an optional store function, and either sets the label from the
 * given code or reads it back from the store. launcher_binds_load comes first, since it remembers
 * the paths the others resolve. The console store operations that take a model keep a
 * ConsoleStoreWriteReport alive until they return, while generic key bindings and hotkeys report
 * their writes through report_write.
 */
#include "launcher/bindings_dispatch.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/ini_file.h"
#include "launcher/binding_display.h"
#include "launcher/binding_files.h"
#include "launcher/console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/ini_kv_writer.h"
#include "launcher/keybinds_store.h"
#include "launcher/pad_profiles.h"
#include "launcher/settings_io.h"
#include "launcher/snes_settings.h"

// The position in this table is the hotkey number, shared with kHotkeyDef and the model's
// hotkey_label. A new entry must go in at the same position in both tables: index 14 is "Rewind"
// here and "F8" there.
const char* const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",    "Reset",       "Pause",         "PauseDimmed",    "Turbo",
    "WindowBigger",  "WindowSmaller", "VolumeUp",    "VolumeDown",     "DisplayPerf",
    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",     "Rewind",
    "SaveStateMenu", "OpenLauncher", "TurboToggle"};
// An empty string means the hotkey has no default key.
const char* const kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",   "Keypad +", "Keypad -",
    "F",          "R",      "",        "",   "",    "F8", "F7", "Ctrl+L",   "F9"};

namespace {

using namespace launcher_binds;

const LauncherConsoleStores& stores() { return launcher_console_stores(); }

// Expects a non-null model and a player counted from 0 that is already in range.
bool has_guid(const LauncherModel* m, int p) { return m->settings.pad_guid[p][0] != '\0'; }

// Lays the file's entries over the labels already in the model, so a hotkey the file does not
// mention keeps the default launcher_binds_load put there.
void read_hotkeys(LauncherModel* m) {
    const std::string path = launcher_binds_config_path();
    // A file that fails the size test is not read at all, which leaves the defaults showing.
    if (!settings_file_size_ok(path)) return;
    corvane::ini_scan(path, [&](const corvane::IniLine& line) {
        if (line.kind != corvane::IniLine::Entry || !corvane::ini_same_name(line.section, "KeyMap"))
            return;
        for (int i = 0; i < kLauncherHotkeyCount; ++i) {
            if (!corvane::ini_same_name(line.key, kHotkeyKey[i])) continue;
            // "None" is what launcher_binds_set_hotkey writes for a cleared hotkey. An empty value
            // counts as cleared too and does not bring the default back.
            if (line.value.empty() || launcher_text::equal_ci(line.value, "None") ||
                launcher_text::equal_ci(line.value, "(unbound)"))
                launcher_text::copy(m->hotkey_label[i], "(unbound)");
            else
                launcher_text::copy(m->hotkey_label[i], line.value);
        }
    });
}

// A binding that did not reach its file must not look saved: the failure
// goes on the error line (the change still holds until the launcher closes).
void report_write(LauncherModel* m, bool saved, const char* file) {
    std::string message;
    if (!saved) message = std::string("Could not save ") + launcher_text::or_empty(file) + "; the change is not kept.";
    // The outcome is passed on for successful writes as well, then with an empty message.
    launcher_binding_write_outcome(m, saved, message.c_str());
}

void save_keybinds(LauncherModel* m) { report_write(m, quarlui_keybinds_save(), quarlui_keybinds_path()); }

}  // namespace

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
    ConsoleStoreWriteReport report(m);
    // Must come before the path lookups below, because store_path and both pad store paths start
    // from the remembered bindings file.
    launcher_binds_remember_files(config_path, keybinds_path);
    const Platform platform = platform_of(m);
    const LauncherConsoleStores& s = stores();
    const std::string path = store_path(platform);
    switch (platform) {
        case Platform::Psx:
            if (s.psx_binds_init) s.psx_binds_init(path.c_str());
            if (s.psx_pad_binds_init) s.psx_pad_binds_init(psx_pad_store_path().c_str());
            launcher_binds_hydrate_psx_pad_names(m);
            break;
        case Platform::N64:
            if (s.n64_binds_init) s.n64_binds_init(path.c_str());
            if (s.n64_pad_binds_init) s.n64_pad_binds_init(n64_pad_store_path().c_str());
            break;
        case Platform::Nes:
            if (s.nes_binds_init) s.nes_binds_init(path.c_str());
            if (m) {
                // Both switches start as on, so they stay on when the store has no function to
                // read them.
                int mouse = 1, crosshair = 1;
                if (s.nes_zapper_get) s.nes_zapper_get(path.c_str(), &mouse, &crosshair);
                m->zapper_mouse = mouse ? 1 : 0;
                m->zapper_crosshair = crosshair ? 1 : 0;
            }
            break;
        case Platform::Genesis:
            if (s.genesis_binds_init) s.genesis_binds_init(path.c_str());
            break;
        case Platform::Gb:
            if (s.gb_binds_init) s.gb_binds_init(path.c_str());
            break;
        default:
            // The game's window reads this file beside the program: the
            // store takes its folder from the same remembered path.
            quarlui_keybinds_init(keybinds_path);
            break;
    }
    // A null model still gets its paths remembered and the generic store opened; only the display
    // part is skipped.
    if (!m) return;
    for (int p = 1; p <= kLauncherMaxPlayers; ++p) reload_player_display(m, p);
    if (platform == Platform::Nes) launcher_binds_refresh_camera(m);
    // Defaults go in first and read_hotkeys then overwrites those the file sets. In the other
    // order the file's choices would be lost.
    for (int i = 0; i < kLauncherHotkeyCount; ++i) launcher_text::copy(m->hotkey_label[i], kHotkeyDef[i]);
    read_hotkeys(m);
}

void launcher_binds_set_button(LauncherModel* m, int32_t player, int32_t button, int32_t code) {
    ConsoleStoreWriteReport report(m);
    const Platform platform = platform_of(m);
    const LauncherConsoleStores& s = stores();
    const std::string path = store_path(platform);
    switch (platform) {
        case Platform::N64:
            // The N64 key bindings belong to device 0 and not to a player, so the player is only
            // range-checked. Since the change shows in every player's row, all players are
            // refreshed.
            if (player < 1 || player > 8 || button < 0 || button > 17) return;
            if (s.n64_binds_set) s.n64_binds_set(path.c_str(), 0, button, 0, 1, code);
            launcher_binds_refresh(m);
            return;
        case Platform::Psx:
        case Platform::Gb:
            // These two consoles keep two keys per button; a plain set goes to slot 0, the one
            // shown in key_label.
            launcher_binds_set_button_slot(m, player, button, 0, code);
            return;
        case Platform::Nes:
            if (player < 1 || player > 8 || button < 0 || button > 7) return;
            if (s.nes_binds_set) s.nes_binds_set(path.c_str(), player - 1, button, code);
            // The label is made from the code just given, without reading the store back.
            if (m) set_label(m->key_label[player - 1][button], code);
            return;
        case Platform::Genesis:
            if (player < 1 || player > 2 || button < 0 || button > 11) return;
            if (s.genesis_binds_set_key) s.genesis_binds_set_key(path.c_str(), player - 1, button, code);
            if (m) set_label(m->key_label[player - 1][button], code);
            return;
        default: {
            const bool gba = platform == Platform::Gba;
            // GBA has 10 buttons and the other consoles on this path 12, and the check must
            // precede the table lookup below, which has exactly that many entries.
            if (player < 1 || player > 2 || button < 0 || button >= (gba ? 10 : 12)) return;
            // The tables differ because the GBA one skips rows 2 and 3: button 8 is row 6 on GBA
            // but row 4 on SNES.
            const int row = gba ? kGbaKbIndex[button] : kKbIndexSnes[button];
            quarlui_keybinds_set_button(player, row, code);
            // Setting the button and saving are separate steps in this store, so the save must
            // follow the set to include the new code.
            save_keybinds(m);
            if (m) set_label(m->key_label[player - 1][button], code);
            return;
        }
    }
}

void launcher_binds_set_button_slot(LauncherModel* m, int32_t player, int32_t button,
                                    int32_t slot, int32_t code) {
    ConsoleStoreWriteReport report(m);
    const Platform platform = platform_of(m);
    const LauncherConsoleStores& s = stores();
    const std::string path = store_path(platform);
    // Platforms other than Gb and Psx have no slots here, and the call does nothing for them.
    if (platform == Platform::Gb) {
        if (player != 1 || button < 0 || button > 7) return;
        if (s.gb_binds_set_slot) s.gb_binds_set_slot(path.c_str(), button, slot, code);
        reload_player_display(m, 1);
    } else if (platform == Platform::Psx) {
        if (player < 1 || player > 8 || button < 0 || button > 23) return;
        if (s.psx_binds_set_slot) s.psx_binds_set_slot(path.c_str(), player - 1, button, slot, code);
        if (!m || !s.psx_binds_get_slot) return;
        // Both slots of all the player's buttons are read back, so the labels show what the store
        // holds after the write and not just the code passed in.
        for (int b = 0; b < kLauncherMaxButtons; ++b) {
            set_label(m->key_label[player - 1][b], s.psx_binds_get_slot(path.c_str(), player - 1, b, 0));
            set_label(m->key_label_alt[player - 1][b],
                      s.psx_binds_get_slot(path.c_str(), player - 1, b, 1));
        }
    }
}

void launcher_binds_set_pad_button(LauncherModel* m, int32_t player, int32_t button, int32_t kind,
                                   int32_t code, int32_t value) {
    ConsoleStoreWriteReport report(m);
    if (player < 1 || player > 8) return;
    const int p = player - 1;
    const Platform platform = platform_of(m);
    const LauncherConsoleStores& s = stores();
    switch (platform) {
        case Platform::Psx: {
            // Pad bindings are stored per gamepad, keyed by its GUID. Without a model or a chosen
            // pad there is no key to store under, so nothing is written.
            if (!m || button < 0 || button > 23 || !has_guid(m, p)) return;
            const std::string file = psx_pad_store_path();
            const char* guid = m->settings.pad_guid[p];
            if (s.psx_pad_binds_set) s.psx_pad_binds_set(file.c_str(), guid, button, kind, code, value);
            if (s.psx_pad_binds_remember) s.psx_pad_binds_remember(file.c_str(), guid, m->pad_name[p], -1);
            // The store names the binding itself, so the label is fetched after the write and
            // reflects the stored result.
            if (s.psx_pad_binds_label)
                s.psx_pad_binds_label(file.c_str(), guid, button, m->pad_label[p][button],
                                      kLauncherLabelSize);
            return;
        }
        case Platform::N64: {
            if (!m || button < 0 || button > 17 || !has_guid(m, p)) return;
            const std::string file = n64_pad_store_path();
            const char* guid = m->settings.pad_guid[p];
            if (s.n64_pad_binds_set) s.n64_pad_binds_set(file.c_str(), guid, button, kind, code, value);
            if (s.n64_pad_binds_remember) s.n64_pad_binds_remember(file.c_str(), guid, m->pad_name[p], -1);
            // The N64 bindings file numbers its kinds differently from this function's arguments:
            // a button (1) becomes 2, and an axis (2) becomes 3 for a value of zero or more and 4
            // below zero. So kind 2, code 1, value -1 is stored as kind 4, code 1. Other kinds
            // keep 0 and -1, which clears the field.
            int field_kind = 0, field_code = -1;
            if (kind == 1) {
                field_kind = 2;
                field_code = code;
            } else if (kind == 2) {
                field_kind = value >= 0 ? 3 : 4;
                field_code = code;
            }
            // The same binding goes to two places: the pad store above under this pad's GUID, and
            // device 1 of the N64 bindings file, which is shared by all players.
            if (s.n64_binds_set)
                s.n64_binds_set(store_path(platform).c_str(), 1, button, 0, field_kind, field_code);
            if (s.n64_pad_binds_source)
                s.n64_pad_binds_source(file.c_str(), guid, button, m->pad_label[p][button],
                                       kLauncherLabelSize);
            return;
        }
        case Platform::Snes:
            // The lower bound was checked at the top; the SNES part takes the player counted from
            // 0.
            if (player > 2) return;
            snes_gamepad_set_button(m, p, button, kind, code, value);
            return;
        case Platform::Genesis: {
            // No GUID is needed here, because the Genesis store keeps pad bindings by player
            // number.
            if (player > 2 || button < 0 || button > 11) return;
            const std::string path = store_path(platform);
            if (s.genesis_binds_set_pad) s.genesis_binds_set_pad(path.c_str(), p, button, kind, code, value);
            if (m && s.genesis_binds_get_pad) {
                int k = 0, c = 0, v = 0;
                // Read back through fresh variables so that the label describes what the store now
                // holds, even if it did not take the values given.
                s.genesis_binds_get_pad(path.c_str(), p, button, &k, &c, &v);
                genesis_pad_text(k, c, v, m->pad_label[p][button]);
            }
            return;
        }
        default:
            return;
    }
}

void launcher_binds_set_field(LauncherModel* m, int32_t player, int32_t input, int32_t slot,
                              int32_t kind, int32_t code) {
    ConsoleStoreWriteReport report(m);
    if (platform_of(m) != Platform::N64 || player < 1 || player > 8 || input < 0 || input > 17)
        return;
    // Kind 1 is a key and goes to the keyboard device 0 whatever the player uses. Other kinds go
    // to device 1 when the player's source is 2, else to device 0: kind 3 from a player with
    // source 2 lands on device 1.
    const int device = kind == 1 ? 0 : (m && m->settings.player_source[player - 1] == 2 ? 1 : 0);
    const LauncherConsoleStores& s = stores();
    if (s.n64_binds_set) s.n64_binds_set(store_path(Platform::N64).c_str(), device, input, slot, kind, code);
    // Fields belong to a device and not to a player, so all rows may have changed.
    launcher_binds_refresh(m);
}

void launcher_binds_reset_player(LauncherModel* m, int32_t player) {
    ConsoleStoreWriteReport report(m);
    const Platform platform = platform_of(m);
    const LauncherConsoleStores& s = stores();
    const std::string path = store_path(platform);
    // Computed before the range check; each case must check player before using p as an index.
    const int p = player - 1;
    switch (platform) {
        case Platform::N64: {
            if (player < 1 || player > 8) return;
            // Only the device the player is using is reset: for a gamepad, its own stored bindings
            // and device 1, otherwise the keyboard device 0. The other device keeps its bindings.
            if (m && m->settings.player_source[p] == 2 && has_guid(m, p)) {
                if (s.n64_pad_binds_reset)
                    s.n64_pad_binds_reset(n64_pad_store_path().c_str(), m->settings.pad_guid[p]);
                if (s.n64_binds_reset_device) s.n64_binds_reset_device(path.c_str(), 1);
            } else if (s.n64_binds_reset_device) {
                s.n64_binds_reset_device(path.c_str(), 0);
            }
            // Devices are shared between players, so this case refreshes everyone and returns,
            // without reaching the single-player reload at the end.
            launcher_binds_refresh(m);
            return;
        }
        case Platform::Psx:
            if (player < 1 || player > 8) return;
            // With a chosen pad, only that pad's bindings are reset and the player's keys stay as
            // they are; without one, the keys are reset.
            if (m && has_guid(m, p)) {
                if (s.psx_pad_binds_reset)
                    s.psx_pad_binds_reset(psx_pad_store_path().c_str(), m->settings.pad_guid[p]);
            } else if (s.psx_binds_reset) {
                s.psx_binds_reset(path.c_str(), p);
            }
            break;
        case Platform::Nes:
            if (player < 1 || player > 8) return;
            if (s.nes_binds_reset) s.nes_binds_reset(path.c_str(), p);
            break;
        case Platform::Genesis:
            if (player < 1 || player > 2) return;
            if (s.genesis_binds_reset) s.genesis_binds_reset(path.c_str(), p);
            break;
        case Platform::Gb:
            if (player != 1) return;
            if (s.gb_binds_reset) s.gb_binds_reset(path.c_str());
            break;
        case Platform::Snes:
            if (player < 1 || player > 2) return;
            // The generic store counts players from 1, while the gamepad reset below counts from
            // 0.
            quarlui_keybinds_reset_player(player);
            save_keybinds(m);
            snes_gamepad_reset_player(p);
            break;
        default:
            if (player < 1 || player > 2) return;
            quarlui_keybinds_reset_player(player);
            save_keybinds(m);
            break;
    }
    // Reached by the cases that break, after their store has been reset, so the labels pick up the
    // restored bindings. A null model is accepted.
    reload_player_display(m, player);
}

void launcher_binds_set_camera(LauncherModel* m, int32_t index, int32_t code) {
    ConsoleStoreWriteReport report(m);
    // Getting past this test implies a non-null model, since platform_of only answers Nes from a
    // model's profile; the label write below relies on that.
    if (platform_of(m) != Platform::Nes || index < 0 || index >= kLauncherCameraKeys) return;
    const LauncherConsoleStores& s = stores();
    if (s.nes_camera_bind_set) s.nes_camera_bind_set(store_path(Platform::Nes).c_str(), index, code);
    set_label(m->camera_label[index], code);
}

void launcher_binds_reset_camera(LauncherModel* m) {
    ConsoleStoreWriteReport report(m);
    if (platform_of(m) != Platform::Nes) return;
    const LauncherConsoleStores& s = stores();
    if (s.nes_camera_bind_reset) s.nes_camera_bind_reset(store_path(Platform::Nes).c_str());
    // The default keys are known to the store alone, so the labels have to be read back.
    launcher_binds_refresh_camera(m);
}

void launcher_binds_set_zapper(int32_t mouse, int32_t crosshair) {
    const LauncherConsoleStores& s = stores();
    // With no model to ask for the platform, the fallback name is spelled out; it is the same one
    // store_path uses for Nes. The model's own zapper flags are not touched.
    if (s.nes_zapper_set)
        s.nes_zapper_set(launcher_binds_keybinds_path("keybinds.ini").c_str(), mouse, crosshair);
}

void launcher_binds_set_hotkey(LauncherModel* m, int32_t hotkey, int32_t key_code,
                               uint32_t modifiers) {
    if (hotkey < 0 || hotkey >= kLauncherHotkeyCount) return;
    // Stays "None" for key code 0 and also for a key SDL has no name for, so such a key clears the
    // hotkey.
    std::string value = "None";
    if (key_code != 0) {
        const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(key_code));
        if (name && *name) {
            value.clear();
            // Each mask covers the left and right key, and the prefixes come in a fixed order
            // whatever was pressed first: left Ctrl, right Shift and P give "Ctrl+Shift+P".
            if (modifiers & KMOD_CTRL) value += "Ctrl+";
            if (modifiers & KMOD_ALT) value += "Alt+";
            if (modifiers & KMOD_SHIFT) value += "Shift+";
            value += name;
            if (value.size() > 63) value.resize(63);
        }
    }
    const std::string config = launcher_binds_config_path();
    report_write(m, launcher_ini_kv_write(config.c_str(), "KeyMap", kHotkeyKey[hotkey], value.c_str()),
                 config.c_str());
    // The file says "None" where the screen says "(unbound)", the same translation read_hotkeys
    // makes when loading.
    if (m) launcher_text::copy(m->hotkey_label[hotkey], value == "None" ? "(unbound)" : value.c_str());
}
