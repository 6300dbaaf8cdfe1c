/*
 * Draws the netplay dialogs and carries out what their main buttons ask for: creating a lobby,
 * saving a player name and sending a message report. The draw functions run once per frame and
 * share the state returned by `np_state()`, where an open flag per dialog decides whether it shows
 * and an error buffer holds the last failure until an edit, a close or a success clears it. A
 * button either flips a flag or calls one of the `np_` actions; an action returns false and leaves
 * its dialog open when it fails, and drops the open flag when it succeeds. Server work goes
 * through the callback record from `np_record()`, which may be null and whose function pointers
 * are tested before use.
 */
#include "launcher/ui/netplay_dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/moderation_list.h"
#include "launcher/netplay_ports.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/netplay_session.h"

namespace qui {

// `code` is what `np_send_report` hands to the server and `label` is what the combo shows.
// `report_reason` is an index into this table, so the 0 to 6 checks and the loop over 7 entries
// have to change together with its size.
const ReportReason kReasons[7] = {{"harassment", "Harassment"},         {"hate_speech", "Hate speech"},
                                  {"threats", "Threats"},               {"sexual_content", "Sexual content"},
                                  {"spam", "Spam"},                     {"cheating_claim", "Cheating claim"},
                                  {"other", "Something else"}};

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Shared by both ways a name can be turned down: the `name_rejected` check and a failing
// `set_display_name`.
constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";

// The wrap position is a window-local x, so the width is added to the current cursor x to get a
// column of that width wherever the text starts. `TextUnformatted` keeps a `%` in server or user
// text from being read as a format.
void wrapped(const char* text, const ImVec4& colour, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// State 2 is the signed-in state. The player dialog reads the same callback, where 1 means the
// browser step is pending and 3 means there is a sign-in error to show.
bool signed_in(const QuarlLauncherCNetplayCallbacks* r) {
    return r->sign_in_available && r->sign_in_available(r->user_data) && r->sign_in_state &&
           r->sign_in_state(r->user_data) == 2;
}

// The maximum the Host Lobby dialog offers: 2 up to the description's seats.
int host_max_limit(const LauncherModel* m) { return std::clamp(m->player_count, 2, 8); }

}  // namespace

// Gates the Create Lobby button and is evaluated again each frame. The address field can hold a
// status word instead of an address, so the two placeholders are refused along with an empty
// string.
bool np_can_create_lobby(const LauncherModel* m) {
    const char* ip = m->netplay_local_address;
    return np_port_text_valid(m->netplay_port_text) && ip[0] && std::strcmp(ip, "Unavailable") != 0 &&
           std::strcmp(ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

// Runs the checks that need no network first, then picks a port, pushes the match settings and
// calls `create_lobby`. On false the reason is in `host_name_error` or `host_error`, except when
// there is no callback record or no `create_lobby` callback, which fail silently. On success it
// stores the address and port actually used and closes the dialog.
bool np_create_lobby(LauncherModel* m) {
    using namespace corvane::launcher;
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return false;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    // An empty lobby name skips this test because a default name is substituted further down.
    if (m->lobby_name[0] && r->name_rejected && r->name_rejected(ud, m->lobby_name)) {
        launcher_text::copy(s.host_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        launcher_text::copy(s.host_error, m->disc_message[0] ? m->disc_message : "Disc TOC not valid for netplay.");
        return false;
    }
    if (!r->create_lobby) return false;
    // A LAN lobby does not go through the server, so the connect step is skipped for it.
    const bool lan = s.host_lan_only;
    if (!lan) np_connect_and_list(m);
    // `endpoint` is a writable buffer on purpose: the port search below may replace its port, and
    // `create_lobby` receives it as a non-const pointer, so it is read back afterwards instead of
    // rebuilt from the fields.
    char endpoint[96];
    const char* port_text = m->netplay_port_text[0] ? m->netplay_port_text : "7777";
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->netplay_local_address[0] ? m->netplay_local_address : "127.0.0.1",
                  port_text);
    const int port = launcher_endpoint_port(endpoint);
    // An online lobby may move to another port: if 7777 is taken and the search returns 7778, the
    // endpoint is rewritten to end in 7778 and creation goes on. A LAN lobby keeps the exact port
    // the user typed, so a busy one is an error there.
    if (!lan) {
        const int free = launcher_udp_find_free_port(port, 32);
        if (free < 0 || (free != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free) != 0)) {
            std::snprintf(s.host_error, sizeof s.host_error, "No free UDP port near %s. Try again.", port_text);
            return false;
        }
    } else if (!launcher_udp_port_available(port)) {
        std::snprintf(s.host_error, sizeof s.host_error,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
        return false;
    }
    const char* name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
    // Brings the seat count into range even if the dialog has not clamped it. With `player_count`
    // 4, a request for 6 seats becomes 4; a request for 0 or 1 becomes 2. The result is written
    // back so the model agrees with the lobby.
    const int max_players = m->player_seats <= 1 ? 2 : std::min(m->player_seats, host_max_limit(m));
    m->player_seats = max_players;
    // These settings are handed over before `create_lobby` so they are in place when the lobby
    // comes up. Each callback is optional and is skipped when absent.
    if (r->set_rollback_enabled) r->set_rollback_enabled(ud, m->netplay_rollback ? 1 : 0);
    if (r->set_input_prediction) r->set_input_prediction(ud, m->netplay_input_prediction);
    if (r->set_input_delay) r->set_input_delay(ud, m->netplay_input_delay);
    const int result = r->create_lobby(ud, name, endpoint, s.host_password, &m->settings, lan ? 1 : 0, max_players);
    // Terminates the buffer again, since the callback may have written to it and the string
    // functions below depend on the terminator.
    endpoint[sizeof endpoint - 1] = '\0';
    // -4 is the port failure, which can still occur after the check above because another program
    // can take the port in between. It gets the same wording as the earlier check; other nonzero
    // results share one general message.
    if (result == -4) {
        std::snprintf(s.host_error, sizeof s.host_error,
                      lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                          : "No free UDP port near %s. Try again.",
                      port_text);
        return false;
    }
    if (result != 0) {
        launcher_text::copy(s.host_error, "Could not create lobby.");
        return false;
    }
    // Copies the final port back into the field, so after a move from 7777 to 7778 the field shows
    // 7778. Searching for the last colon leaves earlier ones in the address part alone. This has
    // to precede `np_save_network_settings` for the new port to be what gets saved.
    if (const char* colon = std::strrchr(endpoint, ':')) launcher_text::copy(m->netplay_port_text, colon + 1);
    launcher_text::copy(s.room_address, endpoint);
    launcher_text::copy(s.preferred_ip, m->netplay_local_address);
    np_save_network_settings(m);
    s.lobby_seat_count = max_players;
    s.host_error[0] = '\0';
    // Without a server connection there is nobody to report the lobby membership, so the model is
    // marked as being in a local lobby here. When connected online, the flag is left untouched.
    if (lan || !r->is_connected || !r->is_connected(ud)) m->in_lobby_local = 1;
    s.host_open = false;
    return true;
}

// Takes the name from `name_edit` and stores it in one of two places: the account's display name
// when signed in, or the local settings for a guest. Returns false with `name_error` set when the
// name is refused, which keeps the dialog open for another try.
bool np_save_player_name(LauncherModel* m) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    NetplayScreens& s = np_state();
    if (!r || !s.name_edit[0]) return false;
    void* ud = r->user_data;
    if (r->name_rejected && r->name_rejected(ud, s.name_edit)) {
        launcher_text::copy(s.name_error, kNameRejected);
        return false;
    }
    // The signed-in branch leaves `settings.netplay_name` as it is, so the guest name is still
    // there after signing out.
    if (signed_in(r)) {
        if (r->set_display_name && r->set_display_name(ud, s.name_edit) != 0) {
            launcher_text::copy(s.name_error, kNameRejected);
            return false;
        }
        if (r->set_player_name) r->set_player_name(ud, s.name_edit);
    } else {
        // Must be built before `netplay_name` is overwritten, as it records what the default lobby
        // name was under the old name. Going from Ann to Bob turns "Ann's Lobby" into "Bob's
        // Lobby", while a lobby name the user typed, such as "Friday games", stays.
        char old_default[96];
        std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
        const bool follow = !m->lobby_name[0] || std::strcmp(m->lobby_name, old_default) == 0;
        launcher_text::copy(m->settings.netplay_name, s.name_edit);
        if (follow) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", np_effective_name(m));
        if (r->set_player_name) r->set_player_name(ud, m->settings.netplay_name);
    }
    s.name_open = false;
    s.name_error[0] = '\0';
    return true;
}

// Reports the single message chosen by `report_line_id`. The message goes by id and not by text,
// together with the reason code and the note. A nonzero result keeps the dialog and its input so
// the user can send again.
bool np_send_report(LauncherModel* m) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    NetplayScreens& s = np_state();
    if (!r || !r->report_messages || !s.report_line_id[0]) return false;
    // Guards the `kReasons` lookup below, since this function can be called without the dialog
    // having corrected the index first.
    if (s.report_reason < 0 || s.report_reason > 6) s.report_reason = 0;
    const char* ids[1] = {s.report_line_id};
    if (r->report_messages(r->user_data, ids, 1, kReasons[s.report_reason].code, s.report_note) != 0) {
        launcher_text::copy(s.report_error, "Could not send the report. Are you still connected?");
        return false;
    }
    s.report_open = false;
    np_set_status(m, "Report sent to the moderation queue.");
    return true;
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    // Clearing the flag before `begin_modal` is what protects the `r->user_data` read below: the
    // body must not run with a null record. The player and automatch dialogs use the same pattern.
    if (!r) s.host_open = false;
    // Done while the dialog is closed, so reopening it does not show the failure from last time.
    if (!s.host_open) s.host_error[0] = '\0';
    if (!begin_modal("Host Lobby", s.host_open)) return;
    void* ud = r->user_data;
    ImGui::TextColored(t.text_dim, "%s", tr("Lobby name"));
    ImGui::SetNextItemWidth(430);
    // The first keystroke after a rejection removes the message, because it described the name as
    // it was before the edit.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name)) s.host_name_error[0] = '\0';
    else if (s.host_name_error[0]) wrapped(s.host_name_error, t.warn, 430);

    // The lobby type choice appears only if the game reports link mode. Kind 1 is the linked one,
    // and `linked` can be true only when `kinds` is.
    const bool kinds = r->link_mode_available && r->link_mode_available(ud);
    const bool linked = kinds && r->lobby_kind && r->lobby_kind(ud) == 1;
    if (kinds) {
        ImGui::TextUnformatted(tr("Lobby Type"));
        ImGui::SetNextItemWidth(220);
        const char* standard = tr("Standard \xE2\x80\x94 1 console, 2 players");
        const char* link = tr("DER-Eziz \xE2\x80\x94 2 consoles, 4 players");
        if (ImGui::BeginCombo("##host_lobby_kind", linked ? link : standard)) {
            if (ImGui::Selectable(standard, !linked) && r->set_lobby_kind) r->set_lobby_kind(ud, 0);
            if (ImGui::Selectable(link, linked) && r->set_lobby_kind) r->set_lobby_kind(ud, 1);
            ImGui::EndCombo();
        }
        if (linked) {
            ImGui::SameLine();
            ImGui::TextUnformatted(tr("P1/P2 on console A, P3/P4 on console B"));
        }
        // Set on every frame while lobby types are offered, so the type decides the seat count and
        // the Max Players combo below is disabled.
        m->player_seats = linked ? 4 : 2;
    }
    const int limit = host_max_limit(m);
    // Keeps the stored count valid when the game changes: a leftover 4 becomes 2 for a two-player
    // game, before the preview text is made.
    m->player_seats = std::clamp(m->player_seats, 2, limit);
    ImGui::TextUnformatted(tr("Max Players"));
    ImGui::SetNextItemWidth(140);
    ImGui::BeginDisabled(limit <= 2 || kinds);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->player_seats);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= limit; ++n) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->player_seats)) m->player_seats = n;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (limit <= 2 || kinds) {
        ImGui::SameLine();
        // The order of the tests matters: `linked` implies `kinds`, so it is checked first, and
        // the last text is left for games whose limit is 2.
        ImGui::TextColored(t.text_dim, "%s",
                           tr(linked ? "(set by lobby type)" : kinds ? "(one console seats 2)" : "(this game is 2-player)"));
    }
    // Needs both the getter and the setter, and is hidden for LAN lobbies. The checkbox keeps no
    // copy of its own; it reads the value back through the callback each frame.
    if (r->spectators_allowed && r->set_spectators_allowed && !s.host_lan_only) {
        bool allow = r->spectators_allowed(ud) != 0;
        if (ImGui::Checkbox(tr("Allow Spectators"), &allow)) r->set_spectators_allowed(ud, allow ? 1 : 0);
        ImGui::SameLine();
        ImGui::TextColored(t.text_dim, "up to %d, on top of the players", 4);
    }

    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(tr("Advertised IP Address"));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(tr("Port"));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::SetNextItemWidth(-1);
        // With fewer than two known addresses there is nothing to choose, so the address is shown
        // as a read-only field that can be copied.
        if (s.address_count < 2) {
            np_copyable_readonly_input("##host_ip", m->netplay_local_address, sizeof m->netplay_local_address, t, -1);
        } else {
            auto item_label = [](const LocalAddressEntry& e, char* out, std::size_t size) {
                if (e.label[0])
                    std::snprintf(out, size, "%s (%s)", e.label, e.address);
                else
                    std::snprintf(out, size, "%s", e.address);
            };
            // Index 0 is the fallback for the preview when the current address is not in the list.
            // The model's address changes only when an entry is picked.
            int current = 0;
            for (int k = 0; k < s.address_count; ++k)
                if (!std::strcmp(s.addresses[k].address, m->netplay_local_address)) current = k;
            char label[140];
            item_label(s.addresses[current], label, sizeof label);
            if (ImGui::BeginCombo("##host_ip", label)) {
                for (int k = 0; k < s.address_count; ++k) {
                    ImGui::PushID(k);
                    // Reusing `label` is fine here because `BeginCombo` has already drawn the
                    // preview from it.
                    item_label(s.addresses[k], label, sizeof label);
                    if (ImGui::Selectable(label, k == current)) {
                        launcher_text::copy(m->netplay_local_address, s.addresses[k].address);
                        // Also remembered as the preferred address and saved at once, so the
                        // choice does not depend on a lobby being created afterwards.
                        launcher_text::copy(s.preferred_ip, s.addresses[k].address);
                        np_save_network_settings(m);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        // The decimal filter still lets through characters such as `.`, `+` and `-`, so the text
        // can be an invalid port. That is why `np_can_create_lobby` checks it separately.
        ImGui::InputText("##host_port", m->netplay_port_text, sizeof m->netplay_port_text,
                         ImGuiInputTextFlags_CharsDecimal);
        // Fires once when the field loses focus after a change, which avoids saving the settings
        // on each keystroke.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted(tr("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", s.host_password, sizeof s.host_password, ImGuiInputTextFlags_Password);

    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        s.host_open = false;
        s.host_error[0] = '\0';
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!np_can_create_lobby(m));
    // The result is not needed here: success clears `host_open`, which `end_modal` is given below,
    // and failure fills one of the error buffers.
    if (ImGui::Button(tr("Create Lobby"), ImVec2(150, 0))) np_create_lobby(m);
    ImGui::EndDisabled();
    if (!launcher_model_netplay_disc_ok(m))
        compat::item_tooltip(m->disc_message[0] ? m->disc_message : tr("Mount the supported .cue dump for netplay."));
    if (s.host_error[0]) wrapped(s.host_error, t.warn, 430);
    end_modal(s.host_open);
}

// Handles two separate windows: the queue picker, opened by the user, and the "Match found" popup,
// driven by the server's state. It has to be called each frame even with the picker closed, or an
// offer would arrive unseen.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) s.automatch_open = false;
    if (begin_modal("Automatch", s.automatch_open)) {
        wrapped(tr("Pick a queue. The server owns these settings for the whole match -- both players agreed to them "
                   "by queueing here, so neither side can change them once a pair is found."),
                t.text, 420);
        const int count = r->automatch_queue_count ? r->automatch_queue_count(r->user_data) : 0;
        int shown = 0;
        for (int i = 0; i < count && r->automatch_queue_at; ++i) {
            AutomatchQueueInfo q{};
            // A queue that cannot be read is skipped and not counted, so `shown` can be lower than
            // `count`. The "no queues" text depends on `shown`, and therefore also appears when
            // every read fails.
            if (!r->automatch_queue_at(r->user_data, i, &q)) continue;
            // The strings are filled in by a callback, so each is terminated before it is used as
            // text.
            q.id[sizeof q.id - 1] = q.title[sizeof q.title - 1] = q.label[sizeof q.label - 1] = '\0';
            q.description[sizeof q.description - 1] = q.release[sizeof q.release - 1] = '\0';
            ++shown;
            // The index keeps two queues with the same caption from sharing one ImGui id.
            ImGui::PushID(i);
            if (ImGui::Button(q.label[0] ? q.label : q.title, ImVec2(280, 34))) {
                np_automatch_queue(m, q.id);
                s.automatch_open = false;
            }
            if (q.description[0]) ImGui::TextColored(t.text_dim, "%s", q.description);
            if (q.release[0]) ImGui::TextColored(t.text_dim, "Release %s", q.release);
            ImGui::PopID();
        }
        if (shown == 0) ImGui::TextColored(t.warn, "%s", tr("This server has no automatch queues."));
        if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) s.automatch_open = false;
        end_modal(s.automatch_open);
    }

    // A null record gives state 0, which counts as no offer. The popup then closes below before
    // anything reads through `r`. State 2 waits for this player's answer and state 3 for the
    // opponent's.
    const int state = r && r->automatch_state ? r->automatch_state(r->user_data) : 0;
    const bool offer = state == 2 || state == 3;
    constexpr const char* kFound = "Match found";
    // Opens the popup once per offer. Moving from 2 to 3 keeps `offer` true, so the same popup
    // stays up with new text; when the offer ends the flag is reset and the next match can open it
    // again.
    if (offer && !s.offer_shown) {
        s.offer_shown = true;
        ImGui::OpenPopup(kFound);
    }
    if (!offer) s.offer_shown = false;
    if (!ImGui::IsPopupOpen(kFound)) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kFound, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The popup can only be closed from inside its own Begin/End pair, so an offer that has gone
    // away is handled here and not before `BeginPopupModal`.
    if (!offer) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    AutomatchOfferInfo info{};
    // `info` starts zeroed, and when the read fails the popup still works with general wording,
    // because the answer buttons do not need the details.
    const bool details = r->automatch_offer && r->automatch_offer(r->user_data, &info);
    info.opponent_name[sizeof info.opponent_name - 1] = info.opponent_handle[sizeof info.opponent_handle - 1] = '\0';
    info.country[sizeof info.country - 1] = info.queue[sizeof info.queue - 1] = '\0';
    if (details) {
        np_draw_country_flag(t, info.country);
        emoji_text(info.opponent_name[0] ? info.opponent_name : tr("Opponent"), 96, t.text);
        if (info.opponent_handle[0]) ImGui::TextColored(t.text_dim, "@%s", info.opponent_handle);
        if (info.queue[0]) ImGui::Text("Queue: %s", info.queue);
        // A negative latency means it is unknown; 0 is a real value and prints as "~0 ms".
        if (info.latency_ms >= 0)
            ImGui::Text("Estimated latency: ~%d ms", info.latency_ms);
        else
            ImGui::TextUnformatted(tr("Estimated latency: unknown"));
    } else {
        ImGui::TextUnformatted(tr("An opponent is ready."));
    }
    if (state == 3) {
        char line[128];
        std::snprintf(line, sizeof line, "Waiting for %s to accept...",
                      details && info.opponent_name[0] ? info.opponent_name : "the other player");
        ImGui::TextColored(t.accent_alt, "%s", line);
        ImGui::TextUnformatted(tr("If they decline you go back to the front of the queue, not the back."));
    } else {
        if (details)
            ImGui::TextColored(info.seconds_left > 5 ? t.text : t.warn, "Auto-declines in %ds", info.seconds_left);
        // Answering does not close the popup. It closes or switches to the waiting text when a
        // later frame sees a different `automatch_state`.
        if (ImGui::Button(tr("Accept"), ImVec2(140, 34)) && r->answer_automatch_offer)
            r->answer_automatch_offer(r->user_data, 1);
        ImGui::SameLine();
        if (ImGui::Button(tr("Decline"), ImVec2(140, 34)) && r->answer_automatch_offer)
            r->answer_automatch_offer(r->user_data, 0);
        ImGui::TextUnformatted(tr("Declining or letting this lapse puts you on a short queue cooldown."));
    }
    ImGui::EndPopup();
}

