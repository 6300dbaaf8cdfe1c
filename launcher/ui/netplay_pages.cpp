/*
 * Draws the netplay screens and handles their buttons afresh on each frame. The mode page sets
 * `netplay_mode` (1 for LAN and direct IP, 2 for online) and leads to the lobby list, by way of
 * the sign-in page when the host offers accounts and nobody is signed in. The pages ask the host's
 * callback record for everything they show, and draw nothing without one. They share the model and
 * `np_state()`: a button sets an open flag, a status text or the view, and a later draw acts on
 * it. Clearing `lobby_list_requested` is how other code makes the list page connect again.
 */
#include "launcher/ui/netplay_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/moderation_list.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/fixed_format.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_session.h"

namespace qui {
namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The list page knows a pending connection by a status that begins with the ten bytes
// "Connecting", so the start of this text and that test must change together.
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kSignInBody =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char* kChecking = "Checking your saved sign-in\xE2\x80\xA6";

// Does not connect by itself: with `lobby_list_requested` at 0, the list page calls
// `np_connect_and_list` the next time it is drawn. The mode page and the sign-in page both come
// through here.
void go_online(LauncherModel* m) {
    m->lobby_list_requested = 0;
    m->netplay_mode = 2;
    np_set_status(m, tr(kConnecting));
    launcher_model_set_view(m, kViewNetplayList);
}

// ImGui takes the wrap position relative to the window, so the width is added to the cursor's x.
// The text is drawn unformatted because it may be a status or a server's reason, where a percent
// sign must not act as a format.
void wrapped(const char* text, const ImVec4& colour, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

bool disc_ok(const LauncherModel* m) { return launcher_model_netplay_disc_ok(m) != 0; }

const char* disc_message_or(const LauncherModel* m, const char* fallback) {
    return m->disc_message[0] ? m->disc_message : fallback;
}

// The lobby list's table.
void draw_lobby_table(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCNetplayCallbacks* r) {
    // Pushed before the table and popped after it whether or not `BeginTable` succeeds, while
    // `EndTable` may run only when it returned true.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // Both callbacks are needed to list anything. If either is absent the count is 0 and the
        // table shows its "No lobbies yet" row.
        const int count = r->lobby_count && r->lobby_at ? r->lobby_count(r->user_data) : 0;
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            LobbyListEntry e{};
            if (!r->lobby_at(r->user_data, i, &e)) continue;
            // The host fills these arrays, and a text that takes up a whole array would have no
            // terminator. Ending them here keeps the flag and caption code from reading past the
            // entry.
            e.id[sizeof e.id - 1] = e.name[sizeof e.name - 1] = e.country[sizeof e.country - 1] = '\0';
            ++shown;
            // Every row uses the same labels for its selectable and its button, so the index on
            // the ID stack is what tells one row's controls from another's.
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableSetColumnIndex(0);
            // The selection is a position in the list, not a lobby id, so it can point to a
            // different lobby once the list changes. The code that requests a new list sets it to
            // -1 for that reason.
            const bool selected = m->selected_lobby == i;
            // The row's click area covers all columns, and the overlap flag lets the Join button
            // in the last column still take its own clicks. With the double-click flag the second
            // click is reported here too: one click selects, two join.
            if (ImGui::Selectable("##lobby_row", selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 32))) {
                m->selected_lobby = i;
                m->netplay_status[0] = '\0';
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
            }
            ImGui::SameLine();
            np_draw_country_flag(t, e.country);
            char caption[96];
            // A locked lobby of another kind with no name reads "Unnamed lobby  [locked]"; one of
            // kind 1 gets both tags.
            const char* tag = e.kind == 1 && e.has_password ? "  [DER-Eziz] [locked]"
                              : e.kind == 1                 ? "  [DER-Eziz]"
                              : e.has_password              ? "  [locked]"
                                                            : "";
            format_cut(caption, "%s%s", e.name[0] ? e.name : tr("Unnamed lobby"), tag);
            emoji_text(caption, 96, t.text);
            ImGui::TableSetColumnIndex(1);
            ImGui::Text("%d/%d", e.players, e.max_players);
            ImGui::TableSetColumnIndex(2);
            // A lobby that allows spectators but has room for 0 of them also reads "No".
            if (e.spectators_allowed && e.spectator_capacity > 0)
                ImGui::Text("%d/%d", e.spectators, e.spectator_capacity);
            else
                ImGui::TextColored(t.text_dim, "%s", tr("No"));
            ImGui::TableSetColumnIndex(3);
            // A negative latency stands for no measurement and shows a dash, whereas 0 is a real
            // value and reads "0 ms".
            if (e.latency_ms >= 0)
                ImGui::Text("%d ms", e.latency_ms);
            else
                ImGui::TextColored(t.text_dim, "\xE2\x80\x94");
            ImGui::TableSetColumnIndex(4);
            ImGui::BeginDisabled(!disc_ok(m));
            if (ImGui::Button(tr("Join"), ImVec2(64, 24))) {
                // `np_join_selected` is given only the model, so the row must be selected first.
                // The old status is cleared before the call so that one set during the join is not
                // wiped.
                m->selected_lobby = i;
                m->netplay_status[0] = '\0';
                np_join_selected(m);
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        // Counts the rows drawn rather than the host's total, so the message also appears when the
        // host reported lobbies but returned none of them.
        if (shown == 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableSetColumnIndex(0);
            ImGui::TextColored(t.text_dim, "%s", tr("No lobbies yet - host one."));
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Calls both online-player callbacks without testing them; the list page draws this panel only
// after checking that they exist. The number in the heading is the host's count, taken before
// blocked players are left out, so a count of 5 with one blocked player stands above four rows.
void draw_players_online(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCNetplayCallbacks* r) {
    const int count = r->online_player_count(r->user_data);
    ImGui::TextColored(t.accent_alt, "%s", tr("PLAYERS ONLINE"));
    ImGui::SameLine();
    ImGui::TextColored(t.text_dim, "%d", std::max(count, 0));
    compat::item_tooltip(tr("Players on the lobby server for this game."));
    if (count <= 0) {
        ImGui::TextColored(t.text_dim, "%s", tr("Nobody else is online for this game."));
        return;
    }
    if (!ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) return;
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
        OnlinePlayerInfo p{};
        if (!r->online_player_at(r->user_data, i, &p)) continue;
        p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = '\0';
        p.country[sizeof p.country - 1] = p.room_name[sizeof p.room_name - 1] = '\0';
        // The player's own row is never hidden, and an entry without an account id cannot be
        // matched against the block list, so it stays.
        if (!p.is_self && p.account_id[0] && corvane::launcher::quarl_moderation_is_blocked(p.account_id)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 26);
        ImGui::TableSetColumnIndex(0);
        np_draw_country_flag(t, p.country);
        const char* name = p.name[0] ? p.name : tr("Player");
        if (p.is_self) {
            emoji_text(name, 96, t.accent_alt);
            ImGui::SameLine();
            ImGui::TextColored(t.text_dim, "%s", tr("(you)"));
        } else {
            emoji_text(name, 96, t.text);
            np_player_menu(m, t, p.account_id, p.name, nullptr);
            if (p.account_id[0] && corvane::launcher::quarl_moderation_is_ignored(p.account_id)) {
                ImGui::SameLine();
                ImGui::TextColored(t.text_dim, "%s", tr("(ignored)"));
            }
        }
        ImGui::TableSetColumnIndex(1);
        if (p.in_room) {
            if (p.hosting)
                ImGui::TextColored(t.ok, "%s", tr("Hosting"));
            else
                ImGui::TextColored(t.text, "%s", tr("In lobby"));
            // The hover test applies to the last item drawn, which is the "Hosting" or "In lobby"
            // text just above. Drawing anything in between would move the tooltip to that item.
            if (p.room_name[0] && ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                emoji_text(p.room_name, 96, t.text);
                ImGui::EndTooltip();
            }
        } else {
            ImGui::TextColored(t.text_dim, "%s", tr("Browsing"));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// The automatch caption for the footer (display form).
void automatch_caption(const QuarlLauncherCNetplayCallbacks* r, char* out, std::size_t size) {
    char plain[80];
    const int state = r->automatch_state ? r->automatch_state(r->user_data) : 0;
    if (state == 1) {
        // A missing callback or a negative time counts as 0. A wait of 125 seconds shows as 2:05.
        const int secs = std::max(r->automatch_queue_seconds ? r->automatch_queue_seconds(r->user_data) : 0, 0);
        std::snprintf(plain, sizeof plain, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), secs / 60, secs % 60);
    } else {
        std::snprintf(plain, sizeof plain, "\xE2\x9A\xA1 %s", tr("Automatch"));
    }
    emoji_display(plain, out, std::min<std::size_t>(size, 80));
}

// Checks run in order, and the form opens only when all pass. Without a player name this opens the
// name dialog and stops, so the button has to be pressed again afterwards; the name is needed
// below for the default lobby name.
void press_host_lobby(LauncherModel* m) {
    NetplayScreens& s = np_state();
    if (!disc_ok(m)) {
        np_set_status(m, disc_message_or(m, tr("Mount the supported .cue dump before hosting.")));
        return;
    }
    if (!np_effective_name(m)[0]) {
        np_open_name_modal(m);
        return;
    }
    // In LAN mode the room stays off the lobby server, so no connection is started. In online mode
    // the connection begins now, while the player is still filling in the form.
    s.host_lan_only = m->netplay_mode == 1;
    if (!s.host_lan_only) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A lobby name already in the model is kept; only the password and the last error start empty
    // at each opening.
    if (!m->lobby_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", np_effective_name(m));
    s.host_password[0] = '\0';
    s.host_error[0] = '\0';
    s.host_open = true;
}

// The field is filled from the host's current address at every opening, so text typed earlier and
// abandoned does not come back.
void press_network_settings(LauncherModel* m) {
    NetplayScreens& s = np_state();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    launcher_text::copy(s.url_edit, r && r->lobby_url ? r->lobby_url(r->user_data) : "");
    s.network_open = true;
}

void press_refresh(LauncherModel* m) {
    np_connect_and_list(m);
    m->selected_lobby = -1;
}

// One button does three things: in state 1 it leaves the queue, with more than one queue it opens
// the chooser, and otherwise it queues at once. States 2 and 3, an open match offer, are not told
// apart here, so the footer has to keep the button disabled during them.
void press_automatch(LauncherModel* m, const QuarlLauncherCNetplayCallbacks* r) {
    const int state = r->automatch_state ? r->automatch_state(r->user_data) : 0;
    if (state == 1) {
        if (r->automatch_leave) r->automatch_leave(r->user_data);
    } else if (r->automatch_queue_count && r->automatch_queue_count(r->user_data) > 1) {
        np_state().automatch_open = true;
    } else {
        np_automatch_queue(m, "");
    }
}

// Tests go from the most basic obstacle to the finest, so the first reason that applies is the one
// shown. The results are untranslated texts, and the footer passes them through `tr`.
const char* automatch_tooltip(const QuarlLauncherCNetplayCallbacks* r) {
    if (!r->automatch_available) return "This build has no automatch support yet";
    if (!r->automatch_available(r->user_data)) return "This lobby server does not offer automatch";
    const int state = r->automatch_state ? r->automatch_state(r->user_data) : 0;
    if (state == 2 || state == 3) return "Answer the match offer to continue";
    if (state == 1) {
        const int waiting = r->automatch_waiting_count ? r->automatch_waiting_count(r->user_data) : 0;
        return waiting > 0 ? "Others are waiting in this queue - click to leave"
                           : "Nobody else is waiting yet - click to leave";
    }
    return "Queue for a match against anyone else waiting";
}

}  // namespace

void np_display_size_combo(LauncherModel* m) {
    if (!m->netplay_view_list || m->netplay_view_count <= 1) return;
    // A reference into the settings, so a choice in the list is stored at once and so is the
    // correction on the next line. With three sizes, a stored index of 4 becomes 2; without that,
    // the preview would read past the list.
    int& index = m->settings.netplay_view;
    index = std::clamp(index, 0, m->netplay_view_count - 1);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo(tr("Your display##netplay_view"), m->netplay_view_list[index])) {
        for (int i = 0; i < m->netplay_view_count; ++i) {
            if (ImGui::Selectable(launcher_text::or_empty(m->netplay_view_list[i]), i == index)) index = i;
            if (i == index) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    compat::item_tooltip(tr("Only changes your view. Other players can use a different size."));
}

// An invisible button takes the click, hover and keyboard focus for the whole card, and the draw
// list then paints the card over the same rectangle. The cursor ends up 14 pixels below the card
// at its left edge, so a caller wanting two cards side by side must place the second one itself.
bool np_mode_card(const LauncherTheme& t, const char* id, const char* title, const char* body, float width,
                  bool accent) {
    ImGui::PushID(id);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + width, p0.y + 150);
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, col(hot ? t.surface_hover : t.surface), 10.0f);
    if (hot)
        dl->AddRect(p0, p1, col(accent ? t.accent : t.focus), 10.0f, 0, 2.0f);
    else
        dl->AddRect(p0, p1, col(t.line), 10.0f, 0, 1.0f);
    dl->AddText(ImVec2(p0.x + 20, p0.y + 18), col(accent ? t.accent_alt : t.text), title);
    // The text starts 20 pixels in and wraps at the width less 48, which leaves 28 pixels free on
    // the right.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p0.x + 20, p0.y + 50), col(t.text_dim), body, nullptr,
                width - 48);
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y + 14));
    // Moving the cursor alone does not extend the window's content in ImGui; an item has to
    // follow, and this empty one does it.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked;
}

// `InputText` needs a writable buffer even when read-only, hence the local copy, which holds at
// most 256 bytes whatever capacity is passed. The read-only flag still lets the text be selected
// and copied. One frame colour serves all three states so that the field does not light up as if
// it could be edited.
void np_copyable_readonly_input(const char* id, const char* text, std::size_t capacity, const LauncherTheme& t,
                                float width) {
    char buffer[256];
    launcher_text::copy(buffer, std::min(capacity, sizeof buffer), text);
    const ImVec4 frame(t.control.x * 0.65f, t.control.y * 0.65f, t.control.z * 0.65f, t.control.w * 0.65f);
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    if (width != 0.0f) ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buffer, std::min(capacity, sizeof buffer), ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

// Brings the view in line with being in a room. It acts only when the two disagree, so calling it
// repeatedly changes nothing more. The host's answer is used when it has `in_lobby`, and the
// model's local flag otherwise.
void netplay_lobby_auto_switch(LauncherModel* m) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    const bool in_room = r->in_lobby ? r->in_lobby(r->user_data) != 0 : m->in_lobby_local != 0;
    NetplayScreens& s = np_state();
    if (in_room && m->view != kViewLobby) {
        launcher_model_set_view(m, kViewLobby);
        // Cleared on entering and on leaving, so settings loaded for one room are not taken for
        // those of the next.
        s.room_settings_loaded = false;
    } else if (!in_room && m->view == kViewLobby) {
        m->in_lobby_local = 0;
        s.room_open = false;
        s.room_settings_loaded = false;
        launcher_model_set_view(m, kViewNetplayList);
        // Makes the list page ask for the lobbies again, since the list may have changed while the
        // player was in the room.
        m->lobby_list_requested = 0;
    }
}

void draw_netplay_player_button(LauncherModel* m, const LauncherTheme&) {
    if (!np_active(m)) return;
    const char* name = np_effective_name(m);
    char caption[112];
    if (name[0]) {
        emoji_display(name, caption, 96);
        // The name takes at most 96 bytes with its terminator, and the suffix adds 9, so 105 of
        // the 112 bytes can be in use. ImGui hides what follows the two hash signs but counts it
        // in the button's ID.
        std::strcat(caption, "##np_name");
    } else {
        std::snprintf(caption, sizeof caption, "%s##np_name", tr("Set player name"));
    }
    if (ImGui::Button(caption, ImVec2(170, 34))) np_open_name_modal(m);
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    np_display_size_combo(m);
    if (r->poll) r->poll(ud);
    ImGui::TextColored(t.accent_alt, "%s", tr("NETPLAY"));
    const float avail = ImGui::GetContentRegionAvail().x;
    wrapped(tr("How do you want to play? You can change this any time by coming back here."), t.text_dim,
            std::min(760.0f, avail));

    // Two cards and the 24-pixel gap must fit side by side. At a width of 800 each card is 385,
    // which makes 794; above 900 the cards stay at 420.
    const float w = avail > 900 ? 420.0f : (avail - 30) * 0.5f;
    // The first card moves the cursor below itself, so this corner is kept for placing the second
    // card beside it and the status line under both.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    if (np_mode_card(t, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     w, false)) {
        m->lobby_list_requested = 0;
        m->netplay_mode = 1;
        m->netplay_status[0] = '\0';
        launcher_model_set_view(m, kViewNetplayList);
    }
    ImGui::SetCursorScreenPos(ImVec2(top.x + w + 24, top.y));
    // Sign-in counts as offered only when all three callbacks exist and the host says yes. The
    // state is read only then, so it is 0 on a server without accounts.
    const bool sign_in = r->sign_in_state && r->sign_in_available && r->start_sign_in && r->sign_in_available(ud);
    const int state = sign_in ? r->sign_in_state(ud) : 0;
    const char* body = tr("Find players on the lobby server. This server does not offer sign-in, so you will play "
                          "as a guest.");
    const char* below = nullptr;
    bool enabled = true;
    if (sign_in) {
        body = tr(kSignInBody);
        if (state == 1) {
            const double now = ImGui::GetTime();
            // A value of -1 means the timer is not running. It starts on the first frame in state
            // 1 and holds the online card disabled for five seconds: first seen at 12.0, it is
            // enabled from 17.0. Any other state resets it, so a later check gets its full five
            // seconds.
            if (s.mode_check_since < 0) s.mode_check_since = now;
            if (now - s.mode_check_since < 5.0) {
                enabled = false;
                body = below = tr(kChecking);
            } else {
                below = tr("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
            }
        } else {
            s.mode_check_since = -1.0;
        }
    }
    ImGui::BeginDisabled(!enabled);
    if (np_mode_card(t, "online", tr("Online Netplay"), body, w, true)) {
        // Goes straight to the list when there is nothing to sign in to or the player is already
        // signed in (state 2). The other states go through the sign-in page.
        if (!sign_in || state == 2)
            go_online(m);
        else
            launcher_model_set_view(m, kViewSignIn);
    }
    ImGui::EndDisabled();

    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 190));
    if (below) {
        ImGui::TextColored(t.text_dim, "%s", below);
    } else if (sign_in && state == 2) {
        ImGui::TextColored(t.text_dim, "%s", tr("Signed in as"));
        ImGui::SameLine();
        emoji_text(r->signed_in_name ? r->signed_in_name(ud) : "", 128, t.ok);
    } else if (sign_in && state == 3) {
        const char* why = r->sign_in_error ? r->sign_in_error(ud) : nullptr;
        char line[400];
        std::snprintf(line, sizeof line, "%s%s%s", tr("Not signed in"), launcher_text::empty(why) ? "" : " \xE2\x80\x94 ",
                      launcher_text::or_empty(why));
        wrapped(line, t.warn, 760);
    }
}

