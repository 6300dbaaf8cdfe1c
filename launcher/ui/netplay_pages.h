// The netplay pages before a room is joined: the mode page (LAN / Direct IP
// or online), the sign-in page, the lobby list with its players-online panel,
// server chat and footer row, the header's player-name button, the switch
// into and out of the room page, and the Network Settings, Join Lobby and
// Join Direct dialogs. The entry points the launcher frame calls are declared
// in extra_screens.h; these are the pieces the other netplay screens reuse.
#pragma once

#include <imgui.h>

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// The display-size combo, when the host offers more than one size.
void np_display_size_combo(LauncherModel* model);
// A card button of the mode page, `width` x 150; true when clicked.
bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* body, float width,
                  bool accent);
// A read-only text field whose text can be selected and copied.
void np_copyable_readonly_input(const char* id, const char* text, std::size_t capacity, const LauncherTheme& theme,
                                float width = 0.0f);

// The dialogs of this page, drawn among the frame's modals.
void draw_network_settings_dialog(LauncherModel* model, const LauncherTheme& theme);
void draw_join_lobby_dialog(LauncherModel* model, const LauncherTheme& theme);
void draw_join_direct_dialog(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
