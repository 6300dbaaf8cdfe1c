/*
 * Draws the netplay lobby room and carries out what players do in it. State comes from the host's
 * callback record, in which many entries may be null, and np_lobby_snapshot condenses it into
 * seats, spectators and readiness that the page and the footer each rebuild when drawn. Seat rows
 * turn drags into move, seat or swap requests, while popups handle swap answers, room settings and
 * player moderation. Dialog flags, chat input and remembered values live in the shared np_state.
 * Starting a match fixes rollback, delay and prediction first and launches once the callbacks
 * report the match ready.
 */
#include "launcher/ui/lobby_room.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/moderation_list.h"
#include "launcher/model_media.h"
#include "launcher/system_profile.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_pages.h"
#include "launcher/ui/netplay_session.h"

namespace qui {
namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Seat rows both send and accept this payload type. Its data is one int, the room-wide slot number
// of the dragged row.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";
constexpr const char* kKickGlyph = "\xF0\x9F\xA5\xBE";  // U+1F97E hiking boot
constexpr const char* kSaveStateNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

bool is_psx(const LauncherModel* m) { return launcher_platform_is(m->system_profile, "psx"); }

// The callback's answer wins where there is one; the model's local flag is used only without it.
bool in_room(const LauncherModel* m, const QuarlLauncherCNetplayCallbacks* r) {
    return r->in_lobby ? r->in_lobby(r->user_data) != 0 : m->in_lobby_local != 0;
}

// These fields were filled by a callback and are later printed as C strings, so the last byte of
// each is forced to zero.
void fix(LobbyMemberInfo& member) {
    member.name[sizeof member.name - 1] = '\0';
    member.account_id[sizeof member.account_id - 1] = '\0';
    member.country[sizeof member.country - 1] = '\0';
}

// The text goes through "%s" because it can hold player names or server messages, where a percent
// sign must not act as a format.
void wrapped(const char* text, const ImVec4& colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// The member a dragged slot number names, across the room's tables.
const LobbyMemberInfo* member_at_slot(const LobbySeatView* tables, int count, int slot, const LobbySeatView** owner) {
    // Slot numbers run across the whole room and each table covers base to base + count - 1. With
    // tables at base 0 and base 2, slot 3 is row 1 of the second. An empty seat gives null and
    // leaves `owner` untouched.
    for (int k = 0; k < count; ++k) {
        const int row = slot - tables[k].base;
        if (row >= 0 && row < tables[k].count && tables[k].used[row]) {
            *owner = &tables[k];
            return &tables[k].members[row];
        }
    }
    return nullptr;
}

// Decides what dropping slot `from` on a row of `target` means. Another player's row is a host
// move; one's own row becomes a host move, a seat request or a swap request, depending on who
// occupies the target and which callbacks exist. A refusal is reported in the status line, and the
// tables themselves change only when a later snapshot shows the new seating.
void drop_member(LauncherModel* m, const QuarlLauncherCNetplayCallbacks* r, const LobbySeatView& target, int row,
                 const LobbySeatView* tables, int table_count, bool local_is_host, int from) {
    const int to = target.base + row;
    if (from == to) return;
    const LobbySeatView* source = nullptr;
    const LobbyMemberInfo* dragged = member_at_slot(tables, table_count, from, &source);
    // The seat may have emptied between the start of the drag and the drop.
    if (!dragged) return;
    void* ud = r->user_data;
    char line[160];
    if (!dragged->is_self) {
        // Only the host may move somebody else; a guest's attempt is dropped without a message.
        if (!local_is_host || !r->move_member) return;
        if (r->move_member(ud, from, to) != 0) {
            std::snprintf(line, sizeof line, "Could not move %s to %s%d.", dragged->name, target.prefix, row + 1);
            np_set_status(m, line);
        }
        return;
    }
    // The host's own move into or out of the spectator table needs the room's consent. With it,
    // the host moves directly. Without it, moving to the spectators is refused here, while moving
    // back to a player seat goes on to the ordinary request below.
    if (local_is_host && (source->spectator_table || target.spectator_table)) {
        if (r->host_may_spectate && r->host_may_spectate(ud) && r->move_member) {
            if (r->move_member(ud, from, to) != 0) {
                std::snprintf(line, sizeof line, "Could not move %s to %s%d.", dragged->name, target.prefix, row + 1);
                np_set_status(m, line);
            }
            return;
        }
        if (target.spectator_table) {
            np_set_status(m, tr("This room cannot run the match with the host in the spectator table."));
            return;
        }
    }
    // A free seat is asked for outright. An occupied one needs the occupant's agreement, so it
    // becomes a swap request.
    if (!target.used[row]) {
        if (!r->request_seat || r->request_seat(ud, to) != 0) {
            std::snprintf(line, sizeof line, "Could not move to %s%d (seat refused by the host).", target.prefix,
                          row + 1);
            np_set_status(m, line);
        }
    } else if (r->request_swap) {
        if (r->request_swap(ud, to) != 0) {
            std::snprintf(line, sizeof line, "Could not ask %s to swap seats.", target.members[row].name);
            np_set_status(m, line);
        }
    } else if (!local_is_host) {
        // Without swap support a guest is told that the seat is taken; a host gets no message.
        std::snprintf(line, sizeof line, "%s%d is taken.", target.prefix, row + 1);
        np_set_status(m, line);
    }
}

// P2's memory-card button of a PlayStation room.
void p2_memcard_button(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCNetplayCallbacks* r,
                       const LobbyMemberInfo& member, bool local_is_host) {
    void* ud = r->user_data;
    // A missing callback counts as permission.
    const bool allowed = !r->guest_memcards_allowed || r->guest_memcards_allowed(ud);
    const bool carries = member.memcard_capable && member.memcard_present;
    // The card takes part only if the launcher supports it, a card is present, its owner offered
    // it and the host allows guest cards.
    const bool in_use = carries && member.memcard_offered && allowed;
    const bool own = member.is_self != 0;
    // The owner can click while a card is there. The host can click to lift the ban, or to impose
    // it once a card has been offered.
    const bool clickable = (own && carries) || (local_is_host && (!allowed || member.memcard_offered));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + 26, p0.y + 18);
    if (in_use) dl->AddRectFilled(p0, p1, col(t.accent, hovered ? 0.55f : 0.35f), 3.0f);
    const ImVec4& outline = hovered && clickable                          ? t.text
                            : carries || (member.memcard_capable && !allowed) ? t.text_dim
                                                                             : t.line;
    dl->AddRect(p0, p1, col(outline), 3.0f, 0, 1.5f);
    dl->AddLine(ImVec2(p0.x + 4, p0.y + 5), ImVec2(p1.x - 4, p0.y + 5), col(outline), 1.5f);
    if (pressed && clickable) {
        // The owner's case comes first, so a host sitting in P2 toggles their own offer, not the
        // room's permission for guest cards.
        if (own && r->set_local_memcard)
            r->set_local_memcard(ud, np_local_memcard_flag(m), member.memcard_offered ? 0 : 1);
        else if (local_is_host && r->set_guest_memcards_allowed)
            r->set_guest_memcards_allowed(ud, in_use ? 0 : 1);
    }
    char tip[400];
    const char* name = member.name;
    if (in_use) {
        std::snprintf(tip, sizeof tip,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name, clickable ? "\nClick to turn it off." : "");
    } else if (allowed && !member.memcard_capable) {
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", name);
    } else if (allowed && carries) {
        // The in_use case is already handled, so a present and allowed card here is one that has
        // not been offered.
        if (own)
            std::snprintf(tip, sizeof tip,
                          "Bring your memory card to this match: your slot-1 card becomes slot 2 for everyone.\nUse "
                          "it for games where each player duels from their own card.\nClick to turn it on.");
        else
            std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                          name, name);
    } else if (allowed) {
        if (own)
            std::snprintf(tip, sizeof tip,
                          "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                          "match.");
        else
            std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", name);
    } else if (member.memcard_capable) {
        std::snprintf(tip, sizeof tip,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                      "choices only.%s",
                      local_is_host ? "\nClick to allow P2's card." : "");
    } else {
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", name);
    }
    compat::item_tooltip(tip);
}

// The six columns must keep this order, because draw_lobby_seat_row addresses them by index 0 to
// 5. On false no table was begun, and EndTable must not be called.
bool seat_tables_begin(const char* id, bool spectators) {
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return false;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(tr(spectators ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    return true;
}

void draw_table(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCNetplayCallbacks* r, const char* id,
                const LobbySeatView& view, const LobbySeatView* all, int all_count, bool host) {
    if (!seat_tables_begin(id, view.spectator_table)) return;
    // Measured once here; the rows use it to centre their text vertically.
    const float line = ImGui::GetTextLineHeight();
    for (int row = 0; row < view.count; ++row) draw_lobby_seat_row(m, t, r, view, row, all, all_count, host, line);
    ImGui::EndTable();
}

// Tells the room which BIOS the match will use, judged from the seated players alone. The host's
// choice of OpenBIOS settles it; otherwise each seated player must have reported an SCPH BIOS, and
// one who has not turns the line into a warning.
void bios_line(const LobbySnapshot& snap) {
    bool any = false, host_seated = false, host_openbios = false, all_agree = true;
    for (int i = 0; i < snap.seat_count; ++i) {
        if (!snap.member_used[i]) continue;
        const LobbyMemberInfo& mem = snap.members[i];
        any = true;
        if (mem.is_host) {
            host_seated = true;
            // A host who has not reported a BIOS yet is treated as having chosen OpenBIOS.
            host_openbios = mem.uses_openbios || !mem.bios_reported;
        }
        if (!mem.bios_reported || !mem.has_scph_bios) all_agree = false;
    }
    // Nothing is shown while no host sits in a player seat, for example when the host is
    // spectating.
    if (!any || !host_seated) return;
    const LauncherTheme& t = *g_th;
    char text[256];
    if (host_openbios) {
        std::snprintf(text, sizeof text, "%s%s", tr("Host has selected OpenBIOS for this session."), kSaveStateNote);
        wrapped(text, t.ok);
    } else if (all_agree) {
        std::snprintf(text, sizeof text, "%s%s", tr("All users agree on proprietary BIOS SCPH1001.bin for this session."),
                      kSaveStateNote);
        wrapped(text, t.ok);
    } else {
        std::snprintf(text, sizeof text, "%s%s",
                      tr("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."),
                      kSaveStateNote);
        wrapped(text, t.warn);
    }
}

// Shows another player's request to swap seats and sends back the answer. It runs every frame: the
// pending request opens the popup, and the popup closes by itself when the request goes away.
// After a refusal, further requests are declined unseen until decline_until passes.
void swap_requests(const QuarlLauncherCNetplayCallbacks* r, int spectator_base) {
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    constexpr const char* kPopup = "Swap seats?";
    char asker[64] = {};
    int slot = -1;
    const bool pending = r->pending_swap_request && r->pending_swap_request(ud, asker, sizeof asker, &slot);
    // The callback filled the buffer, so its end is secured before the name is printed.
    asker[sizeof asker - 1] = '\0';
    const double now = ImGui::GetTime();
    // Inside the quiet period the request is answered with no straight away and the popup is not
    // opened.
    if (pending && now < s.decline_until) {
        if (r->answer_swap_request) r->answer_swap_request(ud, 0);
    } else if (pending && !ImGui::IsPopupOpen(kPopup)) {
        ImGui::OpenPopup(kPopup);
    }
    if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The request was withdrawn or settled elsewhere while the popup was open.
    if (!pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s wants to swap seats with you.", asker[0] ? asker : "Another player");
    ImGui::TextUnformatted(line);
    if (slot >= 0) {
        // A base below 1 means there is no spectator table. With base 8, slot 2 reads as P3 and
        // slot 9 as S2.
        if (spectator_base < 1 || slot < spectator_base)
            ImGui::Text("They are in P%d; you would move there.", slot + 1);
        else
            ImGui::Text("They are watching from S%d; you would move there and they would take your seat.",
                        slot - spectator_base + 1);
    }
    if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
        if (r->answer_swap_request) r->answer_swap_request(ud, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
        if (r->answer_swap_request) r->answer_swap_request(ud, 0);
        // Starts a 30 second quiet period, so the same player cannot bring the popup back at once.
        // draw_lobby_page shows the countdown.
        s.decline_until = now + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ImGui hides the part of `id` after "##" but still uses it for identity, so several "?" buttons
// in one window need different endings.
void help_marker(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::SmallButton(id);
    compat::item_tooltip(text, compat::TooltipDelay::None, 360);
}

}  // namespace

// Builds the room's state afresh from the callbacks: first the number of seats, then the members
// sorted into seats and spectator places, and last the counts that decide whether a match can
// start. It also remembers the seat count in np_state, so it is not a pure read.
void np_lobby_snapshot(LauncherModel* m, const QuarlLauncherCNetplayCallbacks* r, LobbySnapshot* out) {
    // Zeroing comes before the null test, so a caller without callbacks gets an empty room with no
    // seats.
    std::memset(out, 0, sizeof *out);
    if (!m || !r) return;
    void* ud = r->user_data;
    NetplayScreens& s = np_state();
    out->is_host = r->is_host && r->is_host(ud);
    const int room_max = r->room_max_players ? r->room_max_players(ud) : 0;
    // The room's own limit is used when it is above 1, capped at 8, and remembered. If it is
    // missing later, the remembered count keeps the table from changing size; only without either
    // does the game's description decide.
    if (room_max > 1) {
        out->seat_count = std::min(room_max, 8);
        s.lobby_seat_count = out->seat_count;
    } else if (s.lobby_seat_count > 0) {
        out->seat_count = std::clamp(s.lobby_seat_count, 2, 8);
    } else {
        out->seat_count = np_description_seats(m);
    }
    if (r->spectators_enabled && r->spectators_enabled(ud)) {
        // At most four spectator places. They are dropped again when the base is below 1, since
        // spectator slots could then not be told from player seats.
        out->spectator_count = std::clamp(r->spectator_capacity ? r->spectator_capacity(ud) : 0, 0, 4);
        out->spectator_base = r->spectator_base ? r->spectator_base(ud, 0) : 0;
        if (out->spectator_base < 1) out->spectator_count = 0;
    }
    const int count = r->member_count && r->member_at ? r->member_count(ud) : 0;
    for (int i = 0; i < count; ++i) {
        LobbyMemberInfo member{};
        if (!r->member_at(ud, i, &member)) continue;
        fix(member);
        if (!member.is_spectator) {
            // Player slots outside 0 to 7 are skipped, because the slot is used directly as an
            // array index.
            if (member.slot < 0 || member.slot > 7) continue;
            out->members[member.slot] = member;
            // A member without a name leaves the seat looking free.
            out->member_used[member.slot] = member.name[0] != '\0';
        } else {
            // Spectator slots are room-wide numbers: with base 8, slot 9 becomes index 1.
            const int k = member.slot - out->spectator_base;
            if (k < 0 || k >= out->spectator_count) continue;
            out->spectators[k] = member;
            out->spectator_used[k] = member.name[0] != '\0';
        }
    }
    // Only seats below seat_count are counted, even if a member was stored in a higher slot.
    for (int i = 0; i < out->seat_count; ++i) {
        if (!out->member_used[i]) continue;
        ++out->seated_count;
        const LobbyMemberInfo& member = out->members[i];
        // The host is never counted as waiting for mods.
        if (member.is_host || member.mods_ready) continue;
        ++out->not_ready_count;
        // Appends at the current end, with a comma before all names but the first, as in "Ann,
        // Bo". snprintf gets the room that is left, so a long list is cut short and stays
        // terminated.
        const std::size_t used = std::strlen(out->not_ready_names);
        std::snprintf(out->not_ready_names + used, sizeof out->not_ready_names - used, "%s%s", used ? ", " : "",
                      member.name);
    }
    // Linked consoles need at least four seats. If the room can state its kind, kind 1 decides;
    // otherwise the availability of link mode does.
    if (out->seat_count > 3)
        out->linked = r->lobby_kind ? r->lobby_kind(ud) == 1 : (r->link_mode_available && r->link_mode_available(ud));
}

// Turns the worst latency in milliseconds into input delay frames. With rollback the bounds are
// exclusive, so 49 gives 3, 50 gives 4 and 120 gives 7; 260 and above give 10.
int np_match_input_delay(int latency, bool rollback) {
    if (rollback) {
        if (latency < 50) return 3;
        if (latency < 80) return 4;
        if (latency < 120) return 6;
        if (latency < 160) return 7;
        if (latency < 200) return 8;
        if (latency < 260) return 9;
        return 10;
    }
    // Zero or negative latency gives the same 4 frames as the smallest measured one.
    if (latency <= 0) return 4;
    // Adding 32 before dividing by 33 rounds up. At 100 ms this is 132 / 33 = 4, plus 3 makes 7;
    // from 529 ms on the result stays at 20.
    return std::min((latency + 32) / 33 + 3, 20);
}

// Four frames more than the delay, which counts as at least 2. A delay of 3 gives 7, and from a
// delay of 12 on the cap of 16 holds.
int np_match_prediction(int delay) { return std::min(std::max(delay, 2) + 4, 16); }

// Reports whether this player's slot 1 counts as holding a card. Disabled gives 0, and enabled
// without a path gives 1. With a path it is 0 only when the card is marked ready and its inspect
// flag is clear.
int np_local_memcard_flag(const LauncherModel* m) {
    if (!m || !m->settings.memcard_enabled[0]) return 0;
    if (!m->settings.memcard_path[0][0]) return 1;
    return !m->memcard_ready[0] || m->memcard_inspect_flag[0] ? 1 : 0;
}

// The host's start sequence. The order matters: the rollback mode selects the delay formula, the
// delay feeds the prediction, and all of them are handed over before start_match. If the match is
// not ready at once, draw_lobby_page launches it on a later frame.
void np_start_match(LauncherModel* m) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    const bool rollback = m->netplay_rollback != 0;
    if (r->set_rollback_enabled) r->set_rollback_enabled(ud, rollback ? 1 : 0);
    int latency = 0;
    const int count = r->member_count && r->member_at ? r->member_count(ud) : 0;
    // Takes the highest latency among the other members, spectators included. Starting from 0
    // makes negative values drop out.
    for (int i = 0; i < count; ++i) {
        LobbyMemberInfo member{};
        if (r->member_at(ud, i, &member) && !member.is_self) latency = std::max(latency, member.latency_ms);
    }
    // A manual delay is left alone, as the settings dialog passes it on when it is edited. The
    // automatic value also goes into the model, so the dialog shows what was used.
    if (!s.delay_manual && r->set_input_delay) {
        m->netplay_input_delay = np_match_input_delay(latency, rollback);
        r->set_input_delay(ud, m->netplay_input_delay);
    }
    // Uses the delay stored just above, or the manual one, so this step must come after it.
    if (rollback && !s.prediction_manual && r->set_input_prediction) {
        m->netplay_input_prediction = np_match_prediction(m->netplay_input_delay);
        r->set_input_prediction(ud, m->netplay_input_prediction);
    }
    // Sends 0 only when the callback reports the switch as blocked; without that callback it sends
    // 1.
    if (r->set_start_switch) r->set_start_switch(ud, r->start_switch_blocked && r->start_switch_blocked(ud, 1) ? 0 : 1);
    // A missing callback is treated like a refusal. Settings sent above are not taken back.
    if (!r->start_match || r->start_match(ud, &m->settings) != 0) {
        np_set_status(m, tr("Could not start lobby (need at least two players, or server rejected start)."));
        return;
    }
    m->netplay_status[0] = '\0';
    if (r->match_ready && r->match_ready(ud))
        np_try_launch(m);
    else
        np_set_status(m, tr("Starting match\xE2\x80\xA6"));
}

// Draws one seat across the six columns set up by seat_tables_begin. The whole row accepts drops,
// the handle in column 0 starts drags, and the remaining columns show label, name, status, latency
// and the kick button. An empty seat still accepts drops, which is how a player moves into it.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCNetplayCallbacks* r,
                         const LobbySeatView& view, int row, const LobbySeatView* tables, int table_count,
                         bool local_is_host, float line_height) {
    void* ud = r->user_data;
    const int slot = view.base + row;
    const bool used = view.used[row];
    const LobbyMemberInfo& member = view.members[row];
    const bool self = used && member.is_self;
    const char* empty_word = view.spectator_table ? tr("Open seat") : tr("Open slot");
    const char* status = !used ? tr("Waiting") : member.is_host ? tr("Host") : view.spectator_table ? tr("Watching")
                                                                                                   : tr("Connected");
    // Centres one text line in the 42 px row: an 18 px line gets 12 px above it.
    const float pad = (42.0f - line_height) * 0.5f;

    // Slot numbers differ between the player and spectator tables, so the fixed widget names below
    // do not clash.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, 42);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 row_top = ImGui::GetCursorScreenPos();
    // Spans all columns to make the full row a drop target. The overlap flag lets the handle and
    // the buttons drawn on top of it still receive the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 42));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload)) {
            int from = 0;
            // The size copied must match the int that the drag source below puts in.
            std::memcpy(&from, payload->Data, sizeof from);
            drop_member(m, r, view, row, tables, table_count, local_is_host, from);
        }
        ImGui::EndDragDropTarget();
    }

    // One's own row can be dragged if there is some way to change seats; somebody else's only by a
    // host who can move members.
    const bool draggable = used && (self ? ((local_is_host && r->move_member) || r->request_seat || r->request_swap)
                                         : (local_is_host && r->move_member));
    // Goes back to the top of the row, so the handle lies over the selectable and not below it.
    ImGui::SetCursorScreenPos(row_top);
    ImGui::InvisibleButton("##handle", ImVec2(28, 42));
    {
        const ImVec2 a = ImGui::GetItemRectMin();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int k = -1; k <= 1; ++k) {
            const float y = a.y + 21 + k * 4.0f;
            dl->AddLine(ImVec2(a.x + 7, y), ImVec2(a.x + 21, y), col(draggable ? t.text_dim : t.line), 1.5f);
        }
    }
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource()) {
            // ImGui copies the payload, so the address of a local variable is enough.
            ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
            ImGui::Text("%s%d", view.prefix, row + 1);
            emoji_text(member.name, 96, t.text);
            ImGui::TextColored(t.text_dim, "%s", status);
            ImGui::EndDragDropSource();
        }
    }

    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    ImGui::Text("%s%d", view.prefix, row + 1);

    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    if (used) {
        np_draw_country_flag(t, member.country);
        emoji_text(member.name, 96, t.text);
        // The menu attaches to the item drawn last, so this call has to follow the name directly.
        // No line id is passed, which leaves out the report entry.
        if (!self) np_player_menu(m, t, member.account_id, member.name, nullptr);
        // Slot 1 is the second player seat, the only one with a memory card button.
        if (is_psx(m) && !view.spectator_table && slot == 1 && r->set_local_memcard) {
            ImGui::SameLine();
            p2_memcard_button(m, t, r, member, local_is_host);
        }
    } else {
        ImGui::TextColored(t.text_dim, "%s", empty_word);
    }

    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    if (!used) {
        ImGui::TextColored(t.text_dim, "%s", status);
    } else {
        ImGui::TextColored(member.is_host || !view.spectator_table ? t.ok : t.text_dim, "%s", status);
        if (!member.is_host && view.spectator_table)
            compat::item_tooltip(tr("Runs the match in sync. Its controllers do not reach the game."));
        if (member.bios_reported) {
            char tip[80];
            std::snprintf(tip, sizeof tip, "BIOS: %s%s", member.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                          member.has_scph_bios ? "" : " (no SCPH dump)");
            compat::item_tooltip(tip);
        }
    }

    ImGui::TableSetColumnIndex(4);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    // A negative latency means no figure to show, so it gets the same dash as an empty seat or the
    // player's own row.
    if (used && !self && member.latency_ms >= 0)
        ImGui::Text("%d ms", member.latency_ms);
    else
        ImGui::TextColored(t.text_dim, "\xE2\x80\x94");

    ImGui::TableSetColumnIndex(5);
    char boot[32];
    emoji_display(kKickGlyph, boot, sizeof boot);
    // The 34 px button leaves 4 px above and below in the 42 px row.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
    if (local_is_host && used && !member.is_host && r->kick_member) {
        char label[48];
        std::snprintf(label, sizeof label, "%s##kick", boot);
        if (ImGui::Button(label, ImVec2(34, 34))) r->kick_member(ud, slot);
        compat::item_tooltip(tr("Kick player"));
    } else {
        const ImVec2 a = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(34, 34));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRect(a, ImVec2(a.x + 34, a.y + 34), col(t.line), t.radius_sm);
        const ImVec2 size = ImGui::CalcTextSize(boot);
        dl->AddText(ImVec2(a.x + (34 - size.x) * 0.5f, a.y + (34 - size.y) * 0.5f), col(t.text_dim, 0.5f), boot);
        const char* why = !used             ? empty_word
                          : !local_is_host  ? tr("Only the host can kick")
                          : member.is_host  ? tr("Cannot kick the host")
                                            : tr("Kick unavailable");
        compat::item_tooltip(why);
    }
    ImGui::PopID();
}