void draw_signin_page(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    // Polled before the state is read, so a sign-in completed during this poll moves on in the
    // same frame, without the page being drawn once more.
    if (r->poll) r->poll(ud);
    const int state = r->sign_in_state ? r->sign_in_state(ud) : 0;
    if (state == 2) {
        go_online(m);
        return;
    }
    ImGui::TextColored(t.accent_alt, "%s", tr("SIGN IN"));
    wrapped(tr("Signing in with Discord gives you a name that is yours across sessions and devices, on this server "
               "and any other that uses it."),
            t.text, 640);
    wrapped(tr("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
               "those to play without signing in."),
            t.text_dim, 640);
    ImGui::Spacing();
    if (state == 1) {
        const double now = ImGui::GetTime();
        if (s.signin_wait_since < 0) s.signin_wait_since = now;
        ImGui::TextColored(t.accent_alt, "%s", tr("Waiting for Discord\xE2\x80\xA6"));
        wrapped(tr("Finish signing in on the page that opened in your browser. This screen will move on by itself."),
                t.text, 640);
        // The retry button appears after ten seconds of waiting. Pressing it restarts the clock,
        // which hides the button for another ten while the new attempt runs.
        if (now - s.signin_wait_since >= 10.0) {
            wrapped(tr("Still waiting. If the browser never opened, or you closed the page, start again:"), t.text,
                    640);
            if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240, 36))) {
                s.signin_wait_since = now;
                if (r->start_sign_in) r->start_sign_in(ud);
            }
        }
    } else {
        // Outside state 1 the clock is stopped, so the next attempt does not inherit an old start
        // time and show the retry button at once.
        s.signin_wait_since = -1.0;
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240, 40)) && r->start_sign_in) r->start_sign_in(ud);
        const char* why = state == 3 && r->sign_in_error ? r->sign_in_error(ud) : nullptr;
        if (!launcher_text::empty(why)) wrapped(why, t.warn, 640);
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, kViewNetplayMode);
}

