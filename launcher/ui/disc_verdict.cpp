/*
 * Turns the model's disc state into a centred verdict line, a disc choice and a table of checks.
 * The verdict number selects both the text and colour (disc_verdict_line) and the picture
 * (verdict_icon), while check_row draws one table line for each single check. With no disc set,
 * the values left in the model are ignored: the line says so, the cells show a dash and the marks
 * are left out. Apart from a new disc choice, which goes back through the model, drawing only
 * reads the state.
 */
#include "launcher/ui/disc_verdict.h"

#include <algorithm>
#include <cstdio>

#include "launcher/caption_lookup.h"
#include "launcher/model_cartridge.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/screen_state.h"

namespace qui {
namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Fills a value cell that has nothing to show.
constexpr const char* kDash = "\xE2\x80\x94";

const LauncherTexture& verdict_icon(const LauncherModel* m) {
    // Tested before the verdict, so that a number kept from an earlier disc picks no picture once
    // the disc is gone.
    if (!m->rom_set) return g_pictures.verdict_none;
    switch (m->disc_verdict) {
        case 1: return g_pictures.verdict_ok;
        case 2: return g_pictures.verdict_warn;
        case 3: return g_pictures.verdict_bad;
        default: return g_pictures.verdict_none;
    }
}

// One checklist row: label, value and (with a disc) a mark; `mark` 1 check,
// 0 cross, -1 none.
void check_row(const LauncherTheme& t, const char* label, const char* value, int mark, bool disc) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(t.text_dim, "%s", label);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
    ImGui::TableSetColumnIndex(2);
    if (disc && mark >= 0) state_mark(mark == 1, t);
}

}  // namespace

// The verdict numbers must stay in step with verdict_icon, or text and picture disagree. A number
// outside 1 to 3 counts as not recognized and is shown as a warning, not as a failure.
DiscVerdictLine disc_verdict_line(const LauncherModel* m, const LauncherTheme& t) {
    if (!m->rom_set) return {tr("No disc selected"), t.text_dim};
    switch (m->disc_verdict) {
        case 1: return {tr("Disc verified"), t.ok};
        case 2: return {tr("Disc verified (warnings)"), t.warn};
        case 3: return {tr("Disc verification failed"), kVerdictFailedRed};
        default: return {tr("Disc not recognized"), t.warn};
    }
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float width) {
    if (!m) return;
    const bool disc = m->rom_set != 0;
    const DiscVerdictLine line = disc_verdict_line(m, t);
    const LauncherTexture& icon = verdict_icon(m);
    const float h = ImGui::GetTextLineHeight() * 1.35f;
    // Keeps the picture's proportions at 1.35 times the text height: with 20 pixel text the height
    // is 27, and a 64 by 32 picture becomes 54 wide. The height test prevents a division by zero;
    // without a picture a square is assumed.
    const float w = icon.name != 0 && icon.height >= 1 ? h * icon.width / icon.height : h;
    const float text_w = ImGui::CalcTextSize(line.text).x;
    // Centres icon, 6 pixel gap and text as one unit: in a width of 300, a 27 wide icon and 147 of
    // text start 60 in. A line too wide for the block stays at the left edge.
    const float shift = (width - (w + 6 + text_w)) * 0.5f;
    if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    if (icon.name != 0) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(icon.name)), ImVec2(w, h));
    } else if (disc) {
        state_mark(m->disc_verdict == 1, t);
    } else {
        ImGui::Dummy(ImVec2(w, h));
    }
    ImGui::SameLine(0, 6);
    ImGui::TextColored(line.colour, "%s", line.text);
    ImGui::Dummy(ImVec2(0, 8));

    const int discs = launcher_model_disc_count(m);
    if (discs >= 2) {
        ImGui::TextColored(t.text_dim, "%s", tr("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int selected = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(width);
        if (ImGui::BeginCombo("##disc_selection", selected >= 0 ? launcher_model_disc_label(m, selected) : "")) {
            for (int i = 0; i < discs; ++i) {
                // The index as ID keeps discs with equal labels apart.
                ImGui::PushID(i);
                if (ImGui::Selectable(launcher_model_disc_label(m, i), i == selected)) launcher_model_select_disc(m, i);
                if (i == selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    // The label column is measured on the translated text and is at least 96 wide: a 90 wide label
    // gives 108, a 70 wide one 96.
    const float key_w = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18);
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        check_row(t, tr("Serial"), disc && m->disc_serial[0] ? m->disc_serial : kDash, m->disc_serial[0] ? 1 : 0, disc);
        check_row(t, tr("Region"), disc && m->disc_region[0] ? m->disc_region : kDash, m->disc_region[0] ? 1 : 0, disc);
        check_row(t, tr("ISO header"), !disc ? kDash : m->disc_identified ? "OK" : "Mismatch", m->disc_identified ? 1 : 0,
                  disc);
        // State 2 is OK with a check, 1 is Missing with a cross, and 0 is N/A without a mark,
        // since no file is expected to be found.
        const int sbi = m->disc_sbi_state;
        check_row(t, tr("SBI File"), !disc ? kDash : sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A",
                  sbi == 2 ? 1 : sbi == 0 ? -1 : 0, disc);
        // The mark depends on the netplay id, not on the count: three tracks without an id show
        // "3" with a cross. With a message but no counted track the row still appears, with a
        // dash.
        if (m->netplay_enabled && disc && (m->disc_track_count >= 1 || m->disc_message[0])) {
            char tracks[16];
            std::snprintf(tracks, sizeof tracks, "%d", m->disc_track_count);
            check_row(t, tr("Tracks"), m->disc_track_count >= 1 ? tracks : kDash, m->disc_netplay_id ? 1 : 0, disc);
        }
        ImGui::EndTable();
    }
    if (m->netplay_enabled && disc && m->disc_message[0] && !m->disc_netplay_id) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap position is measured from the window's left edge, so the cursor's own offset is
        // added to keep the message within the block.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(t.warn, "%s", m->disc_message);
        ImGui::PopTextWrapPos();
    }
}

}  // namespace qui