// Context menu for the player name drawn just before the call: ignore, block, report a chat line,
// open the moderation list. It appears only in netplay mode 2. Ignoring and blocking need an
// account id, so a player without one gets an explanation instead.
void np_player_menu(LauncherModel* m, const LauncherTheme& t, const char* account_id, const char* name,
                    const char* line_id) {
    if (!m || m->netplay_mode != 2) return;
    using namespace corvane::launcher;
    // A chat line uses its own id, so two lines by the same player have separate popups. Seat rows
    // use the account id. The name is added as a second level, and both are popped at the end.
    ImGui::PushID(line_id && *line_id ? line_id : launcher_text::or_empty(account_id));
    ImGui::PushID(launcher_text::or_empty(name));
    if (ImGui::BeginPopupContextItem("##player_menu")) {
        emoji_text(launcher_text::empty(name) ? tr("Player") : name, 96, t.text_dim);
        ImGui::Separator();
        NetplayScreens& s = np_state();
        if (!launcher_text::empty(account_id)) {
            const bool blocked = quarl_moderation_is_blocked(account_id);
            const bool ignored = quarl_moderation_is_ignored(account_id);
            // The level stored is 1 for ignored, 2 for blocked and 0 for neither. While a player
            // is blocked this entry is greyed out, because choosing it would change the block.
            if (ImGui::MenuItem(tr("Ignore Player"), nullptr, ignored, !blocked))
                quarl_moderation_set(account_id, launcher_text::or_empty(name), ignored ? 0 : 1);
            compat::item_tooltip(blocked ? tr("Already blocked, which includes this")
                                         : tr("Hide their chat. They can still be in your lobby."));
            // Lifting a block stores 0, so a player who had been ignored before it is not ignored
            // afterwards.
            if (ImGui::MenuItem(tr("Block Player"), nullptr, blocked))
                quarl_moderation_set(account_id, launcher_text::or_empty(name), blocked ? 0 : 2);
            compat::item_tooltip(
                tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
            const QuarlLauncherCNetplayCallbacks* r = np_record(m);
            // Reporting refers to a relayed line by its id, so the entry exists only for chat
            // lines and only if the callback is there.
            if (!launcher_text::empty(line_id) && r && r->report_messages) {
                ImGui::Separator();
                if (ImGui::MenuItem(tr("Report Message..."))) {
                    // The id and name are copied because the caller's line is a temporary that is
                    // gone when the report dialog is drawn. Reason, note and error are reset so
                    // nothing carries over from an earlier report.
                    launcher_text::copy(s.report_line_id, line_id);
                    launcher_text::copy(s.report_player, launcher_text::empty(name) ? "Player" : name);
                    s.report_reason = 0;
                    s.report_note[0] = s.report_error[0] = '\0';
                    s.report_open = true;
                }
                compat::item_tooltip(tr("Send this line to the server's moderation queue. The server records what "
                                        "IT relayed, not text from here."));
            }
            ImGui::Separator();
            if (ImGui::MenuItem(tr("Moderation list..."))) s.moderation_open = true;
        } else {
            ImGui::TextColored(t.text_dim, "%s", tr("Signed-out players cannot be ignored:"));
            ImGui::TextColored(t.text_dim, "%s", tr("there is no account to remember."));
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// Draws a scrolling log above an input line. The caller owns the state kept between frames:
// `input` holds the unsent text, `last_serial` the newest line already scrolled to, and `refocus`
// asks for the keyboard on the next frame.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& t, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, std::size_t input_size, int* last_serial, bool* refocus) {
    ImGui::PushID(id);
    ImGui::TextColored(t.accent_alt, "%s", title);
    // Leaves room below the log for the input row and 10 px more, but never makes the log lower
    // than 80 px.
    const float height =
        std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() - 10.0f);
    if (ImGui::BeginChild("##chat_log", ImVec2(0, height), true)) {
        const int count = io.count ? io.count(io.user_data) : 0;
        int newest = *last_serial;
        bool any = false;
        for (int i = 0; i < count; ++i) {
            ChatLineInfo line{};
            if (!io.line_at || !io.line_at(io.user_data, i, &line)) continue;
            line.sender_name[sizeof line.sender_name - 1] = line.line_id[sizeof line.line_id - 1] = '\0';
            line.sender_account_id[sizeof line.sender_account_id - 1] = line.text[sizeof line.text - 1] = '\0';
            any = true;
            // Set before the ignore test, so a hidden line still counts as newest and the
            // empty-log text does not appear when all lines are hidden.
            newest = line.serial;
            ImGui::PushID(i);
            ImGui::PushTextWrapPos(0.0f);
            if (line.is_system) {
                emoji_text(line.text, 640, t.text_dim);
            } else if (line.is_self || !line.sender_account_id[0] ||
                       !corvane::launcher::quarl_moderation_is_ignored(line.sender_account_id)) {
                emoji_text(line.sender_name[0] ? line.sender_name : "?", 128, line.is_self ? t.ok : t.accent);
                if (!line.is_self) np_player_menu(m, t, line.sender_account_id, line.sender_name, line.line_id);
                ImGui::SameLine(0.0f, 6.0f);
                emoji_text(line.text, 640, t.text);
            }
            ImGui::PopTextWrapPos();
            ImGui::PopID();
        }
        if (!any) ImGui::TextColored(t.text_dim, "%s", empty_text);
        // Scrolls down only when a new serial has arrived; doing so each frame would stop the
        // player from reading older lines.
        if (any && newest != *last_serial) {
            ImGui::SetScrollHereY(1.0f);
            *last_serial = newest;
        }
    }
    ImGui::EndChild();

    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 80.0f));
    // The focus request applies to the next widget, so it must stand directly before the input
    // field.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    const bool enter =
        ImGui::InputTextWithHint("##chat_edit", hint, input, input_size,
                                 ImGuiInputTextFlags_EnterReturnsTrue | kEmojiInputFlags,
                                 emoji_input_callback);
    // Enter ends editing in the field, so focus is requested again for the next frame and the
    // player can go on typing.
    if (enter) *refocus = true;
    ImGui::SameLine();
    const bool send = ImGui::Button(tr("Send"), ImVec2(72, 0));
    if (enter || send) {
        const char* start = input;
        while (*start == ' ') ++start;
        // With outer spaces trimmed, a message of spaces alone has length 0 and is not sent.
        std::size_t n = std::strlen(start);
        while (n > 0 && start[n - 1] == ' ') --n;
        if (n > 0) {
            char display[kEmojiTextCapacity];
            // The field holds the display form of emoji, so the trimmed text is converted by
            // emoji_restore and that result is what gets sent.
            launcher_text::copy(display, std::string_view(start, n));
            char plain[kEmojiTextCapacity];
            emoji_restore(display, plain, sizeof plain);
            // On failure the text stays in the field, so the player can try again; it is cleared
            // only after a successful send.
            if (!io.send || io.send(io.user_data, plain) != 0)
                np_set_status(m, failure_text);
            else
                input[0] = '\0';
        }
    }
    ImGui::PopID();
}