// The order matters: settings are read before the first connection, the host is polled before its
// errors, match and connection state are read, and the status is settled before the layout draws
// it.
void draw_netplay_list_page(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    np_display_size_combo(m);
    if (!s.settings_file_read) {
        s.settings_file_read = true;
        np_read_network_settings(m);
        np_refresh_host_ip(m);
    }
    // The prompt opens by itself only once. Without `name_prompted`, closing the dialog with no
    // name entered would bring it back on the next frame.
    if (!np_effective_name(m)[0] && !s.name_open && !s.name_prompted) {
        s.name_prompted = true;
        np_open_name_modal(m);
    }
    if (!m->lobby_list_requested) {
        np_connect_and_list(m);
        m->selected_lobby = -1;
    }
    if (r->poll) r->poll(ud);
    np_ingest_last_error(m, r);
    if (r->match_ready && r->match_ready(ud)) np_try_launch(m);

    const bool connected = r->is_connected && r->is_connected(ud);
    const bool connecting_status = std::strncmp(m->netplay_status, "Connecting", 10) == 0;
    // Only a status that still says "Connecting" is replaced. It is cleared on success, and
    // becomes the failure text once the host is neither connected nor trying. Other messages, such
    // as a join error, stay.
    if (connected) {
        if (connecting_status) m->netplay_status[0] = '\0';
    } else if (!(r->is_connecting && r->is_connecting(ud)) && m->lobby_list_requested && connecting_status) {
        np_set_status(m, tr("Could not reach lobby server."));
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = m->netplay_mode != 1;
    // The player panel takes 300 pixels and a gap of 20, so at a width of 1000 the lobbies get
    // 680. Below 880 it is dropped and they use the full width.
    const bool side = online && r->online_player_count && r->online_player_at && avail.x >= 880;
    const bool chat = online && r->server_chat_count && r->server_chat_send && r->server_chat_line_at && connected;
    const float lobby_w = side ? avail.x - 300 - 20 : avail.x;
    // With chat and a height of 600 the lobbies get 370 and leave 230 below. At 400 that would
    // squeeze them to 170, so they take 60 percent instead, which is 240.
    const float lobby_h = chat && avail.y > 430 ? avail.y - 230 : (chat ? avail.y * 0.6f : avail.y);

    const ImVec2 top = ImGui::GetCursorPos();
    if (ImGui::BeginChild("netplay_lobbies", ImVec2(lobby_w, lobby_h), false)) {
        ImGui::TextColored(t.accent_alt, "%s", tr("LOBBIES"));
        if (m->netplay_status[0]) wrapped(m->netplay_status, t.warn, ImGui::GetContentRegionAvail().x);
        np_push_blocks(m);
        // Set on each frame just before the table reads the rows, so the host lists lobbies for
        // the mode now chosen: 2 for online, 1 for LAN.
        if (r->set_lobby_scope) r->set_lobby_scope(ud, online ? 2 : 1);
        draw_lobby_table(m, t, r);
    }
    // ImGui requires `EndChild` even when `BeginChild` returned false, unlike `EndTable`, so it
    // stands outside the test. The other child windows here follow the same rule.
    ImGui::EndChild();
    if (side) {
        ImGui::SetCursorPos(ImVec2(top.x + lobby_w + 20, top.y));
        if (ImGui::BeginChild("netplay_online", ImVec2(300, lobby_h), false)) draw_players_online(m, t, r);
        ImGui::EndChild();
        // The player panel was placed by hand beside the lobbies, so the cursor has to return to
        // the left edge below them before the chat is drawn.
        ImGui::SetCursorPos(ImVec2(top.x, top.y + lobby_h + ImGui::GetStyle().ItemSpacing.y));
    }
    if (chat) {
        if (ImGui::BeginChild("netplay_server_chat", ImVec2(avail.x, 0), false)) {
            const ChatPanelIo io{ud, r->server_chat_count, r->server_chat_send, r->server_chat_line_at};
            draw_chat_panel(m, t, io, "server_chat", tr("SERVER CHAT"),
                            tr("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said "
                               "while you are here."),
                            tr("Message everyone playing this game\xE2\x80\xA6"),
                            tr("Server chat is not available right now."), s.server_chat, sizeof s.server_chat,
                            &s.server_chat_serial, &s.server_chat_refocus);
        }
        ImGui::EndChild();
    }
}

// The row's right edge is `x1 + 210`, and both the available width and the right-hand button are
// measured from it.
void draw_netplay_footer_row(LauncherModel* m, const LauncherTheme& t, float x1, float, float y) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    void* ud = r->user_data;
    const float left = ImGui::GetWindowContentRegionMin().x;
    const float width = x1 + 210 - left;
    const int state = r->automatch_state ? r->automatch_state(ud) : 0;
    const bool offer = state == 2 || state == 3;
    const bool offered = r->automatch_available && r->automatch_available(ud);
    char caption[80];
    automatch_caption(r, caption, sizeof caption);
    const bool lan = m->netplay_mode == 1;

    // The buttons alone need 190 + 170 + 120 + 190 = 670 pixels before spacing. Narrower than 708,
    // the same actions move into a popup menu that calls the same press functions.
    if (width < 708) {
        ImGui::SetCursorPos(ImVec2(left, y));
        if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168))) {
                if (ImGui::Selectable(tr("Host Lobby"))) press_host_lobby(m);
                if (ImGui::Selectable(tr("Network Settings"))) press_network_settings(m);
                if (ImGui::Selectable(tr("Refresh"))) press_refresh(m);
                if (lan) {
                    if (ImGui::Selectable(tr("Join Direct"))) np_state().join_direct_open = true;
                } else {
                    // Greyed out while a match offer waits for an answer or when the server has no
                    // automatch, since `press_automatch` tests neither.
                    ImGui::BeginDisabled(offer || !offered);
                    if (ImGui::Selectable(caption)) press_automatch(m, r);
                    ImGui::EndDisabled();
                }
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }

    ImGui::SetCursorPos(ImVec2(left, y));
    if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, 46), true, false)) press_host_lobby(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) press_network_settings(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) press_refresh(m);
    compat::item_tooltip(tr("Reload server lobbies and rescan LAN/Direct IP"));
    ImGui::SetCursorPos(ImVec2(x1 + 210 - 190, y));
    if (lan) {
        if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) np_state().join_direct_open = true;
        return;
    }
    if (neon_cta("##np_automatch", caption, ImVec2(190, 46), offered && !offer, false)) press_automatch(m, r);
    compat::item_tooltip(tr(automatch_tooltip(r)));
    if (state == 1) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting",
                      r->automatch_waiting_count ? r->automatch_waiting_count(ud) : 0);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // Centres the count under the 190-pixel button, two pixels below its height of 46. With
        // `x1` at 800 the button's middle is 915, so a text 60 wide starts at 885.
        ImGui::SetCursorPos(ImVec2(x1 + 210 - 95 - tw * 0.5f, y + 48));
        ImGui::TextColored(t.text_dim, "%s", waiting);
    }
}

