/*
 * Calls the netplay session functions directly on the model, without drawing a page, and checks
 * how they translate between model and host. start attaches the fake host first; a test then
 * changes the host's answers or the model's fields and calls one function. Results show up in four
 * places: the model, the dialog state shared through np_state, the host's call log and the network
 * settings file. Failures are mostly told to the player through netplay_status or an error field
 * of the open dialog.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/fixed_text.h"
#include "launcher/moderation_list.h"
#include "launcher/netplay_ports.h"
#include "launcher/mod_records.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_dialogs.h"
#include "launcher/ui/netplay_session.h"
#include "launcher_screens/netplay_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

TEST_F(NetplayTest, ModelTakesTheHostsNameAddressRoomAndMatchSettings) {
    // Being in a room when the model starts makes it adopt the room's match settings. The delay of
    // 40 comes out as 20, the upper limit.
    host.in_lobby = true;
    host.rollback = false;
    host.input_delay = 40;
    start();
    EXPECT_STREQ(m->settings.netplay_name, "Guest");
    EXPECT_STREQ(m->lobby_url, "lobby.example:9000");
    EXPECT_TRUE(m->lobby_list_requested);
    EXPECT_FALSE(m->netplay_rollback);
    EXPECT_EQ(m->netplay_input_delay, 20);
    EXPECT_STREQ(np_effective_name(m), "Guest");

    // A finished sign-in outranks the name in the settings, so the effective name changes while
    // the stored one is not touched by this test.
    host.sign_in = true;
    host.sign_in_state = 2;
    host.signed_in_name = "Kestrel";
    EXPECT_STREQ(np_effective_name(m), "Kestrel");
}

TEST_F(NetplayTest, HostErrorCodesBecomeMessagesAndAreCleared) {
    start();
    // A known code has its own message, and an unknown one is shown as it came after "Lobby error:
    // ". For a cooldown the host's own automatch text takes the place of the built-in wording when
    // there is one.
    struct Case {
        const char* code;
        const char* automatch_error;
        const char* status;
    } cases[] = {
        {"need_players", "", "Need two players before starting."},
        {"cooldown", "", "Matchmaking: Cooldown For Declining"},
        {"cooldown", "wait 30 s", "Matchmaking: wait 30 s"},
        {"brand_new_code", "", "Lobby error: brand_new_code"},
    };
    for (const Case& c : cases) {
        host.last_error = c.code;
        host.automatch_error = c.automatch_error;
        // Emptied so that a message left by the previous case cannot satisfy this one.
        m->netplay_status[0] = '\0';
        np_ingest_last_error(m, &record);
        EXPECT_STREQ(m->netplay_status, c.status) << c.code;
        EXPECT_TRUE(host.last_error.empty()) << c.code;
    }

    // A refused player name is also erased from the settings, and the name dialog opens so that
    // another can be entered. A refused lobby name opens the host dialog instead.
    host.last_error = "name_rejected";
    np_ingest_last_error(m, &record);
    EXPECT_STREQ(m->settings.netplay_name, "");
    EXPECT_TRUE(np_state().name_open);
    EXPECT_STREQ(np_state().name_error, "That name can't be used. Please pick another one.");

    host.last_error = "lobby_name_rejected";
    np_ingest_last_error(m, &record);
    EXPECT_TRUE(np_state().host_open);
    EXPECT_STRNE(np_state().host_name_error, "");

    // The calls above have logged clears already, so the count is compared before and after.
    const int before = host.count("clear_last_error");
    np_ingest_last_error(m, &record);  // no pending code: nothing is cleared
    EXPECT_EQ(host.count("clear_last_error"), before);
}

TEST_F(NetplayTest, NetworkSettingsFileRoundTrip) {
    start();
    std::filesystem::create_directories("saves/netplay");
    // One line is far longer than a normal setting. It must be skipped as a whole, because
    // leftovers of it could spoil the preferred_port line that follows.
    const std::string long_line(400, 'x');
    // The first line ends in a carriage return that must not become part of the address. Unknown
    // keys and lines without an equals sign are passed over without ending the read.
    put(kNpNetworkSettingsPath, "lobby_url=https://lobby.test\r\npreferred_ip=\n" + long_line +
                                    "=nothing\npreferred_port=7790\nunknown=1\nno equals sign\n");
    launcher_text::copy(m->netplay_local_address, "10.0.0.5");
    np_read_network_settings(m);
    EXPECT_STREQ(m->lobby_url, "https://lobby.test");
    EXPECT_STREQ(m->netplay_local_address, "10.0.0.5") << "an empty value keeps the field";
    EXPECT_STREQ(m->netplay_port_text, "7790");
    EXPECT_TRUE(host.called("set_lobby_url:https://lobby.test"));

    // The preferred address is saved from the dialog state, while the port comes from the model
    // text read above. The file is written anew with three known keys, so the unknown line
    // disappears and line ends become plain newlines.
    launcher_text::copy(np_state().preferred_ip, "192.168.1.20");
    ASSERT_TRUE(np_save_network_settings(m));
    EXPECT_EQ(read(kNpNetworkSettingsPath),
              "lobby_url=https://lobby.test\npreferred_ip=192.168.1.20\npreferred_port=7790\n");
    // No temporary file may remain beside the settings once a save has succeeded.
    EXPECT_FALSE(std::filesystem::exists(std::string(kNpNetworkSettingsPath) + ".tmp"));
}

TEST_F(NetplayTest, LocalAddressesPickThePreferredOne) {
    start();
    auto address = [](const char* a, const char* label) {
        LocalAddressEntry e{};
        std::snprintf(e.address, sizeof e.address, "%s", a);
        std::snprintf(e.label, sizeof e.label, "%s", label);
        return e;
    };
    host.addresses = {address("10.0.0.2", "Wired"), address("", "skip"), address("10.0.0.2", "dup"),
                      address("192.168.0.7", "Wi-Fi")};
    launcher_text::copy(np_state().preferred_ip, "192.168.0.7");
    np_refresh_host_ip(m);
    EXPECT_EQ(np_state().address_count, 2);
    EXPECT_STREQ(m->netplay_local_address, "192.168.0.7");

    // Preference and current address are both emptied, so neither can decide and the first listed
    // address is taken.
    np_state().preferred_ip[0] = '\0';
    m->netplay_local_address[0] = '\0';
    np_refresh_host_ip(m);
    EXPECT_STREQ(m->netplay_local_address, "10.0.0.2");

    // With both address calls gone there is nothing to offer. The placeholder word then fills the
    // address field, and creating a lobby has to be refused.
    record.local_address_at = nullptr;
    record.local_address = nullptr;
    np_refresh_host_ip(m);
    EXPECT_STREQ(m->netplay_local_address, "Unavailable");
    EXPECT_FALSE(np_can_create_lobby(m));
}

TEST_F(NetplayTest, JoiningTheSelectedLobby) {
    start();
    m->selected_lobby = -1;
    np_join_selected(m);
    EXPECT_STREQ(m->netplay_status, "Select a lobby from the server list.");

    // The index is checked against the host's current list, since a lobby may vanish after it was
    // selected.
    m->selected_lobby = 3;
    np_join_selected(m);
    EXPECT_STREQ(m->netplay_status, "Selected lobby is no longer available.");

    host.lobbies = {lobby("lan:10.0.0.9:7777", "Den", 1, 4), lobby("srv:42", "Locked", 1, 2, 1)};
    // The last argument of lobby() marks this row as locked, so joining opens the password dialog
    // and the host is not called yet.
    m->selected_lobby = 1;
    np_join_selected(m);
    EXPECT_TRUE(np_state().join_lobby_open);
    EXPECT_FALSE(host.called("join_lobby"));

    m->selected_lobby = 0;
    np_join_selected(m);
    // The fields after the lobby id are separated by bars; the empty one is the password. The
    // expected text stops early, so the rest of the local address field is left open.
    ASSERT_TRUE(host.called("join_lobby:lan:10.0.0.9:7777||0.0.0.0:"));
    EXPECT_TRUE(m->in_lobby_local);
    // The room address is the lobby id without its "lan:" prefix, and the seat count comes from
    // the list row's maximum of 4.
    EXPECT_STREQ(np_state().room_address, "10.0.0.9:7777");
    EXPECT_EQ(np_state().lobby_seat_count, 4);

    // Negative results select the message: -3 means no lobby answered at the address, and -2 means
    // a wrong password. The password join uses the selected row, so the selection moves back to
    // the locked lobby, and the call is logged even though it fails.
    host.join_result = -3;
    np_join_selected(m);
    EXPECT_STREQ(m->netplay_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    host.join_result = -2;
    m->selected_lobby = 1;
    np_state().join_password[0] = 's';
    np_state().join_password[1] = '\0';
    EXPECT_FALSE(np_join_with_password(m));
    EXPECT_STREQ(m->netplay_status, "Incorrect password.");
    EXPECT_TRUE(host.called("join_lobby:srv:42|s|"));
}

TEST_F(NetplayTest, JoinDirectChecksThePort) {
    start();
    // A port is valid when the whole text is a number from 1 to 65535, so 0, 65536, trailing
    // letters and empty text are refused.
    for (const char* bad : {"0", "65536", "77a", ""}) EXPECT_FALSE(np_port_text_valid(bad)) << bad;
    for (const char* good : {"1", "7777", "65535"}) EXPECT_TRUE(np_port_text_valid(good)) << good;

    launcher_text::copy(m->netplay_direct_address, "192.0.2.1");
    // The port is checked before the host is called, which the empty join log proves.
    launcher_text::copy(np_state().join_port, "99999");
    EXPECT_FALSE(np_join_direct(m));
    EXPECT_FALSE(host.called("join_lobby"));

    launcher_text::copy(np_state().join_port, "7001");
    ASSERT_TRUE(np_join_direct(m));
    EXPECT_TRUE(host.called("join_lobby:lan:192.0.2.1:7001|"));
    EXPECT_STREQ(np_state().room_address, "192.0.2.1:7001");
    // No list row tells the size of a room joined by address, so two seats are assumed.
    EXPECT_EQ(np_state().lobby_seat_count, 2);

    // The port is still the valid 7001, so the address length alone causes the refusal. The
    // address has to fit in a lobby id together with its prefix and port.
    launcher_text::copy(m->netplay_direct_address, "an.address.far.too.long.for.a.lobby.id.example");
    EXPECT_FALSE(np_join_direct(m));
    EXPECT_STREQ(m->netplay_status, "That host address is too long.");
}

// Returning 0 reports that the lobby's mods could not be applied.
int mods_fail(void*, const char*) { return 0; }
const char* mods_error(void*) { return ""; }

TEST_F(NetplayTest, LaunchTakesTheRecordUnlessTheLobbyModsFail) {
    start();
    // Without an active launch record the call changes nothing and does not tell the host that a
    // launch was taken.
    np_try_launch(m);
    EXPECT_EQ(m->action, kActionNone);
    EXPECT_FALSE(host.called("launch_taken"));

    // An active launch alone is not enough: the lobby's mods are applied first, and their failure
    // keeps the action at none. The reason goes to mod_status, and to netplay_status behind
    // "Cannot start: ".
    host.launch.active = 1;
    host.launch.local_slot = 1;
    host.launch.host_data[0] = 0x5A;
    QuarlLauncherCModCallbacks mods{};
    mods.apply_lobby_mods = mods_fail;
    mods.last_error = mods_error;
    m->mod_callbacks = &mods;
    np_try_launch(m);
    EXPECT_EQ(m->action, kActionNone);
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");
    EXPECT_STREQ(m->netplay_status, "Cannot start: The mod operation failed.");

    // The second try succeeds with the same launch record, so the failed one did not use it up.
    m->mod_callbacks = nullptr;
    np_try_launch(m);
    EXPECT_EQ(m->action, kActionPlay);
    EXPECT_TRUE(host.called("launch_taken"));
    // The host data starts at byte 8 of the launch bytes handed to the game. The local slot counts
    // from 0 and the seat number from 1, so slot 1 is seat 2.
    EXPECT_EQ(m->settings.netplay_launch[8], 0x5A);
    EXPECT_EQ(netplay_local_seat_number(m), 2);
}

TEST_F(NetplayTest, ConnectingListingAndTheBlockList) {
    start();
    host.connected = false;
    np_connect_and_list(m);
    EXPECT_TRUE(host.called("set_player_name:Guest"));
    EXPECT_TRUE(host.called("connect"));
    EXPECT_TRUE(host.called("refresh_lobbies"));
    EXPECT_TRUE(m->lobby_list_requested);
    // The three escaped bytes are the UTF-8 form of the ellipsis character.
    EXPECT_STREQ(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");

    // Emptied because the first attempt already logged a connect, which would make the check below
    // fail.
    host.calls.clear();
    host.connecting = true;
    np_connect_and_list(m);
    EXPECT_FALSE(host.called("connect")) << "no second attempt while one is under way";

    corvane::launcher::quarl_moderation_load(dir.string().c_str());
    corvane::launcher::quarl_moderation_set("acct-1", "Rude", corvane::launcher::kModerationBlocked);
    host.connected = true;
    // The first call sends the list and the second finds it unchanged, so one push is logged.
    np_push_blocks(m);
    np_push_blocks(m);
    EXPECT_EQ(host.count("push_block_list:acct-1"), 1);
    // The push made while offline sends nothing, but it makes the session forget that the list was
    // sent. The next one after reconnecting therefore goes out, giving two in total.
    host.connected = false;
    np_push_blocks(m);
    host.connected = true;
    np_push_blocks(m);
    EXPECT_EQ(host.count("push_block_list:acct-1"), 2) << "sent again after a reconnect";
    // The moderation list is shared by the whole process, so the entry is taken out again for the
    // tests that follow.
    corvane::launcher::quarl_moderation_set("acct-1", "", corvane::launcher::kModerationNone);
}

TEST_F(NetplayTest, RoomSnapshot) {
    start();
    // Spectator slots count from spectator_base: slot 5 minus base 4 is place 1. Slot 8 would be
    // place 4, outside the four places 0 to 3, and the player in slot 9 is outside the eight
    // seats, so both are left out. That leaves Hostess and Behind as seated.
    LobbyMemberInfo spectator = member(5, "Watcher");
    spectator.is_spectator = 1;
    LobbyMemberInfo far = member(9, "Nowhere");
    LobbyMemberInfo lost_spectator = member(8, "Lost");
    lost_spectator.is_spectator = 1;
    LobbyMemberInfo behind = member(1, "Behind");
    behind.mods_ready = 0;
    host.members = {member(0, "Hostess", 0, true, true), behind, far, spectator, lost_spectator};
    host.spectators = true;
    host.spectator_capacity = 9;
    host.spectator_base = 4;
    host.room_max = 12;
    LobbySnapshot s;
    np_lobby_snapshot(m, &record, &s);
    EXPECT_EQ(s.seat_count, 8);
    // Taking a snapshot also stores the seat count in the shared dialog state.
    EXPECT_EQ(np_state().lobby_seat_count, 8);
    EXPECT_EQ(s.spectator_count, 4);
    EXPECT_TRUE(s.spectator_used[1]);
    EXPECT_EQ(s.seated_count, 2);
    EXPECT_EQ(s.not_ready_count, 1);
    EXPECT_STREQ(s.not_ready_names, "Behind");

    host.room_max = 1;
    // Reset so that the 8 from the first snapshot cannot carry over into this one.
    np_state().lobby_seat_count = 0;
    host.spectator_base = 0;
    np_lobby_snapshot(m, &record, &s);
    EXPECT_EQ(s.seat_count, 2) << "this game seats one player, a room two";
    EXPECT_EQ(s.spectator_count, 0) << "a spectator base below 1 means no spectator table";
}

TEST_F(NetplayTest, MatchStartSettlesDelayAndPrediction) {
    // The pairs 49 and 50, and 259 and 260, sit on either side of a step where one more
    // millisecond adds one to the delay. Without rollback the delay starts higher, and 700 ms
    // shows it stopping at 20.
    struct Case {
        int latency;
        bool rollback;
        int delay;
    } cases[] = {{0, true, 3}, {49, true, 3}, {50, true, 4}, {199, true, 8}, {259, true, 9}, {260, true, 10},
                 {0, false, 4}, {100, false, 7}, {700, false, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(np_match_input_delay(c.latency, c.rollback), c.delay) << c.latency << " " << c.rollback;
    // The values fit a prediction of delay plus 4 with a ceiling of 16: 10 gives 14, while 20
    // would give 24 and is held at 16.
    EXPECT_EQ(np_match_prediction(10), 14);
    EXPECT_EQ(np_match_prediction(20), 16);

    start();
    // The slower member decides: 130 ms gives a delay of 7 and, with 4 added, a prediction of 11.
    // Judging by the 5 ms entry would have given a delay of 3.
    host.members = {member(0, "Me", 5, true, true), member(1, "Far", 130)};
    np_start_match(m);
    EXPECT_TRUE(host.called("set_rollback_enabled:1"));
    EXPECT_TRUE(host.called("set_input_delay:7"));
    EXPECT_TRUE(host.called("set_input_prediction:11"));
    EXPECT_TRUE(host.called("set_start_switch:1"));
    EXPECT_STREQ(m->netplay_status, "Starting match\xE2\x80\xA6");

    // A nonzero result means the host refused the start, and the message must replace "Starting
    // match".
    host.start_result = 1;
    np_start_match(m);
    EXPECT_STREQ(m->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(NetplayTest, CreatingALobby) {
    start();
    np_state().host_lan_only = true;
    host.addresses = {};
    launcher_text::copy(m->netplay_local_address, "127.0.0.1");
    // One above the highest port number, so creation is refused although the address is usable.
    launcher_text::copy(m->netplay_port_text, "65536");
    EXPECT_FALSE(np_can_create_lobby(m));
    // A free port on this machine for the LAN room.
    const int port = corvane::launcher::launcher_udp_find_free_port(47000, 64);
    ASSERT_GT(port, 0);
    std::snprintf(m->netplay_port_text, sizeof m->netplay_port_text, "%d", port);
    EXPECT_TRUE(np_can_create_lobby(m));

    // A refused name is reported beside the name field, in host_name_error, while the failed
    // creation further down goes to the dialog's general host_error.
    host.rejected_names = {"Bad Room"};
    launcher_text::copy(m->lobby_name, "Bad Room");
    EXPECT_FALSE(np_create_lobby(m));
    EXPECT_STREQ(np_state().host_name_error, "That lobby name can't be used. Please rename the lobby.");

    launcher_text::copy(m->lobby_name, "Den");
    // Result -4 means that the port is taken.
    host.create_result = -4;
    EXPECT_FALSE(np_create_lobby(m));
    EXPECT_NE(std::string(np_state().host_error).find("is already in use"), std::string::npos);

    host.create_result = 0;
    // The host may open the room on another port than the one asked for. That port must replace
    // the text in the model and be saved as the preferred one, or the player would give out a
    // wrong address.
    host.create_port_rewrite = port + 1;
    np_state().host_open = true;
    ASSERT_TRUE(np_create_lobby(m));
    EXPECT_FALSE(np_state().host_open);
    EXPECT_TRUE(m->in_lobby_local);
    EXPECT_EQ(std::string(m->netplay_port_text), std::to_string(port + 1)) << "the host's port is kept";
    EXPECT_NE(read(kNpNetworkSettingsPath).find("preferred_port=" + std::to_string(port + 1)), std::string::npos);
    EXPECT_EQ(np_state().lobby_seat_count, 2);
}

TEST_F(NetplayTest, SavingThePlayerNameAndReporting) {
    start();
    // This is the default form of the old name "Guest", which is how the save recognises that the
    // lobby name may be changed along with the player's.
    launcher_text::copy(m->lobby_name, "Guest's Lobby");
    launcher_text::copy(np_state().name_edit, "Wren");
    np_state().name_open = true;
    ASSERT_TRUE(np_save_player_name(m));
    EXPECT_STREQ(m->settings.netplay_name, "Wren");
    EXPECT_STREQ(m->lobby_name, "Wren's Lobby") << "a default lobby name follows the player";
    EXPECT_TRUE(host.called("set_player_name:Wren"));
    host.calls.clear();
    ASSERT_TRUE(np_save_player_name(m));
    EXPECT_TRUE(host.called("set_player_name:Wren")) << "the same name is sent again";

    host.rejected_names = {"Nope"};
    launcher_text::copy(np_state().name_edit, "Nope");
    EXPECT_FALSE(np_save_player_name(m));
    EXPECT_STREQ(np_state().name_error, "That name can't be used. Please pick another one.");

    NetplayScreens& s = np_state();
    launcher_text::copy(s.report_line_id, "line-7");
    launcher_text::copy(s.report_note, "rude");
    // Index 9 names no known reason, so the report falls back to "harassment" instead of reading
    // past the list.
    s.report_reason = 9;
    s.report_open = true;
    // A failed report keeps its fields and explains itself in the dialog. The second attempt goes
    // out with the same line and note, and success closes the dialog.
    host.report_result = 1;
    EXPECT_FALSE(np_send_report(m));
    EXPECT_STREQ(s.report_error, "Could not send the report. Are you still connected?");
    host.report_result = 0;
    EXPECT_TRUE(np_send_report(m));
    EXPECT_TRUE(host.called("report_messages:line-7|1|harassment|rude"));
    EXPECT_FALSE(s.report_open);
    EXPECT_STREQ(m->netplay_status, "Report sent to the moderation queue.");
}

}  // namespace
}  // namespace screens_test
