/*
 * Carries out the netplay screens' steps against the host's callback record and turns the answers
 * into launcher state. The functions get the record through np_record, test each optional pointer
 * before calling it, and leave results in the model, in the single NetplayScreens object and in
 * the status line. A join goes from the selected entry, through the password dialog if the room
 * has one, to a guest bind address and join_lobby. A started match then passes through
 * np_try_launch, which sets the play action. The shared state and static buffers have no lock, so
 * these functions belong on one thread.
 */
#include "launcher/ui/netplay_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "launcher/fixed_text.h"
#include "launcher/model_startup.h"
#include "launcher/moderation_list.h"
#include "launcher/netplay_ports.h"
#include "launcher/ui/mod_service.h"
#include "platform/atomic_file.h"

namespace qui {
namespace {

// The host fills these arrays, so the last byte is forced to zero before any string function reads
// them. Taking the array by reference makes N its real size; a plain pointer would not compile
// here.
template <std::size_t N>
void term(char (&text)[N]) {
    text[N - 1] = '\0';
}

bool starts_with(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Returns false when the host has no lobby_at or refuses the index, which callers report as a room
// that is gone. Zeroing first means a field the host leaves alone reads as 0, for example no
// password.
bool fill_lobby(const QuarlLauncherCNetplayCallbacks* r, int index, LobbyListEntry* out) {
    std::memset(out, 0, sizeof *out);
    if (!r->lobby_at || !r->lobby_at(r->user_data, index, out)) return false;
    term(out->id), term(out->name), term(out->country);
    return true;
}

// What the table of host error codes says for the codes that write the status line.
struct ErrorLine {
    const char* code;
    const char* text;
};
// Matched by whole code in np_ingest_last_error, after the codes that open a dialog or need the
// automatch text. In texts with hex escapes, the character right after an escape must not be a hex
// digit, or the compiler would read it as part of the escape.
constexpr ErrorLine kErrorLines[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy quarl-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Step 5 of joining: remember the room the host put us in.
void joined(LauncherModel* model, const char* id, int max_players) {
    NetplayScreens& s = np_state();
    if (starts_with(id, "lan:")) {
        model->in_lobby_local = 1;
        launcher_text::copy(s.room_address, id + 4);
    } else {
        model->in_lobby_local = 0;
        // Cleared so that an online room does not keep the address of a local room joined earlier.
        s.room_address[0] = '\0';
    }
    // A room size of 12 is held to 8, the number of seats a LobbySnapshot has; 0 or 1 counts as
    // not given and falls back to the description's seats.
    s.lobby_seat_count = max_players > 1 ? std::min(max_players, 8) : np_description_seats(model);
}

}  // namespace

NetplayScreens& np_state() {
    // Built on the first call and kept until the process ends, so references to it stay valid,
    // even across np_reset_state, which assigns into the same object.
    static NetplayScreens state;
    return state;
}

void np_reset_state() { np_state() = NetplayScreens{}; }

bool np_active(const LauncherModel* model) { return model && model->netplay_enabled && model->netplay_callbacks; }

const QuarlLauncherCNetplayCallbacks* np_record(const LauncherModel* model) {
    return np_active(model) ? model->netplay_callbacks : nullptr;
}

void np_set_status(LauncherModel* model, const char* text) { launcher_text::copy(model->netplay_status, text); }

// A null model gives 2; a player count of 0 gives 2 and one of 12 gives 8.
int np_description_seats(const LauncherModel* model) { return std::clamp(model ? model->player_count : 2, 2, 8); }

bool np_port_text_valid(const char* text) {
    // The five-character limit keeps the sum below at 99999 or less, so it cannot overflow.
    // Leading zeros pass, so "00080" is port 80, while "65536" and "0" fail the range test at the
    // end.
    if (launcher_text::empty(text) || std::strlen(text) > 5) return false;
    int port = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        port = port * 10 + (*c - '0');
    }
    return port >= 1 && port <= 65535;
}

void np_model_init(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return;
    np_reset_state();
    void* ud = r->user_data;
    // A name already in the settings wins; the host's default only fills an empty one.
    if (!model->settings.netplay_name[0] && r->default_player_name)
        launcher_text::copy(model->settings.netplay_name, r->default_player_name(ud));
    if (r->lobby_url) launcher_text::copy(model->lobby_url, r->lobby_url(ud));
    if (r->in_lobby && r->in_lobby(ud)) model->lobby_list_requested = 1;
    // A host without this function gets rollback on; otherwise its non-zero answer is stored as
    // exactly 1.
    model->netplay_rollback = r->rollback_enabled ? (r->rollback_enabled(ud) ? 1 : 0) : 1;
    model->netplay_input_delay = std::clamp(r->input_delay ? r->input_delay(ud) : 3, 2, 20);
    // Prediction starts four frames above the delay and stops at 16: a delay of 3 gives 7, a delay
    // of 14 gives 16 rather than 18.
    model->netplay_input_prediction = std::min(std::max(model->netplay_input_delay, 2) + 4, 16);
    // Index 0 is a real row, so a negative number marks that nothing is selected.
    model->selected_lobby = -1;
}

void np_install_model_hook() { launcher_model_set_netplay_init_hook(np_model_init); }

const char* np_effective_name(const LauncherModel* model) {
    // The host's text is only borrowed, so it is copied here. The next call may overwrite this
    // buffer, so a caller that needs the name for longer must copy it.
    static char signed_in[64];
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!model) return "";
    // State 2 is signed in. An account with an empty name falls through to the name in the
    // settings.
    if (r && r->sign_in_state && r->signed_in_name && r->sign_in_state(r->user_data) == 2) {
        const char* name = r->signed_in_name(r->user_data);
        if (!launcher_text::empty(name)) {
            launcher_text::copy(signed_in, name);
            return signed_in;
        }
    }
    return model->settings.netplay_name;
}

void np_open_name_modal(LauncherModel* model) {
    if (!np_active(model)) return;
    NetplayScreens& s = np_state();
    launcher_text::copy(s.name_edit, np_effective_name(model));
    s.name_error[0] = '\0';
    s.name_open = true;
}

void np_connect_and_list(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return;
    void* ud = r->user_data;
    // The name goes to the host before connect, so the host already holds it when the connection
    // is started.
    if (model->settings.netplay_name[0] && r->set_player_name) r->set_player_name(ud, model->settings.netplay_name);
    // Read once before connect is called, so the status line below shows for a new attempt as well
    // as for one already running. The next line avoids starting a second attempt while one is in
    // progress.
    const bool connected = r->is_connected && r->is_connected(ud);
    if (!connected && !(r->is_connecting && r->is_connecting(ud)) && r->connect) r->connect(ud);
    if (r->refresh_lobbies) r->refresh_lobbies(ud);
    model->lobby_list_requested = 1;
    if (!connected) np_set_status(model, "Connecting to lobby server\xE2\x80\xA6");
}

void np_refresh_host_ip(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return;
    NetplayScreens& s = np_state();
    s.address_count = 0;
    if (r->local_address_at) {
        // Eight is the size of the address array, and each pass adds at most one entry, so the
        // array cannot overflow. The first index the host refuses ends the list.
        for (int i = 0; i < 8; ++i) {
            LocalAddressEntry e{};
            if (!r->local_address_at(r->user_data, i, &e)) break;
            term(e.address), term(e.label);
            if (!e.address[0]) continue;
            // An address reported twice is kept once, with the label that came first.
            bool listed = false;
            for (int k = 0; k < s.address_count; ++k) listed = listed || !std::strcmp(s.addresses[k].address, e.address);
            if (!listed) s.addresses[s.address_count++] = e;
        }
    }
    // Falls back to the single-address function when the list gave nothing usable. The returns
    // with "Unavailable" leave preferred_ip as it was, so the choice survives a moment without any
    // address.
    if (s.address_count == 0) {
        if (!r->local_address) {
            launcher_text::copy(model->netplay_local_address, "Unavailable");
            return;
        }
        char primary[64] = {};
        // The comma operator terminates the buffer before its first character is tested, so a
        // success with an empty text adds no entry.
        if (r->local_address(r->user_data, primary, sizeof primary) && (term(primary), primary[0])) {
            LocalAddressEntry& e = s.addresses[s.address_count++];
            launcher_text::copy(e.address, primary);
            launcher_text::copy(e.label, "Local network");
        }
    }
    if (s.address_count == 0) {
        launcher_text::copy(model->netplay_local_address, "Unavailable");
        return;
    }
    // The preferred IP is looked for first, or the model's address if there is none; without a
    // match the first address is taken. This pointer refers to one of the two fields overwritten
    // below, so those copies must stay after the search.
    const char* wanted = s.preferred_ip[0] ? s.preferred_ip : model->netplay_local_address;
    const LocalAddressEntry* chosen = &s.addresses[0];
    for (int k = 0; k < s.address_count; ++k)
        if (!std::strcmp(s.addresses[k].address, wanted)) chosen = &s.addresses[k];
    launcher_text::copy(model->netplay_local_address, chosen->address);
    launcher_text::copy(s.preferred_ip, chosen->address);
}

void np_ingest_last_error(LauncherModel* model, const QuarlLauncherCNetplayCallbacks* r) {
    if (!model || !r || !r->last_error) return;
    const char* code = r->last_error(r->user_data);
    if (launcher_text::empty(code)) return;
    NetplayScreens& s = np_state();
    if (!std::strcmp(code, "name_rejected")) {
        launcher_text::copy(s.name_error, "That name can't be used. Please pick another one.");
        // Emptying the name keeps np_connect_and_list from sending the refused one again; the
        // reopened dialog asks for another.
        model->settings.netplay_name[0] = '\0';
        s.name_open = true;
        s.name_prompted = true;
    } else if (!std::strcmp(code, "lobby_name_rejected")) {
        launcher_text::copy(s.host_name_error, "That lobby name can't be used. Please rename the lobby.");
        s.host_open = true;
    } else if (!std::strcmp(code, "cooldown")) {
        const char* why = r->automatch_error ? r->automatch_error(r->user_data) : nullptr;
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "Matchmaking: %s",
                      launcher_text::empty(why) ? "Cooldown For Declining" : why);
    } else {
        // A code not in the table is shown as it came, so a new host error still reaches the
        // player.
        const ErrorLine* line = std::find_if(std::begin(kErrorLines), std::end(kErrorLines),
                                             [&](const ErrorLine& e) { return !std::strcmp(e.code, code); });
        if (line != std::end(kErrorLines))
            np_set_status(model, line->text);
        else
            std::snprintf(model->netplay_status, sizeof model->netplay_status, "Lobby error: %s", code);
    }
    // Comes last because the code is text borrowed from the host and is used until here. Without
    // it the next call would find the same error and open its dialog again.
    if (r->clear_last_error) r->clear_last_error(r->user_data);
}