void draw_network_settings_dialog(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    // The code below uses the record without testing it, and so depends on `begin_modal` returning
    // false once this flag is cleared.
    if (!r) s.network_open = false;
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
    if (!begin_modal("Network Settings", s.network_open)) return;
    ImGui::TextColored(t.text_dim, "%s", tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", s.url_edit, sizeof s.url_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        launcher_text::copy(s.url_edit, r->lobby_url ? r->lobby_url(r->user_data) : "");
        s.network_open = false;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.url_edit[0]);
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // The empty test is repeated because the disabled Save button does not stop the Enter key in
    // the field.
    if ((save || enter) && s.url_edit[0]) {
        // The host gets the new address before the reconnect at the end, so that the connection is
        // made to the new server and not the old one.
        if (r->set_lobby_url) r->set_lobby_url(r->user_data, s.url_edit);
        launcher_text::copy(m->lobby_url, s.url_edit);
        np_save_network_settings(m);
        np_connect_and_list(m);
        s.network_open = false;
    }
    end_modal(s.network_open);
}

void draw_join_lobby_dialog(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    if (!np_active(m)) s.join_lobby_open = false;
    if (!begin_modal("Join Lobby", s.join_lobby_open)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), s.join_password, sizeof s.join_password, ImGuiInputTextFlags_Password);
    if (m->netplay_status[0]) wrapped(m->netplay_status, t.warn, 320);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) s.join_lobby_open = false;
    ImGui::SameLine();
    // The dialog is not closed here after Join, so a status set by a failed attempt can be read
    // above the buttons and the password tried again.
    if (ImGui::Button(tr("Join"), ImVec2(120, 0))) np_join_with_password(m);
    end_modal(s.join_lobby_open);
}

