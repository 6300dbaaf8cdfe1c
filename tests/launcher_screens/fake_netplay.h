// A netplay host for the screens' tests: every member of the netplay record
// backed by plain data the test sets, and a log of the calls the screens make.
#pragma once

#include <string>
#include <vector>

#include "launcher/ui/netplay_records.h"

namespace screens_test {

struct FakeNetplay {
    // What the host reports.
    std::string lobby_url = "lobby.example:9000";
    std::string default_name = "Guest";
    bool connected = true;
    bool connecting = false;
    bool in_lobby = false;
    bool host = false;
    std::vector<LobbyListEntry> lobbies;
    std::vector<LobbyMemberInfo> members;
    std::vector<LocalAddressEntry> addresses;
    std::vector<OnlinePlayerInfo> online;
    std::vector<ChatLineInfo> room_chat, server_chat;
    std::vector<AutomatchQueueInfo> queues;
    std::string last_error;
    std::string automatch_error;
    int room_max = 0;
    int spectator_capacity = 0;
    int spectator_base = 0;
    bool spectators = false;
    int sign_in_state = 0;
    bool sign_in = false;
    std::string signed_in_name;
    int automatch_state = 0;
    int automatch_seconds = 0;
    AutomatchOfferInfo offer{};
    bool match_ready = false;
    NetplayLaunchInfo launch{};
    int input_delay = 3;
    bool rollback = true;
    std::vector<std::string> rejected_names;
    // Results of the actions.
    int join_result = 0;
    int create_result = 0;
    int create_port_rewrite = 0;  // non-zero: the port the host puts into the endpoint
    int start_result = 0;
    int chat_result = 0;
    int report_result = 0;
    int move_result = 0;
    int seat_result = 0;
    int automatch_join_result = 0;
    // Every call, as "name:arguments".
    std::vector<std::string> calls;

    bool called(const std::string& prefix) const;
    int count(const std::string& prefix) const;

    // The record over this host; every member set.
    QuarlLauncherCNetplayCallbacks record();
};

}  // namespace screens_test
