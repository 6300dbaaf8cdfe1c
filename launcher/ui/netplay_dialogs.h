// The netplay dialogs with functions of their own: Host Lobby, Automatch and
// Match found, Player Name with account sign-in, Report Message, and the
// Ignored & Blocked list. `draw_netplay_dialogs` (extra_screens.h) draws
// them, with the list page's dialogs, among the frame's modals.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// The report reasons: the code sent and the label shown.
struct ReportReason {
    const char* code;
    const char* label;
};
extern const ReportReason kReasons[7];

// "Create Lobby" may be pressed: a port 1..65535, an advertised IP that is
// known, and a disc the model accepts for netplay.
bool np_can_create_lobby(const LauncherModel* model);
// "Create Lobby": checks, finds the port, asks the host to create the room;
// true when the room exists.
bool np_create_lobby(LauncherModel* model);
// The Player Name dialog's "Save"; true when the dialog may close.
bool np_save_player_name(LauncherModel* model);
// "Send Report"; true when sent.
bool np_send_report(LauncherModel* model);

void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_moderation_list_modal(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
