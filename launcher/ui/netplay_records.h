// The record through which a host game that offers online play lends the
// launcher its netplay service: `QuarlLauncherCNetplayCallbacks`, an opaque
// user-data pointer followed by optional function pointers, the fixed-size
// records the launcher zeroes and the host fills, and the room views the
// screens build from them each frame. The launcher has no network code of its
// own; this game supplies no record, so its netplay screens never show.
//
// Conventions: every member may be null (the service is then not offered);
// every function takes `user_data` first; texts are UTF-8 and terminated;
// texts returned by the host are borrowed and copied at once; "flag" results
// are non-zero for yes; for the actions whose result is a status code, 0 is
// success.
#pragma once

#include <cstdint>

#include "launcher/launcher_settings.h"

struct LobbyListEntry {
    char id[40];  // LAN and Direct IP rooms: "lan:<ip>:<port>"
    char name[160];
    int players;
    int max_players;
    int has_password;
    int latency_ms;  // negative: unknown
    int kind;        // 1: linked two-console room
    char country[4];
    int spectators_allowed;
    int spectator_capacity;
    int spectators;
};

struct LobbyMemberInfo {
    int slot;  // spectators carry slot numbers from the spectator base on
    char name[64];  // a member is present when its name is not empty
    char account_id[40];
    int mods_ready;
    int is_host;
    int latency_ms;
    int is_self;
    int bios_reported;
    int has_scph_bios;
    int uses_openbios;
    int is_spectator;
    int memcard_capable;
    int memcard_present;
    int memcard_offered;
    char country[4];
};

struct OnlinePlayerInfo {
    char name[64];
    char account_id[40];
    char country[4];
    char room_name[64];
    int in_room;
    int hosting;
    int is_self;
};

struct ChatLineInfo {
    char sender_name[64];
    char line_id[40];
    char sender_account_id[40];
    char text[256];
    int is_self;
    int is_system;
    int serial;  // changes when a new line arrives
};

struct LocalAddressEntry {
    char address[64];
    char label[64];
};

// What a started match hands to the game; the launcher keeps it whole.
struct NetplayLaunchInfo {
    int active;
    int local_slot;  // negative: unknown
    unsigned char host_data[228];
};
static_assert(sizeof(NetplayLaunchInfo) == kNetplayLaunchSize);

struct AutomatchQueueInfo {
    char id[32];
    char title[48];
    char label[64];  // shown instead of the title when not empty
    char description[128];
    char release[16];
};

struct AutomatchOfferInfo {
    char opponent_name[64];
    char opponent_handle[64];
    char country[4];
    char queue[64];
    int latency_ms;
    int seconds_left;
};

using QuarlNetplayReserved = void (*)();

