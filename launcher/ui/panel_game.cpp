/*
 * Draws the game card afresh from the launcher model, top to bottom in one child window, and turns
 * button clicks into picker requests or model operations. The cover has to be sized before the
 * part under it is drawn, so that part's height is kept in a static from one draw to the next and
 * taken off the available room. Disc consoles and the others share this path but differ in the
 * block right under the cover.
 */
#include "launcher/ui/panel_game.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_media.h"
#include "launcher/ui/builtin_picker.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

const char* noun_of(const LauncherModel* m) { return launcher_text::empty(m->media_noun) ? "ROM" : m->media_noun; }

// Without a profile the answer is false, so the card takes the cartridge layout.
bool is_disc(const LauncherModel* m) { return m->system_profile && m->system_profile->media_kind == 1; }

bool shows_password(const LauncherModel* m) {
    return !launcher_text::empty(m->password_text_path) || !launcher_text::empty(m->password_save_path);
}

// Cover heights: the range a filled card gives the cover, and the height in
// a card that fits its content.
constexpr float kCoverMin = 160.0f, kCoverMax = 368.0f, kCoverFit = 248.0f;

// Height of the card's content under the cover in the last frame; negative
// before the first.
float s_below_cover = -1.0f;

// The pointers are borrowed from the system profile, not copied. The defaults stand for a console
// that names no patterns.
struct Patterns {
    const char* const* list = nullptr;
    int count = 0;
    const char* filter = nullptr;
};

Patterns patterns_of(const LauncherModel* m) {
    const LauncherSystemProfile* sp = m->system_profile;
    if (!sp || !sp->file_patterns || sp->file_pattern_count < 1) return {};
    return {sp->file_patterns, sp->file_pattern_count, sp->file_filter_text};
}

// Drawing through the draw list does not move the cursor, so both branches end in a Dummy that
// reserves the space; without it the rows below would lie over the picture.
void draw_cover(const LauncherTheme& t, float width, float height) {
    const LauncherTexture& box = g_pictures.boxart;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (usable(box)) {
        float h = height;
        float w = h * static_cast<float>(box.width) / static_cast<float>(box.height);
        // Full height is tried first, then the width limits it: a 700 by 500 picture in a 300 by
        // 368 area would be 515 wide, so it becomes 300 by 214.
        if (w > width) {
            w = width;
            h = width * static_cast<float>(box.height) / static_cast<float>(box.width);
        }
        const ImVec2 p(ImGui::GetCursorScreenPos().x + (width - w) * 0.5f, ImGui::GetCursorScreenPos().y);
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(box.name)), p,
                            ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(p, ImVec2(p.x + w, p.y + h), col(t.line), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(width, h));
        return;
    }
    const float cw = std::min(0.72f * height, width);
    const ImVec2 p(ImGui::GetCursorScreenPos().x + (width - cw) * 0.5f, ImGui::GetCursorScreenPos().y);
    const ImVec2 q(p.x + cw, p.y + height);
    dl->AddRectFilled(p, q, col(t.surface_hover), 6.0f);
    dl->AddRect(p, q, col(t.line), 6.0f, 0, 1.0f);
    // A cartridge seen from the front: grip ridges across its top, the label
    // below them, the corner notch of a handheld cartridge.
    const float f = 0.52f * cw, g = 1.04f * f;
    const float bx = (p.x + q.x - f) * 0.5f, by = (p.y + q.y - g) * 0.5f;
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + f, by + g), col(t.accent_deep), 0.06f * f);
    // The notch is backdrop colour painted over the body's corner, so it must come after the body
    // and keep the same colour as the backdrop.
    dl->AddTriangleFilled(ImVec2(bx + 0.8f * f, by), ImVec2(bx + f, by), ImVec2(bx + f, by + 0.2f * f),
                          col(t.surface_hover));
    // Ridge tops lie at 8, 15 and 22 percent of the body's height; the last ridge ends at 25,
    // clear of the label at 34.
    for (int i = 0; i < 3; ++i) {
        const float y = by + (0.08f + 0.07f * static_cast<float>(i)) * g;
        dl->AddRectFilled(ImVec2(bx + 0.14f * f, y), ImVec2(bx + 0.66f * f, y + 0.03f * g), col(t.accent),
                          0.015f * f);
    }
    dl->AddRectFilled(ImVec2(bx + 0.14f * f, by + 0.34f * g), ImVec2(bx + 0.86f * f, by + 0.86f * g),
                      col(t.surface), 0.04f * f);
    ImGui::Dummy(ImVec2(width, height));
}