void np_automatch_queue(LauncherModel* model, const char* queue_id) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return;
    // Zero is success and clears an older message. A host without automatch_join ends up at the
    // same failure text as a refused request.
    if (r->automatch_join && r->automatch_join(r->user_data, queue_id ? queue_id : "") == 0) {
        model->netplay_status[0] = '\0';
        return;
    }
    const char* why = r->automatch_error ? r->automatch_error(r->user_data) : nullptr;
    np_set_status(model, launcher_text::empty(why) ? "Could not join the automatch queue." : why);
}

void np_push_blocks(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return;
    NetplayScreens& s = np_state();
    if (!(r->is_connected && r->is_connected(r->user_data))) {
        // Forgetting the push while disconnected makes the next connected call send the list
        // again, even if it has not changed.
        s.blocks_pushed = false;
        return;
    }
    static char list[10496];
    corvane::launcher::quarl_moderation_blocked_list(list, sizeof list);
    // While connected, the list is sent only when its text differs from the last one pushed, so
    // repeated calls cost the host nothing.
    if (s.blocks_pushed && s.pushed_blocks == list) return;
    if (r->push_block_list) r->push_block_list(r->user_data, list);
    s.pushed_blocks = list;
    s.blocks_pushed = true;
}

void np_join_selected(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return;
    if (model->selected_lobby < 0) {
        np_set_status(model, "Select a lobby from the server list.");
        return;
    }
    LobbyListEntry entry;
    if (!fill_lobby(r, model->selected_lobby, &entry)) {
        np_set_status(model, "Selected lobby is no longer available.");
        return;
    }
    // A room with a password is not joined here: the dialog opens with an empty field, and
    // np_join_with_password makes the attempt.
    if (entry.has_password) {
        np_state().join_password[0] = '\0';
        np_state().join_lobby_open = true;
        return;
    }
    if (!r->join_lobby) return;
    char bind[64];
    if (corvane::launcher::launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set_status(model, "No free UDP port near 7778. Try again.");
        return;
    }
    const int result = r->join_lobby(r->user_data, &entry, "", bind);
    if (result == 0)
        joined(model, entry.id, entry.max_players);
    else if (result == -3)
        np_set_status(model, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else
        np_set_status(model, "Could not join lobby.");
}

bool np_join_with_password(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r) return false;
    // The entry is read from the host again, since the room may have closed while the dialog was
    // open.
    LobbyListEntry entry;
    if (model->selected_lobby < 0 || !fill_lobby(r, model->selected_lobby, &entry)) {
        np_set_status(model, "Selected lobby is no longer available.");
        return false;
    }
    if (!r->join_lobby) return false;
    char bind[64];
    if (corvane::launcher::launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set_status(model, "No free UDP port near 7778. Try again.");
        return false;
    }
    const int result = r->join_lobby(r->user_data, &entry, np_state().join_password, bind);
    if (result == 0) {
        joined(model, entry.id, entry.max_players);
        model->netplay_status[0] = '\0';
        // Only success closes the dialog; after a failure it stays open with the typed password,
        // and the status line gives the reason.
        np_state().join_lobby_open = false;
        return true;
    }
    np_set_status(model, result == -2   ? "Incorrect password."
                         : result == -3 ? "No LAN/Direct IP lobby at that address."
                                        : "Could not join lobby.");
    return false;
}