struct QuarlLauncherCNetplayCallbacks {
    void* user_data;
    const char* (*lobby_url)(void* ud);
    void (*set_lobby_url)(void* ud, const char* url);
    void (*connect)(void* ud);
    int (*is_connected)(void* ud);
    void (*poll)(void* ud);
    void (*set_player_name)(void* ud, const char* name);
    const char* (*default_player_name)(void* ud);
    void (*refresh_lobbies)(void* ud);
    int (*lobby_count)(void* ud);
    int (*lobby_at)(void* ud, int index, LobbyListEntry* out);
    int (*local_address)(void* ud, char* out, int capacity);
    int (*public_address)(void* ud, char* out, int capacity);
    // 0 success, -4 the port is taken; may rewrite the endpoint's port (96 bytes).
    int (*create_lobby)(void* ud, const char* name, char* endpoint, const char* password,
                        LauncherSettings* settings, int lan_only, int max_players);
    // 0 success, -2 wrong password, -3 no LAN or Direct IP room at that address.
    int (*join_lobby)(void* ud, const LobbyListEntry* entry, const char* password, const char* guest_bind);
    void (*leave_lobby)(void* ud);
    int (*in_lobby)(void* ud);
    int (*is_host)(void* ud);
    int (*member_count)(void* ud);
    int (*member_at)(void* ud, int index, LobbyMemberInfo* out);
    int (*move_member)(void* ud, int from_slot, int to_slot);
    QuarlNetplayReserved reserved_a[2];
    void (*set_start_switch)(void* ud, int on);
    int (*start_match)(void* ud, LauncherSettings* settings);
    int (*match_ready)(void* ud);
    void (*launch_taken)(void* ud);
    int (*launch_info)(void* ud, NetplayLaunchInfo* out);
    int (*local_address_at)(void* ud, int index, LocalAddressEntry* out);
    void (*kick_member)(void* ud, int slot);
    const char* (*last_error)(void* ud);
    void (*clear_last_error)(void* ud);
    int (*input_delay)(void* ud);
    void (*set_input_delay)(void* ud, int frames);
    int (*online_flag_1)(void* ud);
    QuarlNetplayReserved reserved_b[1];
    int (*room_max_players)(void* ud);
    int (*online_flag_2)(void* ud);
    QuarlNetplayReserved reserved_c[1];
    int (*rollback_enabled)(void* ud);
    void (*set_rollback_enabled)(void* ud, int on);
    int (*input_prediction)(void* ud);
    void (*set_input_prediction)(void* ud, int frames);
    int (*multitap_analog)(void* ud);
    void (*set_multitap_analog)(void* ud, int on);
    int (*is_connecting)(void* ud);
    QuarlNetplayReserved reserved_d[7];
    int (*link_mode_available)(void* ud);
    int (*lobby_kind)(void* ud);  // 0 standard, 1 linked two-console room
    void (*set_lobby_kind)(void* ud, int kind);
    QuarlNetplayReserved reserved_e[3];
    int (*start_switch_blocked)(void* ud, int which);
    QuarlNetplayReserved reserved_f[4];
    int (*request_seat)(void* ud, int slot);
    int (*request_swap)(void* ud, int slot);
    int (*pending_swap_request)(void* ud, char* name, int capacity, int* slot);
    void (*answer_swap_request)(void* ud, int accept);
    int (*swap_request_status)(void* ud);  // 1 waiting, -1 refused, 2 done
    void (*clear_swap_status)(void* ud);
    int (*spectators_allowed)(void* ud);
    void (*set_spectators_allowed)(void* ud, int on);
    int (*spectators_enabled)(void* ud);
    int (*spectator_capacity)(void* ud);
    QuarlNetplayReserved reserved_g[2];
    int (*spectator_base)(void* ud, int zero);
    void (*set_local_memcard)(void* ud, int has_card, int offer);  // offer -1: unchanged
    int (*guest_memcards_allowed)(void* ud);
    void (*set_guest_memcards_allowed)(void* ud, int on);
    int (*lobby_chat_count)(void* ud);
    int (*lobby_chat_send)(void* ud, const char* text);
    int (*lobby_chat_line_at)(void* ud, int index, ChatLineInfo* out);
    int (*host_may_spectate)(void* ud);
    int (*online_player_count)(void* ud);
    int (*online_player_at)(void* ud, int index, OnlinePlayerInfo* out);
    int (*server_chat_count)(void* ud);
    int (*server_chat_send)(void* ud, const char* text);
    int (*server_chat_line_at)(void* ud, int index, ChatLineInfo* out);
    int (*name_rejected)(void* ud, const char* name);
    int (*sign_in_available)(void* ud);
    int (*start_sign_in)(void* ud);
    int (*sign_in_state)(void* ud);  // 0 signed out, 1 waiting, 2 signed in, 3 failed
    const char* (*signed_in_name)(void* ud);
    const char* (*account_handle)(void* ud, const char* name);
    const char* (*sign_in_error)(void* ud);
    void (*sign_out)(void* ud);
    int (*set_display_name)(void* ud, const char* name);
    int (*report_messages)(void* ud, const char* const* line_ids, int count, const char* reason,
                           const char* note);
    void (*push_block_list)(void* ud, const char* ids);
    void (*set_lobby_scope)(void* ud, int scope);  // 1 LAN and Direct IP, 2 online
    int (*automatch_available)(void* ud);
    int (*automatch_queue_count)(void* ud);
    int (*automatch_queue_at)(void* ud, int index, AutomatchQueueInfo* out);
    int (*automatch_join)(void* ud, const char* queue_id);
    void (*automatch_leave)(void* ud);
    int (*automatch_state)(void* ud);  // 0 idle, 1 queued, 2 offered, 3 accepted and waiting
    int (*automatch_queue_seconds)(void* ud);
    int (*automatch_waiting_count)(void* ud);
    int (*automatch_offer)(void* ud, AutomatchOfferInfo* out);
    void (*answer_automatch_offer)(void* ud, int accept);
    const char* (*automatch_error)(void* ud);
};

// The room as the screens see it this frame.
struct LobbySnapshot {
    LobbyMemberInfo members[8];  // by seat slot
    bool member_used[8];
    LobbyMemberInfo spectators[4];
    bool spectator_used[4];
    int seat_count;  // 2..8
    int spectator_count;  // 0..4
    int spectator_base;
    int seated_count;
    int not_ready_count;
    char not_ready_names[160];
    bool is_host;
    bool linked;
};

// One table of the room page.
struct LobbySeatView {
    const LobbyMemberInfo* members;
    const bool* used;
    int count;
    int base;  // slot number of the first row
    bool spectator_table;
    const char* prefix;  // "P" or "S"
};

// A chat's three host functions, so one panel serves the room and the server.
struct ChatPanelIo {
    void* user_data;
    int (*count)(void* ud);
    int (*send)(void* ud, const char* text);
    int (*line_at)(void* ud, int index, ChatLineInfo* out);
};
