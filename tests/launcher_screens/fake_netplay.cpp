/*
 * Stands in for a netplay host behind the C callback record that the launcher's screens call.
 * record() stores this object as user_data, and each callback that needs it casts that pointer
 * back. Queries answer from the object's fields or with a fixed value, while actions append a line
 * to calls and many return a result the test chose. Apart from the log, only setting the lobby
 * URL, leaving the lobby and clearing the last error change the object, so a test must set the
 * other effects of an action itself. The object must outlive the record and stay where it is.
 */
#include "launcher_screens/fake_netplay.h"

#include <cstdio>
#include <cstring>

namespace screens_test {
namespace {

FakeNetplay& f(void* ud) { return *static_cast<FakeNetplay*>(ud); }
// Takes the text by value so that the temporaries built by the callers are moved into the log and
// not copied.
void log(void* ud, std::string call) { f(ud).calls.push_back(std::move(call)); }

// An index outside the list gives 0 and leaves out as it was; otherwise the entry is copied and
// the answer is 1.
template <class T>
int fill(const std::vector<T>& list, int index, T* out) {
    if (index < 0 || index >= static_cast<int>(list.size())) return 0;
    *out = list[index];
    return 1;
}

}  // namespace

bool FakeNetplay::called(const std::string& prefix) const { return count(prefix) > 0; }

// Adds 1 for each logged call that begins with the prefix. A short prefix can cover several calls:
// "set_lobby" counts both set_lobby_url and set_lobby_scope, so include the colon to count just
// one of them.
int FakeNetplay::count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Starts from a zeroed record. The lambdas capture nothing so that they convert to C function
// pointers. Texts passed in are appended to std::string and must not be null.
QuarlLauncherCNetplayCallbacks FakeNetplay::record() {
    QuarlLauncherCNetplayCallbacks r{};
    r.user_data = this;
    // Points into the object's own string, so it is valid until that string changes; the other
    // text getters backed by a field work the same way.
    r.lobby_url = [](void* ud) { return f(ud).lobby_url.c_str(); };
    // Stored as well as logged, so lobby_url gives back the new value at once.
    r.set_lobby_url = [](void* ud, const char* url) {
        f(ud).lobby_url = url;
        log(ud, std::string("set_lobby_url:") + url);
    };
    // Just logs. The connected flag stays as the test set it, so a connection being made is played
    // by changing connected and connecting by hand.
    r.connect = [](void* ud) { log(ud, "connect"); };
    r.is_connected = [](void* ud) { return f(ud).connected ? 1 : 0; };
    r.poll = [](void* ud) { log(ud, "poll"); };
    r.set_player_name = [](void* ud, const char* name) { log(ud, std::string("set_player_name:") + name); };
    r.default_player_name = [](void* ud) { return f(ud).default_name.c_str(); };
    r.refresh_lobbies = [](void* ud) { log(ud, "refresh_lobbies"); };
    r.lobby_count = [](void* ud) { return static_cast<int>(f(ud).lobbies.size()); };
    r.lobby_at = [](void* ud, int i, LobbyListEntry* out) { return fill(f(ud).lobbies, i, out); };
    // Offers the first address alone, cut to the caller's size. Without addresses it answers 0 and
    // writes nothing.
    r.local_address = [](void* ud, char* out, int size) {
        if (f(ud).addresses.empty()) return 0;
        std::snprintf(out, static_cast<std::size_t>(size), "%s", f(ud).addresses[0].address);
        return 1;
    };
    // A fixed address from a range reserved for documentation, whatever the test has set.
    r.public_address = [](void*, char* out, int size) {
        std::snprintf(out, static_cast<std::size_t>(size), "%s", "203.0.113.9");
        return 1;
    };
    // The endpoint is both input and output. With create_port_rewrite at 7001, "host:7000" becomes
    // "host:7001"; the last colon is used, and an endpoint without one stays as it is. The
    // caller's buffer needs room behind the colon for the new digits and the closing zero.
    r.create_lobby = [](void* ud, const char* name, char* endpoint, const char* password, LauncherSettings*,
                        int lan, int max) {
        FakeNetplay& h = f(ud);
        if (h.create_port_rewrite) {
            char* colon = std::strrchr(endpoint, ':');
            if (colon) std::snprintf(colon + 1, 16, "%d", h.create_port_rewrite);
        }
        // Logged after the rewrite, so the line shows the endpoint with the port the caller gets
        // back.
        log(ud, std::string("create_lobby:") + name + "|" + endpoint + "|" + password + "|" + std::to_string(lan) + "|" +
                    std::to_string(max));
        return h.create_result;
    };
    // The lobby is logged by its id and not its name. A successful result does not set in_lobby;
    // the test does that.
    r.join_lobby = [](void* ud, const LobbyListEntry* e, const char* password, const char* bind) {
        log(ud, std::string("join_lobby:") + e->id + "|" + password + "|" + bind);
        return f(ud).join_result;
    };
    r.leave_lobby = [](void* ud) {
        f(ud).in_lobby = false;
        log(ud, "leave_lobby");
    };
    r.in_lobby = [](void* ud) { return f(ud).in_lobby ? 1 : 0; };
    r.is_host = [](void* ud) { return f(ud).host ? 1 : 0; };
    r.member_count = [](void* ud) { return static_cast<int>(f(ud).members.size()); };
    r.member_at = [](void* ud, int i, LobbyMemberInfo* out) { return fill(f(ud).members, i, out); };
    // Moving from slot 0 to 2 logs "move_member:0>2", but the members keep their order and slots.
    r.move_member = [](void* ud, int from, int to) {
        log(ud, "move_member:" + std::to_string(from) + ">" + std::to_string(to));
        return f(ud).move_result;
    };
    r.set_start_switch = [](void* ud, int on) { log(ud, "set_start_switch:" + std::to_string(on)); };
    r.start_match = [](void* ud, LauncherSettings*) {
        log(ud, "start_match");
        return f(ud).start_result;
    };
    r.match_ready = [](void* ud) { return f(ud).match_ready ? 1 : 0; };
    // Leaves match_ready alone, so the host goes on reporting a ready match until the test clears
    // it.
    r.launch_taken = [](void* ud) { log(ud, "launch_taken"); };
    // Answers 1 even when the test has not filled in launch, in which case the caller gets a
    // zeroed record.
    r.launch_info = [](void* ud, NetplayLaunchInfo* out) {
        *out = f(ud).launch;
        return 1;
    };
    r.local_address_at = [](void* ud, int i, LocalAddressEntry* out) { return fill(f(ud).addresses, i, out); };
    r.kick_member = [](void* ud, int slot) { log(ud, "kick_member:" + std::to_string(slot)); };
    r.last_error = [](void* ud) { return f(ud).last_error.c_str(); };
    r.clear_last_error = [](void* ud) {
        f(ud).last_error.clear();
        log(ud, "clear_last_error");
    };
    r.input_delay = [](void* ud) { return f(ud).input_delay; };
    // The new delay is visible in the log alone; input_delay keeps answering with the test's
    // value.
    r.set_input_delay = [](void* ud, int frames) { log(ud, "set_input_delay:" + std::to_string(frames)); };
    r.room_max_players = [](void* ud) { return f(ud).room_max; };
    r.rollback_enabled = [](void* ud) { return f(ud).rollback ? 1 : 0; };
    r.set_rollback_enabled = [](void* ud, int on) { log(ud, "set_rollback_enabled:" + std::to_string(on)); };
    r.input_prediction = [](void*) { return 7; };
    r.set_input_prediction = [](void* ud, int frames) { log(ud, "set_input_prediction:" + std::to_string(frames)); };
    r.is_connecting = [](void* ud) { return f(ud).connecting ? 1 : 0; };
    r.start_switch_blocked = [](void*, int) { return 0; };
    r.request_seat = [](void* ud, int slot) {
        log(ud, "request_seat:" + std::to_string(slot));
        return f(ud).seat_result;
    };
    // Answers 0 in all cases, unlike request_seat, whose result the test can choose.
    r.request_swap = [](void* ud, int slot) {
        log(ud, "request_swap:" + std::to_string(slot));
        return 0;
    };
    r.spectators_allowed = [](void* ud) { return f(ud).spectators ? 1 : 0; };
    r.set_spectators_allowed = [](void* ud, int on) { log(ud, "set_spectators_allowed:" + std::to_string(on)); };
    // Shares one flag with spectators_allowed, so a test can't set the two apart.
    r.spectators_enabled = [](void* ud) { return f(ud).spectators ? 1 : 0; };
    r.spectator_capacity = [](void* ud) { return f(ud).spectator_capacity; };
    r.spectator_base = [](void* ud, int) { return f(ud).spectator_base; };
    r.lobby_chat_count = [](void* ud) { return static_cast<int>(f(ud).room_chat.size()); };
    // The sent line is not added to room_chat, so it shows up on screen only if the test puts it
    // there.
    r.lobby_chat_send = [](void* ud, const char* text) {
        log(ud, std::string("lobby_chat_send:") + text);
        return f(ud).chat_result;
    };
    r.lobby_chat_line_at = [](void* ud, int i, ChatLineInfo* out) { return fill(f(ud).room_chat, i, out); };
    r.online_player_count = [](void* ud) { return static_cast<int>(f(ud).online.size()); };
    r.online_player_at = [](void* ud, int i, OnlinePlayerInfo* out) { return fill(f(ud).online, i, out); };
    r.server_chat_count = [](void* ud) { return static_cast<int>(f(ud).server_chat.size()); };
    r.server_chat_send = [](void* ud, const char* text) {
        log(ud, std::string("server_chat_send:") + text);
        return 0;
    };
    r.server_chat_line_at = [](void* ud, int i, ChatLineInfo* out) { return fill(f(ud).server_chat, i, out); };
    // Compares whole names, case included. With an empty list no name is rejected.
    r.name_rejected = [](void* ud, const char* name) {
        for (const std::string& n : f(ud).rejected_names)
            if (n == name) return 1;
        return 0;
    };
    r.sign_in_available = [](void* ud) { return f(ud).sign_in ? 1 : 0; };
    r.start_sign_in = [](void* ud) {
        log(ud, "start_sign_in");
        return 0;
    };
    r.sign_in_state = [](void* ud) { return f(ud).sign_in_state; };
    r.signed_in_name = [](void* ud) { return f(ud).signed_in_name.c_str(); };
    r.account_handle = [](void*, const char*) { return "handle"; };
    r.sign_in_error = [](void*) { return ""; };
    r.sign_out = [](void* ud) { log(ud, "sign_out"); };
    r.set_display_name = [](void* ud, const char* name) {
        log(ud, std::string("set_display_name:") + name);
        return 0;
    };
    // Logs the first id and the number of ids. The count is checked first so that an empty list is
    // not read: no ids with reason "spam" and an empty note gives "report_messages:|0|spam|".
    r.report_messages = [](void* ud, const char* const* ids, int count, const char* reason, const char* note) {
        log(ud, std::string("report_messages:") + (count > 0 ? ids[0] : "") + "|" + std::to_string(count) + "|" +
                    reason + "|" + note);
        return f(ud).report_result;
    };
    r.push_block_list = [](void* ud, const char* ids) { log(ud, std::string("push_block_list:") + ids); };
    r.set_lobby_scope = [](void* ud, int scope) { log(ud, "set_lobby_scope:" + std::to_string(scope)); };
    r.automatch_available = [](void*) { return 1; };
    r.automatch_queue_count = [](void* ud) { return static_cast<int>(f(ud).queues.size()); };
    r.automatch_queue_at = [](void* ud, int i, AutomatchQueueInfo* out) { return fill(f(ud).queues, i, out); };
    r.automatch_join = [](void* ud, const char* id) {
        log(ud, std::string("automatch_join:") + id);
        return f(ud).automatch_join_result;
    };
    r.automatch_leave = [](void* ud) { log(ud, "automatch_leave"); };
    r.automatch_state = [](void* ud) { return f(ud).automatch_state; };
    r.automatch_queue_seconds = [](void* ud) { return f(ud).automatch_seconds; };
    r.automatch_waiting_count = [](void*) { return 0; };
    // Answers 1 even for an untouched, zeroed offer, so this result alone does not tell whether an
    // offer is pending.
    r.automatch_offer = [](void* ud, AutomatchOfferInfo* out) {
        *out = f(ud).offer;
        return 1;
    };
    r.answer_automatch_offer = [](void* ud, int accept) { log(ud, "answer_automatch_offer:" + std::to_string(accept)); };
    r.automatch_error = [](void* ud) { return f(ud).automatch_error.c_str(); };
    return r;
}

}  // namespace screens_test