// The room dialog: addresses at the top, match settings below. The footer button sets room_open,
// and this function opens or closes the popup to follow that flag. Guests see the same controls
// disabled.
void draw_room_dialog(LauncherModel* m, const LauncherTheme& t) {
    NetplayScreens& s = np_state();
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    constexpr const char* kName = "Lobby Settings";
    if (!r) s.room_open = false;
    if (s.room_open && !ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
    if (!ImGui::IsPopupOpen(kName)) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
    bool keep = true;
    if (!ImGui::BeginPopupModal(kName, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
        s.room_open = false;
        return;
    }
    // This exit also covers missing callbacks: the flag was cleared above when `r` is null, so the
    // code below can use `r`.
    if (!s.room_open || !keep) {
        s.room_open = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    void* ud = r->user_data;
    const bool host = r->is_host && r->is_host(ud);
    ImGui::TextColored(t.accent_alt, "%s", tr("ROOM"));
    if (m->in_lobby_local) {
        char ip[96], port[16] = "7777";
        launcher_text::copy(ip, s.room_address);
        // Splits at the last colon: "pc:7000" gives pc and 7000. Without a colon the port shown
        // stays 7777.
        if (char* colon = std::strrchr(ip, ':')) {
            launcher_text::copy(port, colon + 1);
            *colon = '\0';
        }
        ImGui::TextColored(t.text_dim, "%s", tr("LAN IP Address"));
        np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, t, 240);
        ImGui::TextColored(t.text_dim, "%s", tr("Port"));
        np_copyable_readonly_input("##lobby_port", port, sizeof port, t, 96);
        // The flag is set before the call, so the address is asked for once and a failure is not
        // repeated each frame.
        if (!s.public_ip_fetched) {
            s.public_ip_fetched = true;
            char addr[64] = {};
            // The comma expression terminates the buffer before its first character is tested; an
            // empty answer counts as a failure.
            if (r->public_address && r->public_address(ud, addr, sizeof addr) && (addr[63] = '\0', addr[0]))
                launcher_text::copy(s.public_ip, addr);
            else
                launcher_text::copy(s.public_ip, "Unavailable");
        }
        ImGui::TextColored(t.text_dim, "%s", tr("Public IP Address"));
        np_copyable_readonly_input("##lobby_public_ip", s.public_ip, sizeof s.public_ip, t, 240);
        help_marker("?",
                    tr("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                       "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. "
                       "Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local network "
                       "can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or "
                       "NAT). Leave the lobby open while they connect."));
    } else {
        const char* url = r->lobby_url ? r->lobby_url(ud) : nullptr;
        // Falls back from the callback's address to the model's, then to a plain caption.
        if (launcher_text::empty(url)) url = m->lobby_url[0] ? m->lobby_url : "lobby server";
        ImGui::TextColored(t.text_dim, "%s", tr("Lobby Server"));
        np_copyable_readonly_input("##lobby_server", url, 256, t, -1.0f);
    }

    ImGui::Spacing();
    ImGui::TextColored(t.accent_alt, "%s%s", tr("MATCH SETTINGS"), host ? "" : tr(" (set by the host)"));
    // A guest reads the values on every frame and so follows the host's changes. The host reads
    // them once per opening, because reading again would overwrite edits in progress.
    if (!host || !s.room_settings_loaded) {
        s.room_settings_loaded = true;
        if (r->input_delay) m->netplay_input_delay = std::clamp(r->input_delay(ud), 2, 20);
        if (r->input_prediction) m->netplay_input_prediction = std::clamp(r->input_prediction(ud), 2, 16);
        if (r->rollback_enabled) m->netplay_rollback = r->rollback_enabled(ud) ? 1 : 0;
        if (!m->in_lobby_local) {
            if (r->online_flag_1) r->online_flag_1(ud);
            if (r->online_flag_2) r->online_flag_2(ud);
        }
    }
    // Disabled blocks nest: this one locks everything for guests, and the inner ones also lock a
    // value until its box is ticked. Each needs its own EndDisabled, in reverse order.
    ImGui::BeginDisabled(!host);
    ImGui::TextUnformatted(tr("Manual Input Delay"));
    ImGui::SameLine();
    ImGui::TextColored(t.text_dim, "%s", tr("(frames)"));
    ImGui::Checkbox("##manual_input_delay", &s.delay_manual);
    compat::item_tooltip(tr("Off (default): at match start the host sets input delay from the highest peer latency "
                            "in the lobby.\n\nOn: use the frame value to the right for every player."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.delay_manual);
    ImGui::SetNextItemWidth(140);
    int delay = m->netplay_input_delay;
    const bool delay_changed = ImGui::InputInt("##lobby_input_delay", &delay);
    // The value is clamped before it is stored or sent, so typing 1 becomes 2 and 45 becomes 20.
    // The field is refilled from the model on the next frame.
    if (delay_changed || ImGui::IsItemDeactivatedAfterEdit()) {
        m->netplay_input_delay = std::clamp(delay, 2, 20);
        if (r->set_input_delay) r->set_input_delay(ud, m->netplay_input_delay);
    }
    ImGui::EndDisabled();
    help_marker("?##input_delay_help",
                tr("Committed input delay D (send lead / buffer).\n\nRollback: the host picks D from the highest peer "
                   "round trip: 0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93" "80 \xE2\x86\x92 4, 80\xE2\x80\x93"
                   "120 \xE2\x86\x92 6, 120\xE2\x80\x93" "160 \xE2\x86\x92 7; a TURN relay raises the floor to 6.\n\n"
                   "Delay-sync (rollback off): D = ceil(RTT_ms / 33.3) + 3, min 3, max 20."));

    // Prediction has no use in delay-sync, so the whole group is locked while rollback is off,
    // whatever its own box says.
    ImGui::BeginDisabled(!m->netplay_rollback);
    ImGui::TextUnformatted(tr("Manual Input Prediction"));
    ImGui::SameLine();
    ImGui::TextColored(t.text_dim, "%s", tr("(frames)"));
    ImGui::Checkbox("##manual_input_prediction", &s.prediction_manual);
    compat::item_tooltip(tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
                            "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.prediction_manual);
    ImGui::SetNextItemWidth(140);
    int prediction = m->netplay_input_prediction;
    const bool prediction_changed = ImGui::InputInt("##lobby_input_prediction", &prediction);
    // The upper limit of 16 is the same cap that np_match_prediction applies to the automatic
    // value.
    if (prediction_changed || ImGui::IsItemDeactivatedAfterEdit()) {
        m->netplay_input_prediction = std::clamp(prediction, 2, 16);
        if (r->set_input_prediction) r->set_input_prediction(ud, m->netplay_input_prediction);
    }
    ImGui::EndDisabled();
    help_marker("?##input_prediction_help",
                tr("How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock)."
                   "\n\nMore frames hide more latency but make rollbacks longer when a guess was wrong."));
    ImGui::EndDisabled();

    if (launcher_model_multitap_analog_available(m)) {
        // The room's value takes precedence over the player's own setting.
        bool analog = r->multitap_analog ? r->multitap_analog(ud) != 0 : launcher_model_multitap_analog_enabled(m) != 0;
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
            // The model offers only a toggle, so it is called just when its state differs from the
            // box; otherwise it would flip the wrong way.
            if ((launcher_model_multitap_analog_enabled(m) != 0) != analog) launcher_model_toggle_multitap_analog(m);
            if (r->set_multitap_analog) r->set_multitap_analog(ud, analog ? 1 : 0);
        }
        compat::item_tooltip(tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                                "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host "
                                "setting at launch."));
    }
    ImGui::EndDisabled();
    ImGui::Spacing();
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
        s.room_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// One frame of the lobby page. Polling comes first, so the error, readiness and membership checks
// and the snapshot after it see fresh state. Then the seats and the chat are laid out, and the
// dialogs come last.
void draw_lobby_page(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    np_display_size_combo(m);
    if (r->poll) r->poll(ud);
    np_ingest_last_error(m, r);
    // Repeated every frame, so a card changed elsewhere in the launcher reaches the room. The last
    // argument is -1 here, where the P2 button passes 0 or 1 to change the offer.
    if (is_psx(m) && r->set_local_memcard) r->set_local_memcard(ud, np_local_memcard_flag(m), -1);
    // Completes a start that was not ready at once, and for guests it is the point where the
    // host's start takes effect.
    if (r->match_ready && r->match_ready(ud)) np_try_launch(m);
    if (!in_room(m, r)) {
        ImGui::TextColored(t.text_dim, "%s", tr("Leaving lobby\xE2\x80\xA6"));
        return;
    }

    LobbySnapshot snap;
    np_lobby_snapshot(m, r, &snap);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Side by side, a 1000 px page gives 600 px to the seats, a 20 px gap and 380 px to the chat.
    // Below 920 px the chat goes underneath, and the 340 px taken from the height leave room for
    // its 320.
    const bool wide = avail.x >= 920;
    const ImVec2 top = ImGui::GetCursorPos();
    const ImVec2 seats_size = wide ? ImVec2(avail.x - 400, avail.y) : ImVec2(avail.x, std::max(avail.y - 340, 120.0f));

    if (ImGui::BeginChild("lobby_seats", seats_size, false)) {
        ImGui::TextColored(t.accent_alt, "%s", tr("PLAYERS"));
        ImGui::SameLine(0, 0);
        ImGui::TextColored(t.text_dim, "  %d / %d seated", snap.seated_count, snap.seat_count);
        if (m->netplay_status[0]) wrapped(m->netplay_status, t.warn);

        // Three is the most there can be: two player tables for linked consoles and one for
        // spectators.
        LobbySeatView tables[3];
        int table_count = 0;
        const bool host = snap.is_host;
        // Linked rooms split the same arrays: seats 0 and 1 go to console A, the rest to console
        // B. Base 2 keeps B's slot numbers room-wide, which moves and kicks depend on.
        if (snap.linked) {
            tables[table_count++] = {snap.members, snap.member_used, std::min(2, snap.seat_count), 0, false, "P"};
            tables[table_count++] = {snap.members + 2, snap.member_used + 2, std::max(snap.seat_count - 2, 0), 2,
                                     false, "P"};
        } else {
            tables[table_count++] = {snap.members, snap.member_used, snap.seat_count, 0, false, "P"};
        }
        const int seat_tables = table_count;
        if (snap.spectator_count > 0)
            tables[table_count++] = {snap.spectators, snap.spectator_used, snap.spectator_count, snap.spectator_base,
                                     true, "S"};
        if (snap.linked) {
            ImGui::TextColored(t.accent, "%s", tr("DER-Eziz lobby"));
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted(tr(" \xE2\x80\x94 two linked consoles, 2 players each"));
            ImGui::TextUnformatted(tr("Console A \xE2\x80\x94 Players 1 & 2"));
            // Each table also receives the full list, so a row dragged from another table can be
            // found on the drop.
            draw_table(m, t, r, "lobby_players_a", tables[0], tables, table_count, host);
            ImGui::TextUnformatted(tr("Console B \xE2\x80\x94 Players 3 & 4"));
            draw_table(m, t, r, "lobby_players_b", tables[1], tables, table_count, host);
            const bool b_empty = snap.seat_count < 3 ||
                                 (!snap.member_used[2] && (snap.seat_count < 4 || !snap.member_used[3]));
            if (b_empty)
                wrapped(tr("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."),
                        t.text_dim);
        } else {
            if (snap.spectator_count > 0) ImGui::TextUnformatted(tr("Players"));
            draw_table(m, t, r, "lobby_players", tables[0], tables, table_count, host);
        }
        (void)seat_tables;
        // The same test as the P2 button's in_use state, so this line and the lit button agree.
        if (is_psx(m) && snap.seat_count > 1 && snap.member_used[1]) {
            const LobbyMemberInfo& p2 = snap.members[1];
            const bool allowed = !r->guest_memcards_allowed || r->guest_memcards_allowed(ud);
            if (p2.memcard_capable && p2.memcard_present && p2.memcard_offered && allowed) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                              p2.name);
                wrapped(line, t.text);
            }
        }
        if (snap.spectator_count > 0) {
            ImGui::TextUnformatted(tr("Spectators"));
            // The spectator table was added last, so it is the final entry in linked and ordinary
            // rooms alike.
            draw_table(m, t, r, "lobby_spectators", tables[table_count - 1], tables, table_count, host);
            for (int i = 0; i < snap.spectator_count; ++i) {
                if (!snap.spectator_used[i] || !snap.spectators[i].is_host) continue;
                wrapped(host ? tr("You are hosting from the spectator table: you keep save states and the host "
                                  "controls; your controller is not in the game.")
                             : tr("The host is spectating and still runs the match."),
                        t.text_dim);
                break;
            }
        }
        if (is_psx(m)) bios_line(snap);
        // 1 means the request is still waiting and -1 that it was refused, which stays visible
        // until OK is clicked. 2 is cleared at once without a message.
        const int swap = r->swap_request_status ? r->swap_request_status(ud) : 0;
        if (swap == 1) {
            ImGui::TextUnformatted(tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
        } else if (swap == -1) {
            ImGui::TextColored(t.warn, "%s", tr("That player kept their seat."));
            ImGui::SameLine();
            if (ImGui::SmallButton(tr("OK##swapres")) && r->clear_swap_status) r->clear_swap_status(ud);
        } else if (swap == 2 && r->clear_swap_status) {
            r->clear_swap_status(ud);
        }
        const double left = s.decline_until - ImGui::GetTime();
        // Rounded up, so 29.2 seconds reads as 30 and the line never shows 0.
        if (left > 0) ImGui::Text("Declining seat requests for another %d s.", static_cast<int>(std::ceil(left)));
        if (host && (r->move_member || r->kick_member))
            wrapped(snap.spectator_count > 0 ? tr("Drag a row to move a player; drag between the tables to move "
                                                  "somebody in or out of play.")
                                             : tr("Drag a row to move a player to another seat."),
                    t.text_dim);
    }
    // A child window needs EndChild even when BeginChild returned false, unlike the tables and
    // popups here.
    ImGui::EndChild();

    // After the first child the cursor is below it, so the side panel is placed back at the top,
    // to the right of the gap.
    if (wide)
        ImGui::SetCursorPos(ImVec2(top.x + seats_size.x + 20, top.y));
    const ImVec2 side_size = wide ? ImVec2(380, avail.y) : ImVec2(avail.x, 320);
    if (ImGui::BeginChild("lobby_side", side_size, false)) {
        // Chat needs all three callbacks; if one is missing the panel shows a notice instead.
        if (r->lobby_chat_count && r->lobby_chat_send && r->lobby_chat_line_at) {
            const ChatPanelIo io{ud, r->lobby_chat_count, r->lobby_chat_send, r->lobby_chat_line_at};
            draw_chat_panel(m, t, io, "lobby_chat", tr("CHAT"),
                            tr("Say hello \xE2\x80\x94 everyone in the room sees this."),
                            tr("Message the lobby\xE2\x80\xA6"), tr("Chat is not available in this room."), s.room_chat,
                            sizeof s.room_chat, &s.room_chat_serial, &s.room_chat_refocus);
        } else {
            ImGui::TextColored(t.accent_alt, "%s", tr("CHAT"));
            ImGui::TextColored(t.text_dim, "%s", tr("This build does not have lobby chat."));
        }
    }
    ImGui::EndChild();

    draw_room_dialog(m, t);
    swap_requests(r, snap.spectator_base);
}

// The footer of the lobby page: leave, room settings and, for the host, the start button. It takes
// its own snapshot, so PLAY is judged on the state at the time the footer is drawn.
void draw_lobby_footer_row(LauncherModel* m, const LauncherTheme& t, float x1, float, float y) {
    const QuarlLauncherCNetplayCallbacks* r = np_record(m);
    if (!r) return;
    NetplayScreens& s = np_state();
    void* ud = r->user_data;
    const float left = ImGui::GetWindowContentRegionMin().x;
    ImGui::SetCursorPos(ImVec2(left, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, 46));
    ImGui::PopStyleColor(4);
    if (leave) {
        // Local state is reset as well as the room left. A remembered seat count would otherwise
        // shape the next room's table, and an open dialog flag would bring the settings up there.
        // Returning at once keeps the rest of the footer from drawing a room that was just left.
        m->in_lobby_local = 0;
        s.room_open = false;
        s.lobby_seat_count = 0;
        if (r->leave_lobby) r->leave_lobby(ud);
        launcher_model_set_view(m, kViewNetplayList);
        m->lobby_list_requested = 0;
        return;
    }
    const bool host = r->is_host && r->is_host(ud);
    ImGui::SameLine();
    if (ImGui::Button(tr(host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
        // Makes the dialog read the room's current values again when it opens.
        s.room_settings_loaded = false;
        s.room_open = true;
    }
    compat::item_tooltip(host ? tr("Room address, match settings, and the mod plan")
                              : tr("Room address and the settings the host chose"));
    ImGui::SetCursorPos(ImVec2(x1, y));
    if (!host) {
        ImGui::SetCursorPosY(y + (46 - ImGui::GetTextLineHeight()) * 0.5f);
        ImGui::TextColored(t.text_dim, "%s", tr("Waiting for the host to start\xE2\x80\xA6"));
        return;
    }
    LobbySnapshot snap;
    np_lobby_snapshot(m, r, &snap);
    // The host may start with two seated players and nobody waiting for mods. Spectators do not
    // count towards the two.
    const bool ready = snap.seated_count >= 2 && snap.not_ready_count <= 0;
    if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210, 46), ready, true)) np_start_match(m);
    // Says why PLAY is disabled; too few players is named before missing mods.
    if (snap.seated_count < 2)
        compat::item_tooltip(tr("Waiting for another player to join"), compat::TooltipDelay::None);
    else if (snap.not_ready_count > 0)
        compat::item_tooltip(tr("Waiting for every player to install this lobby's mods"), compat::TooltipDelay::None);
}

}  // namespace qui