bool np_join_direct(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    NetplayScreens& s = np_state();
    // An incomplete form returns false without touching the status line.
    if (!r || !model->netplay_direct_address[0] || !np_port_text_valid(s.join_port) || !r->join_lobby) return false;
    LobbyListEntry entry{};
    const int id_length =
        std::snprintf(entry.id, sizeof entry.id, "lan:%s:%s", model->netplay_direct_address, s.join_port);
    // snprintf returns the length it needed, so a result of 40 or more means the id was cut and
    // would name a different address. With a four-digit port, 30 characters remain for the host
    // address.
    if (id_length < 0 || static_cast<std::size_t>(id_length) >= sizeof entry.id) {
        np_set_status(model, "That host address is too long.");
        return false;
    }
    char bind[64];
    if (corvane::launcher::launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_set_status(model, "No free UDP port near 7778. Try again.");
        return false;
    }
    const int result = r->join_lobby(r->user_data, &entry, s.join_direct_password, bind);
    if (result == 0) {
        model->in_lobby_local = 1;
        std::snprintf(s.room_address, sizeof s.room_address, "%s:%s", model->netplay_direct_address, s.join_port);
        model->netplay_status[0] = '\0';
        s.join_direct_open = false;
        // The entry was built by hand and carries no room size, so the seat count comes from the
        // description.
        s.lobby_seat_count = np_description_seats(model);
        return true;
    }
    np_set_status(model, result == -2 ? "Incorrect password."
                         : result == -3
                             ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                               "forwarded, and the firewall allows the game port."
                             : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
}

void np_try_launch(LauncherModel* model) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    if (!r || !r->launch_info) return;
    NetplayLaunchInfo info;
    std::memset(&info, 0, sizeof info);
    if (!r->launch_info(r->user_data, &info) || !info.active) return;
    // Must come before launch_taken: when the mods cannot be applied, the host has not been told
    // that the record was taken, and a later call can try again.
    if (!mod_apply_lobby_mods(model)) return;
    // The record is copied whole before the host is told it was taken. The static_assert beside
    // NetplayLaunchInfo ties its size to kNetplayLaunchSize.
    std::memcpy(model->settings.netplay_launch, &info, sizeof info);
    if (r->launch_taken) r->launch_taken(r->user_data);
    model->action = kActionPlay;
}

