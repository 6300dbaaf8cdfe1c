/*
 * Fills the label arrays of the launcher model from whichever store serves its console. The store
 * is picked by the model's platform, its path is worked out, and each binding is fetched and
 * turned into text by one of the formatters here or by the store itself. Stores are reached
 * through a table of function pointers, and a null entry leaves the matching labels as they were,
 * except that camera labels then become "(unbound)". Nothing here writes to a store, so a reload
 * can be repeated freely after a change.
 */
#include "launcher/binding_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher/binding_files.h"
#include "launcher/console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/keybinds_store.h"
#include "launcher/snes_settings.h"

namespace {

using namespace launcher_binds;

constexpr const char* kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const LauncherConsoleStores& stores() { return launcher_console_stores(); }

// The generic store keeps players 1 and 2 only.
void generic_display(LauncherModel* m, int player, const int* rows, int count) {
    // Players above 2 keep whatever label text they had. The model pointer is not checked here, so
    // callers must have ruled out null. rows turns the console's button index into a store row:
    // GBA button 6 reads row 4, while SNES button 6 reads row 2.
    if (player < 1 || player > 2) return;
    for (int b = 0; b < count; ++b)
        set_label(m->key_label[player - 1][b], quarlui_keybinds_get_button(player, rows[b]));
}

}  // namespace

namespace launcher_binds {

void set_label(char* out, int32_t code) { launcher_binding_text(code, out, kLauncherLabelSize); }

void genesis_pad_text(int kind, int code, int value, char* out) {
    if (kind == 1) {
        // SDL returns null for a code it has no name for, which ends up as "(unbound)".
        const char* name = SDL_GameControllerGetStringForButton(
            static_cast<SDL_GameControllerButton>(code));
        launcher_text::copy(out, kLauncherLabelSize, name && *name ? name : "(unbound)");
    } else if (kind == 2) {
        const char* name =
            SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        char text[kLauncherLabelSize];
        // The sign of value picks the suffix and zero counts as positive: axis 0 with value -1
        // gives "leftx-", with value 0 "leftx+". An axis SDL cannot name still shows as "axis+" or
        // "axis-", so it is not mistaken for an empty binding.
        std::snprintf(text, sizeof text, "%s%s", name && *name ? name : "axis",
                      value < 0 ? "-" : "+");
        launcher_text::copy(out, kLauncherLabelSize, text);
    } else {
        launcher_text::copy(out, kLauncherLabelSize, "(unbound)");
    }
}

}  // namespace launcher_binds

void launcher_binding_text(int32_t code, char* out, int out_size) {
    if (!out || out_size <= 0) return;
    const char* text = "(unbound)";
    // Codes 513 to 517 are mouse buttons and must be caught before the scancode lookup; 515 picks
    // index 2, "Mouse3". Code 0 skips both branches and stays "(unbound)", as does a scancode for
    // which SDL returns an empty name.
    if (code >= 513 && code <= 517) {
        text = kMouseNames[code - 513];
    } else if (code != 0) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        if (name && *name) text = name;
    }
    // The smaller of the two sizes is used, so a larger caller buffer still gets no more text than
    // a model label could hold.
    launcher_text::copy(out, static_cast<std::size_t>(std::min(out_size, kLauncherLabelSize)), text);
}

void reload_player_display(LauncherModel* m, int32_t player) {
    // Accepts the 1-based player and a null model, so callers may pass both on unchecked; the
    // arrays below are indexed by the 0-based p.
    if (!m || player < 1 || player > kLauncherMaxPlayers) return;
    const int p = player - 1;
    const Platform platform = platform_of(m);
    const LauncherConsoleStores& s = stores();
    const std::string path = store_path(platform);
    switch (platform) {
        case Platform::Psx: {
            const std::string pad_file = psx_pad_store_path();
            for (int b = 0; b < kLauncherMaxButtons; ++b) {
                if (s.psx_binds_get_slot) {
                    set_label(m->key_label[p][b], s.psx_binds_get_slot(path.c_str(), p, b, 0));
                    set_label(m->key_label_alt[p][b], s.psx_binds_get_slot(path.c_str(), p, b, 1));
                }
                // Gamepad labels come from a separate file, looked up by the GUID of the pad this
                // player has chosen, while the key labels above are looked up by player number.
                if (s.psx_pad_binds_label)
                    s.psx_pad_binds_label(pad_file.c_str(), m->settings.pad_guid[p], b,
                                          m->pad_label[p][b], kLauncherLabelSize);
            }
            break;
        }
        case Platform::Nes:
            // The store entry is tested in the loop condition, so without it the loop never runs.
            for (int b = 0; b < 8 && s.nes_binds_get; ++b)
                set_label(m->key_label[p][b], s.nes_binds_get(path.c_str(), p, b));
            break;
        case Platform::Genesis:
            for (int b = 0; b < 12; ++b) {
                if (s.genesis_binds_get_key)
                    set_label(m->key_label[p][b], s.genesis_binds_get_key(path.c_str(), p, b));
                if (s.genesis_binds_get_pad) {
                    int kind = 0, code = 0, value = 0;
                    s.genesis_binds_get_pad(path.c_str(), p, b, &kind, &code, &value);
                    genesis_pad_text(kind, code, value, m->pad_label[p][b]);
                }
            }
            break;
        case Platform::Gb:
            // This store call takes no player, so just the first player's row is filled.
            if (player != 1 || !s.gb_binds_get_slot) break;
            for (int a = 0; a < 8; ++a) {
                set_label(m->key_label[0][a], s.gb_binds_get_slot(path.c_str(), a, 0));
                set_label(m->key_label_alt[0][a], s.gb_binds_get_slot(path.c_str(), a, 1));
            }
            break;
        case Platform::N64: {
            const std::string pad_file = n64_pad_store_path();
            for (int i = 0; i < 18; ++i) {
                if (s.n64_binds_get && s.n64_binds_label) {
                    int kind = 0, code = -1;
                    // The keyboard bindings are read from device 0 whoever the player is, so every
                    // player's row shows the same keys. Only the pad labels below differ, by GUID.
                    s.n64_binds_get(path.c_str(), 0, i, 0, &kind, &code);
                    s.n64_binds_label(kind, code, m->key_label[p][i], kLauncherLabelSize);
                }
                if (s.n64_pad_binds_source)
                    s.n64_pad_binds_source(pad_file.c_str(), m->settings.pad_guid[p], i,
                                           m->pad_label[p][i], kLauncherLabelSize);
            }
            break;
        }
        case Platform::Gba:
            generic_display(m, player, kGbaKbIndex, 10);
            break;
        case Platform::Snes:
            generic_display(m, player, kKbIndexSnes, 12);
            // generic_display turns away players above 2 by itself; the gamepad labels need their
            // own check and take the player counted from 0.
            if (player <= 2) snes_gamepad_fill_labels(m, player - 1);
            break;
        case Platform::Generic:
            generic_display(m, player, kKbIndexSnes, 12);
            break;
    }
}

void launcher_binds_refresh(LauncherModel* m) {
    for (int p = 1; p <= kLauncherMaxPlayers; ++p) reload_player_display(m, p);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    // platform_of gives Generic for a null model, so this test also guards the accesses to m
    // below.
    if (platform_of(m) != Platform::Nes) return;
    const LauncherConsoleStores& s = stores();
    const std::string path = store_path(Platform::Nes);
    for (int i = 0; i < kLauncherCameraKeys; ++i)
        set_label(m->camera_label[i], s.nes_camera_bind_get ? s.nes_camera_bind_get(path.c_str(), i) : 0);
}