void draw_join_direct_dialog(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    if (!np_active(m)) s.join_direct_open = false;
    if (!begin_modal("Join Direct", s.join_direct_open)) return;
    wrapped(tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 "
               "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
               "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded "
               "to the host PC. Online (Tavo) lobbies: join from the server list instead."),
            t.text, 480);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), m->netplay_direct_address, sizeof m->netplay_direct_address);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(tr("Port"), s.join_port, sizeof s.join_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Password (optional)"), s.join_direct_password, sizeof s.join_direct_password,
                     ImGuiInputTextFlags_Password);
    if (m->netplay_status[0]) wrapped(m->netplay_status, t.warn, 480);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) s.join_direct_open = false;
    ImGui::SameLine();
    // The decimal filter still admits signs and points, so the port text has to be checked as a
    // whole before joining is allowed.
    ImGui::BeginDisabled(!m->netplay_direct_address[0] || !np_port_text_valid(s.join_port));
    if (ImGui::Button(tr("Join Direct"), ImVec2(140, 0))) np_join_direct(m);
    ImGui::EndDisabled();
    end_modal(s.join_direct_open);
}

// Seats count from 1, and 1 is also the answer whenever nothing better is known, including for a
// null model. The slot in active launch data comes first, so `local_slot` 1 gives seat 2.
// Otherwise the player is looked up by name among the room's members.
int netplay_local_seat_number(const LauncherModel* m) {
    const QuarlLauncherCNetplayCallbacks* r = m ? m->netplay_callbacks : nullptr;
    if (!r || !r->user_data) return 1;
    if (r->launch_info) {
        NetplayLaunchInfo info;
        std::memset(&info, 0, sizeof info);
        if (r->launch_info(r->user_data, &info) && info.active && info.local_slot >= 0) return info.local_slot + 1;
    }
    const char* name = m->settings.netplay_name[0]       ? m->settings.netplay_name
                       : r->default_player_name ? r->default_player_name(r->user_data)
                                                : nullptr;
    if (launcher_text::empty(name) || !r->member_count || !r->member_at) return 1;
    const int count = r->member_count(r->user_data);
    for (int i = 0; i < count; ++i) {
        LobbyMemberInfo member{};
        if (!r->member_at(r->user_data, i, &member)) continue;
        member.name[sizeof member.name - 1] = '\0';
        // The match is exact and the first one wins, so two members with the same name get the
        // same seat. A member without a slot is numbered by its place in the list: index 2 gives
        // seat 3.
        if (std::strcmp(member.name, name) == 0) return member.slot >= 0 ? member.slot + 1 : i + 1;
    }
    return 1;
}

}  // namespace qui
