// The netplay screens' shared state and operations: what the pages and
// dialogs keep between frames beyond the launcher model's own netplay fields,
// the network settings file, and the small steps every netplay screen takes
// through the host's record (connecting and listing, joining, the local
// addresses, the host's error codes, the block list, automatch queues, and
// taking the launch record of a started match). Everything does nothing
// while netplay is off or the host gave no record.
#pragma once

#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay_records.h"

namespace qui {

// Relative to the working folder; the name has no extension and a space.
inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// The screens' netplay state. The model holds the mode, the status line, the
// list request and selection, the local-room flag, the lobby server address,
// the host lobby name, the advertised IP and port, the Join Direct address,
// input delay, prediction and rollback, and the player name (the settings'
// `netplay_name`); everything else lives here, one copy for the process.
struct NetplayScreens {
    // Player Name dialog.
    bool name_open = false;
    bool name_prompted = false;
    char name_edit[64] = {};
    char name_error[128] = {};
    // Addresses: the preferred IP, the local list, the joined room's address.
    char preferred_ip[64] = {};
    LocalAddressEntry addresses[8] = {};
    int address_count = 0;
    char room_address[96] = {};
    int lobby_seat_count = 0;
    // Network Settings, Join Lobby, Join Direct.
    bool network_open = false;
    char url_edit[256] = {};
    bool join_lobby_open = false;
    char join_password[64] = {};
    bool join_direct_open = false;
    char join_port[16] = "7777";
    char join_direct_password[64] = {};
    // Host Lobby.
    bool host_open = false;
    bool host_lan_only = false;
    char host_password[64] = {};
    char host_name_error[128] = {};
    char host_error[160] = {};
    // Automatch.
    bool automatch_open = false;
    bool offer_shown = false;
    // Room page and its dialog.
    bool room_open = false;
    bool room_settings_loaded = false;
    bool delay_manual = false;
    bool prediction_manual = false;
    char public_ip[64] = {};
    bool public_ip_fetched = false;
    double decline_until = 0.0;
    bool swap_popup_open = false;
    // Chats.
    char room_chat[256] = {};
    int room_chat_serial = 0;
    bool room_chat_refocus = false;
    char server_chat[256] = {};
    int server_chat_serial = 0;
    bool server_chat_refocus = false;
    // Report and moderation dialogs.
    bool report_open = false;
    char report_line_id[40] = {};
    char report_player[64] = {};
    int report_reason = 0;
    char report_note[512] = {};
    char report_error[160] = {};
    bool moderation_open = false;
    // Once per process / per visit.
    bool settings_file_read = false;
    bool blocks_pushed = false;
    std::string pushed_blocks;
    double mode_check_since = -1.0;
    double signin_wait_since = -1.0;
};

NetplayScreens& np_state();
// Back to a fresh state (a new launcher window, or a test).
void np_reset_state();

// Netplay is on and the host gave its record.
bool np_active(const LauncherModel* model);
const QuarlLauncherCNetplayCallbacks* np_record(const LauncherModel* model);

// Fills the model's netplay fields from the host when a model is built:
// the default player name, the lobby server address, an already joined room,
// rollback and input delay. The window entry installs it once.
void np_model_init(LauncherModel* model);
void np_install_model_hook();

// The signed-in account name when signed in, else the player name.
const char* np_effective_name(const LauncherModel* model);
void np_open_name_modal(LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const QuarlLauncherCNetplayCallbacks* record);
void np_automatch_queue(LauncherModel* model, const char* queue_id);
void np_push_blocks(LauncherModel* model);
void np_join_selected(LauncherModel* model);
// The Join Lobby dialog's "Join" with the typed password; true when joined.
bool np_join_with_password(LauncherModel* model);
// The Join Direct dialog's "Join Direct"; true when joined.
bool np_join_direct(LauncherModel* model);
// A started match's launch record: copied into the settings, the host told,
// the window closed for the run. Nothing unless the record is active.
void np_try_launch(LauncherModel* model);

// The seats of a room the description allows (its player count, 2..8).
int np_description_seats(const LauncherModel* model);
// A decimal port 1..65535, nothing else.
bool np_port_text_valid(const char* text);

// Reads the network settings file once into the model and the state (a
// missing file changes nothing); writes it atomically, creating its folders.
void np_read_network_settings(LauncherModel* model);
bool np_save_network_settings(const LauncherModel* model);

void np_set_status(LauncherModel* model, const char* text);

}  // namespace qui
