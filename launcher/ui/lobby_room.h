// The netplay room page: seat tables with drag-and-drop seating, the
// spectator table, seat-swap requests, room chat, the room dialog with its
// address and match settings, the footer row with "Leave Lobby" and the
// host's "PLAY", and the start of the match. The snapshot of the room, the
// player menu and the chat panel are reused by the other netplay screens.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_records.h"

namespace qui {

void np_lobby_snapshot(LauncherModel* model, const QuarlLauncherCNetplayCallbacks* record, LobbySnapshot* out);

// The input delay the host sets at match start from the highest peer
// latency, with rollback or delay-sync; the prediction frames for a delay.
int np_match_input_delay(int latency_ms, bool rollback);
int np_match_prediction(int delay);
// The host's "PLAY": settles delay, prediction and the start switch, then
// asks the host to start.
void np_start_match(LauncherModel* model);
// Whether the local slot-1 memory card can be brought to a match.
int np_local_memcard_flag(const LauncherModel* model);

void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme,
                         const QuarlLauncherCNetplayCallbacks* record, const LobbySeatView& table, int row,
                         const LobbySeatView* tables, int table_count, bool local_is_host, float line_height);
// The right-click menu of a player's name drawn just before it (online mode
// only); `line_id` names a chat line that can be reported, or is null.
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id, const char* name,
                    const char* line_id);
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, std::size_t input_size, int* last_serial, bool* refocus);
void draw_room_dialog(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