void np_read_network_settings(LauncherModel* model) {
    if (!model) return;
    std::FILE* f = std::fopen(kNpNetworkSettingsPath, "r");
    if (!f) return;
    NetplayScreens& s = np_state();
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        // strcspn gives the full length when the character is absent, so the write then lands on
        // the terminator. Cutting at both characters accepts either style of line ending.
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        // Only the first equals sign splits the line, so "lobby_url=a=b" yields the value "a=b".
        // Lines without one, unknown keys and empty values leave the current settings alone.
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (!*value) continue;
        if (!std::strcmp(line, "lobby_url")) {
            launcher_text::copy(model->lobby_url, value);
        } else if (!std::strcmp(line, "preferred_ip")) {
            launcher_text::copy(model->netplay_local_address, value);
            launcher_text::copy(s.preferred_ip, value);
        } else if (!std::strcmp(line, "preferred_port")) {
            launcher_text::copy(model->netplay_port_text, value);
        }
    }
    std::fclose(f);
    const QuarlLauncherCNetplayCallbacks* r = np_record(model);
    // Hands the host the model's address even if the file had no lobby_url line; a missing file
    // returns earlier and never gets here.
    if (r && model->lobby_url[0] && r->set_lobby_url) r->set_lobby_url(r->user_data, model->lobby_url);
}

bool np_save_network_settings(const LauncherModel* model) {
    if (!model) return false;
    const std::filesystem::path file(kNpNetworkSettingsPath);
    std::error_code ec;
    // The error_code form does not throw, and its result is not examined: if the folder could not
    // be made, the write below fails and reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
    const NetplayScreens& s = np_state();
    // These three keys must match the ones np_read_network_settings compares, one per line.
    std::string text = "lobby_url=";
    text.append(model->lobby_url).append("\npreferred_ip=");
    text.append(s.preferred_ip[0] ? s.preferred_ip : model->netplay_local_address).append("\npreferred_port=");
    text.append(model->netplay_port_text).append("\n");
    const auto result = corvane::platform::replace_file(file.string(), text.data(), text.size(),
                                                        corvane::platform::Durability::Sync);
    if (!result.ok())
        std::fprintf(stderr, "[launcher] cannot write %s: %s\n", kNpNetworkSettingsPath, result.reason().c_str());
    return result.ok();
}

}  // namespace qui