void facts_table(const LauncherModel* m, const LauncherTheme& t, bool with_region) {
    // EndTable may only follow a BeginTable that returned true.
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    auto row = [&](const char* key, const char* value) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(t.text_dim, "%s", tr(key));
        ImGui::TableSetColumnIndex(1);
        ImGui::PushStyleColor(ImGuiCol_Text, t.text);
        ImGui::TextUnformatted(value);
        ImGui::PopStyleColor();
    };
    if (with_region && m->subtitle && *m->subtitle) row("Region", m->subtitle);
    row("File", m->rom_name);
    ImGui::EndTable();
}

}  // namespace

// The text is cut to 63 characters and the next call overwrites it, so a caller that keeps it must
// copy it. Verification is asked for only once a game is set.
const char* game_verification_text(const LauncherModel* m) {
    static char text[64];
    const char* noun = noun_of(m);
    if (!m->rom_set)
        std::snprintf(text, sizeof text, "No %s loaded", noun);
    else if (launcher_model_rom_verified(m))
        std::snprintf(text, sizeof text, "%s verified", noun);
    else
        std::snprintf(text, sizeof text, "%s not recognized", noun);
    return text;
}

void draw_game_panel(LauncherModel* m, const LauncherTheme& t, bool fill) {
    // BeginChild needs its EndChild whatever it returns, so the result is not tested; the same
    // flag picks the matching close at the end.
    if (fill)
        ImGui::BeginChild("game", ImVec2(0, 0), true);
    else
        compat::begin_auto_child("game", 0.0f, true);
    const float W = ImGui::GetContentRegionAvail().x;
    const bool disc = is_disc(m);
    const char* noun = noun_of(m);
    const bool msu1 = m->msu1_patch_offer != 0;

    // The cover gives way to everything under it, so the card never needs a
    // scroll bar: that part was measured last frame; before the first frame
    // a fixed estimate stands in.
    float below = disc ? 318.0f : 198.0f;
    // Optional parts add their share to the estimate: a disc console with two discs and a save
    // path starts at 318 + 62 + 96 = 476.
    if (launcher_model_disc_count(m) > 1) below += 62.0f;
    if (m->has_save_path) below += 96.0f;
    if (shows_password(m)) below += 96.0f;
    if (msu1) below += 198.0f;
    if (s_below_cover >= 0.0f) below = s_below_cover;
    // With 700 available and 400 below, the cover gets 300; with 198 below, the remaining 502 is
    // held to 368.
    const float cover = fill ? std::clamp(ImGui::GetContentRegionAvail().y - below, kCoverMin, kCoverMax) : kCoverFit;
    draw_cover(t, W, cover);
    // Start mark for the measurement at the end. It must sit after the cover, whose own height
    // would otherwise feed back into the next cover size.
    const float below_top = ImGui::GetCursorPosY();
    ImGui::Dummy(ImVec2(0, 10));

    if (disc) {
        draw_verdict_block(m, t, W);
        ImGui::Dummy(ImVec2(0, 10));
        facts_table(m, t, false);
    } else {
        const bool verified = m->rom_set && launcher_model_rom_verified(m);
        const char* line = game_verification_text(m);
        const float lh = ImGui::GetTextLineHeight();
        // Centres mark, gap and text as one row, taking the mark to be as wide as a text line is
        // high: with W 300, line height 14 and text 100 the row is 120 wide and is shifted by 90.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - (lh + 6.0f + ImGui::CalcTextSize(line).x)) * 0.5f);
        state_mark(verified, t);
        ImGui::SameLine(0.0f, 6.0f);
        ImGui::TextColored(verified ? t.ok : t.warn, "%s", line);
        ImGui::Dummy(ImVec2(0, 10));
        facts_table(m, t, true);
    }

    ImGui::Dummy(ImVec2(0, 12));
    const int32_t discs = launcher_model_disc_count(m);
    const int32_t selected = launcher_model_disc_selected(m);
    // Stays 0 unless there are at least two discs and one is selected; 0 keeps the number out of
    // the label and the title.
    const int32_t number = discs >= 2 && selected >= 0 ? launcher_model_disc_number(m, selected) : 0;
    const bool sbi = m->subchannel_attach != nullptr;
    char label[48];
    if (number >= 1)
        std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), tr(noun), number);
    else
        std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), tr(noun));
    // The bound counts the characters that may still be added, so the ending zero is subtracted:
    // after the 14 of "Browse For ROM", 33 of the 48 remain.
    if (sbi) std::strncat(label, " / SBI", sizeof label - std::strlen(label) - 1);
    const Patterns pats = patterns_of(m);
    if (ImGui::Button(label, ImVec2(W, 34))) {
        char title[96];
        if (number >= 1)
            std::snprintf(title, sizeof title, "Select %s %d", noun, number);
        else
            std::snprintf(title, sizeof title, "Select %s%s", noun, sbi ? " / SBI" : "");
        request_rom_picker(m, title, pats.list, pats.count, pats.filter, false);
    }

    // Without a desktop picker the button above already opens the built-in
    // browser; only a desktop picker that failed to run gets a second button
    // that goes straight to the built-in one.
    if (native_picker_failed()) {
        ImGui::TextColored(t.text_dim, "%s", "The desktop file picker could not run.");
        char builtin[64];
        std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", tr("Browse For"), tr(noun));
        if (ImGui::Button(builtin, ImVec2(W, 28))) {
            char title[96];
            std::snprintf(title, sizeof title, "Select %s", noun);
            PickRequest r = rom_pick_request(m, title, pats.list, pats.count, pats.filter, false);
            // The callback can run after this function has returned, so it captures the model
            // pointer by value, and the model must outlive the picker. A null path leaves the
            // chosen game as it is.
            r.on_result = [m](const char* path) {
                if (path) launcher_model_set_rom(m, path);
            };
            open_builtin_picker(m, std::move(r));
        }
    } else if (!native_picker_available()) {
        // The tooltip belongs to the last item drawn, so nothing may come between it and the
        // browse button.
        compat::item_tooltip("No desktop file picker (zenity/kdialog) found: the launcher's own browser opens.");
    }
    if (m->status_topic == kStatusGameFile) outcome_line(m->status_message, m->status_failed != 0, t);
    warn_line(m->error_text, t);

    if (msu1) {
        ImGui::Dummy(ImVec2(0, 10));
        // Both colours must be pushed before the child begins to affect its frame, and are popped
        // right after so that its contents do not inherit them.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, t.surface_hover);
        ImGui::PushStyleColor(ImGuiCol_Border, t.warn);
        compat::begin_auto_child("msu1_patch_block", W, true);
        ImGui::PopStyleColor(2);
        ImGui::TextColored(t.warn, "MSU-1 patch available");
        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        ImGui::TextWrapped("%s", launcher_text::empty(m->msu1_prompt)
                                     ? "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                       "original is never modified)?"
                                     : m->msu1_prompt);
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button(tr("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
        ImGui::Dummy(ImVec2(0, t.space_xs));
        if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
        compat::end_auto_child();
    }

    if (m->has_save_path || shows_password(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, t.line);
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, t);
    }
    // The last item's spacing below it counts, as the child's padding does.
    s_below_cover = ImGui::GetCursorPosY() - below_top;
    if (fill)
        ImGui::EndChild();
    else
        compat::end_auto_child();
}

// The panel table's draw signature has no room for a fill flag, so the choice comes in through
// shared screen state.
void panel_game_draw(LauncherModel* m, const LauncherTheme& t) { draw_game_panel(m, t, g_game_fill_h); }

}  // namespace qui