// Shows one of four sign-in situations above a name field that is common to them all, including
// games with no sign-in. The field edits `name_edit`, and nothing is stored until
// `np_save_player_name` accepts it.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) s.name_open = false;
    if (!begin_modal("Player Name", s.name_open)) return;
    void* ud = r->user_data;
    const bool sign_in = r->sign_in_available && r->sign_in_available(ud) && r->sign_in_state;
    const int state = sign_in ? r->sign_in_state(ud) : 0;
    const char* caption = tr("Player name");
    if (sign_in && state == 2) {
        const char* name = r->signed_in_name ? r->signed_in_name(ud) : nullptr;
        ImGui::TextUnformatted(tr("Signed in as"));
        ImGui::SameLine();
        emoji_text(launcher_text::empty(name) ? tr("Signed in") : name, 128, t.ok);
        const char* handle = r->account_handle ? r->account_handle(ud, launcher_text::or_empty(name)) : nullptr;
        if (!launcher_text::empty(handle)) {
            ImGui::SameLine();
            ImGui::TextColored(t.text_dim, "@%s", handle);
        }
        if (ImGui::Button(tr("Sign out"), ImVec2(120, 0))) {
            if (r->sign_out) r->sign_out(ud);
            s.name_error[0] = '\0';
        }
        caption = tr("Display name (other players see this)");
    } else if (sign_in && state == 1) {
        ImGui::TextColored(t.accent_alt, "%s", tr("Waiting for Discord\xE2\x80\xA6"));
        wrapped(tr("Finish signing in on the page that opened in your browser, then come back here."), t.text, 360);
    } else if (sign_in) {
        wrapped(tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as "
                   "a guest."),
                t.text, 360);
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0))) {
            // A missing callback and a failing start are treated alike. The error callback may
            // return null or an empty string, in which case a general sentence is used.
            if (!r->start_sign_in || r->start_sign_in(ud) != 0) {
                const char* why = r->sign_in_error ? r->sign_in_error(ud) : nullptr;
                launcher_text::copy(s.name_error, launcher_text::empty(why) ? "Could not start the sign-in." : why);
            } else {
                s.name_error[0] = '\0';
            }
        }
        // In state 3 the error is read again each frame and stays visible, unlike `name_error`,
        // which goes away as soon as the user edits the name.
        const char* why = state == 3 && r->sign_in_error ? r->sign_in_error(ud) : nullptr;
        if (!launcher_text::empty(why)) wrapped(why, t.warn, 360);
    }
    ImGui::TextUnformatted(caption);
    ImGui::SetNextItemWidth(320);
    // With this flag the return value reports the Enter key and not an edit, so the error reset
    // below asks `IsItemEdited` instead.
    const bool enter = ImGui::InputText("##player_name", s.name_edit, sizeof s.name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited())
        s.name_error[0] = '\0';
    else if (s.name_error[0])
        wrapped(s.name_error, t.warn, 320);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        launcher_text::copy(s.name_edit, np_effective_name(m));
        s.name_open = false;
        s.name_error[0] = '\0';
        // Cancelling with no usable name leaves netplay for the dashboard. `name_prompted` is
        // cleared so the prompt is not recorded as already dealt with.
        if (!s.name_edit[0]) {
            s.name_prompted = false;
            launcher_model_set_view(m, kViewDashboard);
        }
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.name_edit[0]);
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // The empty test is repeated because Enter in the field does not pass through the disabled
    // Save button.
    if ((save || enter) && s.name_edit[0]) np_save_player_name(m);
    end_modal(s.name_open);
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    if (!np_active(m)) s.report_open = false;
    if (!begin_modal("Report Message", s.report_open)) return;
    ImGui::TextColored(t.text_dim, "%s", tr("Reporting a message from"));
    ImGui::SameLine();
    emoji_text(s.report_player, 96, t.text);
    // Must come before the combo, whose preview indexes `kReasons` with this value.
    if (s.report_reason < 0 || s.report_reason > 6) s.report_reason = 0;
    ImGui::TextUnformatted(tr("Reason"));
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[s.report_reason].label))) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(tr(kReasons[i].label), i == s.report_reason)) s.report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted(tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), s.report_note, sizeof s.report_note);
    wrapped(tr("The server already has the message and records its own copy, along with a little of the conversation "
               "around it. Nothing is sent from here except the reason and your note."),
            t.text_dim, 460);
    if (s.report_error[0]) wrapped(s.report_error, t.warn, 460);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) s.report_open = false;
    ImGui::SameLine();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    // Mirrors the conditions under which `np_send_report` would return false without a message, so
    // the user does not press a button that appears to do nothing.
    ImGui::BeginDisabled(!r || !r->report_messages || !s.report_line_id[0]);
    if (ImGui::Button(tr("Send Report"), ImVec2(150, 0))) np_send_report(m);
    ImGui::EndDisabled();
    end_modal(s.report_open);
}

