/*
 * Draws the netplay views against a fake host and works them as a player would, by clicking,
 * hovering and typing. A test first sets the host's answers, then calls start or init, then show,
 * which picks a view and draws it. Effects are read from the model's view and mode, the texts on
 * screen and the calls the host recorded. Dialog state lives in np_state, which the tests also
 * write directly to fill edit fields or open dialogs.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/fixed_text.h"
#include "launcher/moderation_list.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/netplay_session.h"
#include "launcher_screens/netplay_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

// Holds the draw callback that the ui helpers run for their frames. show draws three frames, so a
// change that takes effect one frame late is visible before the test looks.
class NetplayPages : public NetplayTest {
  protected:
    NetplayPages() { ui->without_host_window(); }
    void show(int view) {
        launcher_model_set_view(m, view);
        ui->frames(3, draw);
    }
    std::function<void()> draw = [this] { draw_ui(m, theme, 1280); };
};

TEST_F(NetplayPages, ARecordWithoutMembersShowsTheEmptyStates) {
    // Value-initialising the record leaves its callbacks null, so the pages must cope with a host
    // that offers nothing. The setup is done by hand here, with the profile, the hook and the
    // player name in place before init.
    record = QuarlLauncherCNetplayCallbacks{};
    record.user_data = &host;
    profile.netplay_enabled = 1;
    profile.netplay_callbacks = &record;
    np_install_model_hook();
    LauncherSettings settings{};
    launcher_text::copy(settings.netplay_name, "Tester");
    init(nullptr, &settings);
    // The view must still be the requested one after drawing, so a null callback may neither crash
    // a page nor send the player elsewhere.
    for (int view : {kViewNetplayMode, kViewSignIn, kViewNetplayList}) {
        show(view);
        EXPECT_EQ(m->view, view);
    }
    EXPECT_TRUE(ui->shows("No lobbies yet - host one.")) << ui->dump();
    ASSERT_TRUE(ui->hover("Automatch", draw));
    EXPECT_TRUE(ui->shows("This build has no automatch support yet")) << ui->dump();
    // Set by hand because the empty record has no call that could report a joined room.
    m->in_lobby_local = 1;
    show(kViewLobby);
    EXPECT_EQ(m->view, kViewLobby);
    EXPECT_TRUE(ui->shows("This build does not have lobby chat.")) << ui->dump();
}

TEST_F(NetplayPages, WithoutARecordNoNetplayScreenShows) {
    init();
    show(kViewDashboard);
    EXPECT_FALSE(ui->shows("NETPLAY"));
    // The list view is requested directly, past the missing dashboard button, and still must not
    // draw its heading.
    show(kViewNetplayList);
    EXPECT_FALSE(ui->shows("LOBBIES"));
}

TEST_F(NetplayPages, ModeAndSignInPagesRoute) {
    host.sign_in = true;
    start();
    show(kViewDashboard);
    ASSERT_TRUE(ui->click("NETPLAY", draw)) << ui->dump();
    EXPECT_EQ(m->view, kViewNetplayMode);
    ASSERT_TRUE(ui->click("LAN / Direct IP", draw)) << ui->dump();
    EXPECT_EQ(m->view, kViewNetplayList);
    EXPECT_EQ(m->netplay_mode, 1);

    show(kViewNetplayMode);
    ASSERT_TRUE(ui->click("Online Netplay", draw));
    EXPECT_EQ(m->view, kViewSignIn);
    ASSERT_TRUE(ui->click("Sign in with Discord", draw)) << ui->dump();
    EXPECT_TRUE(host.called("start_sign_in"));
    // State 2 stands for a finished sign-in. No click follows, so the sign-in page has to notice
    // the change while it is being drawn and set mode 2 (online) itself.
    host.sign_in_state = 2;
    ui->frames(2, draw);
    EXPECT_EQ(m->view, kViewNetplayList) << "a finished sign-in moves on by itself";
    EXPECT_EQ(m->netplay_mode, 2);
}

TEST_F(NetplayPages, LobbyListJoinsAndItsFooterActs) {
    host.lobbies = {lobby("lan:10.0.0.9:7777", "Den", 1, 4)};
    start();
    m->netplay_mode = 2;
    show(kViewNetplayList);
    // Opening the list is enough to ask for lobbies, and the scope sent to the host is the model's
    // netplay_mode, here 2.
    EXPECT_TRUE(host.called("refresh_lobbies"));
    EXPECT_TRUE(host.called("set_lobby_scope:2"));
    EXPECT_TRUE(ui->shows("Den")) << ui->dump();
    EXPECT_TRUE(ui->shows("1/4"));
    ASSERT_TRUE(ui->click_exact("Join", 1, draw)) << ui->dump();
    EXPECT_TRUE(host.called("join_lobby:lan:10.0.0.9:7777|"));

    // Opening the page already logged a refresh, so the log is emptied to prove that the button
    // sends its own.
    host.calls.clear();
    ASSERT_TRUE(ui->click("Refresh", draw));
    EXPECT_TRUE(host.called("refresh_lobbies"));

    ASSERT_TRUE(ui->click("Network Settings", draw));
    ASSERT_TRUE(ui->shows("Lobby server URL")) << ui->dump();
    // Written straight into the dialog's edit buffer instead of typed. Save then has three
    // effects: the host gets the address, the settings file gets it, and the dialog closes.
    launcher_text::copy(np_state().url_edit, "https://other.lobby");
    ASSERT_TRUE(ui->click("Save", draw));
    EXPECT_TRUE(host.called("set_lobby_url:https://other.lobby"));
    EXPECT_NE(read(kNpNetworkSettingsPath).find("lobby_url=https://other.lobby"), std::string::npos);
    EXPECT_FALSE(np_state().network_open);

    ASSERT_TRUE(ui->click("Host Lobby", draw));
    EXPECT_TRUE(np_state().host_open);
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("Create Lobby")) << ui->dump();
    // The default lobby name is built from the player name, "Guest", when the dialog opens.
    EXPECT_STREQ(m->lobby_name, "Guest's Lobby");
    ASSERT_TRUE(ui->click("Cancel", draw));
    EXPECT_FALSE(np_state().host_open);
}

TEST_F(NetplayPages, JoinDirectNeedsAValidPort) {
    start();
    m->netplay_mode = 1;
    show(kViewNetplayList);
    ASSERT_TRUE(ui->click("Join Direct", draw)) << ui->dump();
    ui->frames(2, draw);
    // A port with a letter in it must stop the join before the host is called. The dialog stays
    // open, so the corrected port can be submitted by the same button without opening it again.
    launcher_text::copy(np_state().join_port, "77a");
    ASSERT_TRUE(ui->click_exact("Join Direct", 2, draw)) << ui->dump();
    EXPECT_FALSE(host.called("join_lobby"));
    launcher_text::copy(np_state().join_port, "7002");
    ASSERT_TRUE(ui->click_exact("Join Direct", 2, draw));
    EXPECT_TRUE(host.called("join_lobby:lan:127.0.0.1:7002|")) << ::testing::PrintToString(host.calls) << ui->dump();
}

TEST_F(NetplayPages, RoomPageSeatsChatsStartsAndLeaves) {
    host.in_lobby = true;
    host.host = true;
    host.members = {member(0, "Me", 0, true, true), member(1, "Rival", 45)};
    ChatLineInfo line{};
    std::snprintf(line.sender_name, sizeof line.sender_name, "Rival");
    std::snprintf(line.text, sizeof line.text, "good luck");
    line.serial = 1;
    host.room_chat = {line};
    start();
    // The dashboard is requested on purpose: since the host reports a joined room, drawing must
    // move the view to the lobby.
    show(kViewDashboard);
    EXPECT_EQ(m->view, kViewLobby) << "a joined room takes over";
    EXPECT_TRUE(ui->shows("2 / 2 seated")) << ui->dump();
    EXPECT_TRUE(ui->shows("Rival"));
    EXPECT_TRUE(ui->shows("45 ms"));
    EXPECT_TRUE(ui->shows("good luck"));

    ASSERT_TRUE(ui->click("Message the lobby", draw)) << ui->dump();
    // Outer spaces are trimmed before sending and the inner one is kept. Text that is blank after
    // trimming sends nothing, and the log is emptied in between so that the first message cannot
    // hide a second one.
    ui->type("  hi there  ", draw, true);
    EXPECT_TRUE(host.called("lobby_chat_send:hi there")) << ::testing::PrintToString(host.calls);
    host.calls.clear();
    ASSERT_TRUE(ui->click("Message the lobby", draw));
    ui->type("   ", draw, true);
    EXPECT_FALSE(host.called("lobby_chat_send")) << "a text of spaces is not sent";

    ASSERT_TRUE(ui->click("PLAY", draw)) << ui->dump();
    EXPECT_TRUE(host.called("start_match"));

    ASSERT_TRUE(ui->click("Settings", draw));
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("MATCH SETTINGS")) << ui->dump();
    ASSERT_TRUE(ui->click("Close", draw));
    EXPECT_FALSE(np_state().room_open);

    ASSERT_TRUE(ui->click("Leave Lobby", draw));
    EXPECT_TRUE(host.called("leave_lobby"));
    EXPECT_EQ(m->view, kViewNetplayList);
}

TEST_F(NetplayPages, HostPlayWaitsForASecondPlayer) {
    host.in_lobby = true;
    host.host = true;
    host.members = {member(0, "Me", 0, true, true)};
    start();
    show(kViewLobby);
    ASSERT_TRUE(ui->hover("PLAY", draw));
    EXPECT_TRUE(ui->shows("Waiting for another player to join")) << ui->dump();
    // The click's result is left unchecked, since a button that refuses clicks is fine here; what
    // counts is that no start_match reaches the host.
    ui->click("PLAY", draw);
    EXPECT_FALSE(host.called("start_match"));
}

TEST_F(NetplayPages, DialogsRouteToTheHost) {
    start();
    show(kViewNetplayMode);
    ASSERT_TRUE(ui->click("Guest", draw)) << ui->dump();
    ui->frames(2, draw);
    ASSERT_TRUE(ui->shows("Player name")) << ui->dump();
    launcher_text::copy(np_state().name_edit, "Heron");
    ASSERT_TRUE(ui->click("Save", draw));
    EXPECT_TRUE(host.called("set_player_name:Heron"));
    EXPECT_FALSE(np_state().name_open);

    // The report fields are filled by hand because no chat line is on screen to start a report
    // from. s refers to the shared dialog state, so the flags set through it act on the next
    // frames.
    qui::NetplayScreens& s = np_state();
    launcher_text::copy(s.report_line_id, "line-1");
    launcher_text::copy(s.report_player, "Rival");
    s.report_open = true;
    ui->frames(2, draw);
    ASSERT_TRUE(ui->click("Send Report", draw)) << ui->dump();
    EXPECT_TRUE(host.called("report_messages:line-1|1|harassment|"));

    // Loading from the test's own directory comes first, so the entry added next belongs to that
    // list. Remove must take it out of the list itself, not just off the screen.
    corvane::launcher::quarl_moderation_load(dir.string().c_str());
    corvane::launcher::quarl_moderation_set("acct-9", "Pest", corvane::launcher::kModerationIgnored);
    s.moderation_open = true;
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("Pest")) << ui->dump();
    ASSERT_TRUE(ui->click("Remove", draw));
    EXPECT_EQ(corvane::launcher::quarl_moderation_count(), 0);
    ASSERT_TRUE(ui->click("Close", draw));

    // An offer opens its dialog by itself once the host reports state 2. The negative latency must
    // be shown as "unknown" and not as a number.
    host.automatch_state = 2;
    std::snprintf(host.offer.opponent_name, sizeof host.offer.opponent_name, "Falcon");
    host.offer.seconds_left = 9;
    host.offer.latency_ms = -1;
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("Falcon")) << ui->dump();
    EXPECT_TRUE(ui->shows("Estimated latency: unknown"));
    ASSERT_TRUE(ui->click("Accept", draw));
    EXPECT_TRUE(host.called("answer_automatch_offer:1"));
}

}  // namespace
}  // namespace screens_test