// Works from the moderation list alone and needs no netplay record, so it can be used while
// offline.
void draw_moderation_list_modal(LauncherModel*, const LauncherTheme& t) {
    using namespace corvane::launcher;
    NetplayScreens& s = np_state();
    if (!begin_modal("Ignored & Blocked", s.moderation_open)) return;
    if (quarl_moderation_count() == 0) {
        ImGui::TextUnformatted(tr("Nobody is ignored or blocked."));
        ImGui::TextColored(t.text_dim, "%s", tr("Right-click a player's name to add one."));
    } else {
        wrapped(tr("Names are only labels -- the list follows the account, so renaming does not escape it."), t.text,
                480);
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            const int count = quarl_moderation_count();
            for (int i = 0; i < count; ++i) {
                // `id` and `name` are local copies, so they remain valid when passed to
                // `quarl_moderation_set` for the entry being removed.
                char id[40], name[64];
                int level = 0;
                if (!quarl_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                emoji_text(name[0] ? name : tr("(unknown)"), 96, t.text);
                ImGui::TableSetColumnIndex(1);
                // Any level other than blocked is labelled as ignored, so a new level would need
                // its own case here.
                if (level == kModerationBlocked)
                    ImGui::TextColored(t.warn, "%s", tr("Blocked"));
                else
                    ImGui::TextColored(t.text_dim, "%s", tr("Ignored"));
                ImGui::TableSetColumnIndex(2);
                const bool remove = ImGui::Button(tr("Remove"), ImVec2(84, 0));
                ImGui::PopID();
                // Removing an entry changes the list, so `count` and the following indices may no
                // longer fit; the loop stops and the next frame draws the new list. `PopID` has
                // already run by then, which keeps the ImGui id stack balanced despite the
                // `break`.
                if (remove) {
                    quarl_moderation_set(id, name, kModerationNone);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) s.moderation_open = false;
    end_modal(s.moderation_open);
}

// Calls each dialog unconditionally and leaves it to the dialog to decide from its own flag
// whether to draw. Skipping these calls on some frames would also hold back the closing logic and
// the match offer popup.
void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& t) {
    draw_netplay_player_modal(m, t);
    draw_network_settings_dialog(m, t);
    draw_netplay_host_modal(m, t);
    draw_join_lobby_dialog(m, t);
    draw_join_direct_dialog(m, t);
    draw_netplay_automatch_modal(m, t);
    draw_moderation_list_modal(m, t);
    draw_netplay_report_modal(m, t);
}

}  // namespace qui
