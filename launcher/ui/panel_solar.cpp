/*
 * Draws the solar sensor controls afresh each frame from the model's settings and passes changes
 * back through the launcher_model setters instead of writing the settings here. The light source
 * decides what follows: a fixed source shows one level slider and ends there, a live one shows
 * postal code, country and full-sun strength. The two text rows share one helper. Their typed text
 * and editing flags are function statics, so they last between frames and are shared by every
 * caller.
 */
#include "launcher/ui/panel_solar.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_media.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

void row_label(const LauncherTheme& t, const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", tr(text));
    ImGui::SameLine(0.0f, t.space_md);
}

// Moves the cursor so that an item of `width` ends at the region's right edge: with 500 left and a
// width of 200 it shifts by 300.
void right_aligned(float width) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
}

// One editable text row: the stored text with "Edit", or a field with
// "Save" and "Cancel" while editing.
void edit_row(LauncherModel* m, const LauncherTheme& t, char* buf, std::size_t size, bool* editing, const char* field,
              float min_width, const char* save, const char* cancel, const char* edit, const char* stored,
              const char* empty_text, bool empty_dim, void (*store)(LauncherModel*, const char*)) {
    if (*editing) {
        // The field takes what the two 78-wide buttons and two gaps leave, but at least
        // `min_width`: 400 available with a gap of 8 gives 400 - 156 - 16 = 228.
        ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * t.space_sm));
        const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0.0f, t.space_sm);
        const bool saved = ImGui::Button(tr(save), ImVec2(78, 28));
        ImGui::SameLine(0.0f, t.space_sm);
        if (ImGui::Button(tr(cancel), ImVec2(78, 28))) *editing = false;
        if (enter || saved) {
            store(m, buf);
            *editing = false;
        }
        return;
    }
    if (stored[0])
        ImGui::TextColored(t.text, "%s", stored);
    else
        ImGui::TextColored(empty_dim ? t.text_dim : t.text, "%s", tr(empty_text));
    right_aligned(78);
    if (ImGui::Button(tr(edit), ImVec2(78, 28))) {
        // Refilling the buffer on each Edit drops whatever a cancelled edit left in it.
        launcher_text::copy(buf, size, stored);
        *editing = true;
    }
}

}  // namespace

void panel_solar_draw(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("solar", 0.0f, true);
    draw_solar_controls(m, t);
    compat::end_auto_child();
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& t) {
    static char s_zip_buf[16], s_cc_buf[8];
    static bool s_zip_editing = false, s_cc_editing = false;
    LauncherSettings& s = m->settings;
    eyebrow_tracked("SOLAR SENSOR");

    row_label(t, "Light source");
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 192.0f - t.space_sm);
    const bool live = s.solar_source == 0;
    if (ImGui::Button(live ? "Live \xE2\x9C\x93" : tr("Live"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    compat::item_tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, t.space_sm);
    if (ImGui::Button(!live ? "Fixed \xE2\x9C\x93" : tr("Fixed"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    compat::item_tooltip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));

    if (s.solar_source != 0) {
        row_label(t, "Level");
        right_aligned(200);
        ImGui::SetNextItemWidth(200);
        // The slider works on a copy, so a change reaches the model only through the setter.
        int step = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        return;
    }
    row_label(t, "Postal code");
    edit_row(m, t, s_zip_buf, sizeof s_zip_buf, &s_zip_editing, "##solarzip", 80.0f, "Save", "Cancel", "Edit",
             s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", true, launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0, 4));
    row_label(t, "Country");
    // ImGui does not display the ##cc suffix, but it gives these buttons different IDs from the
    // postal code's, which would otherwise clash in the same window.
    edit_row(m, t, s_cc_buf, sizeof s_cc_buf, &s_cc_editing, "##solarcc", 60.0f, "Save##cc", "Cancel##cc", "Edit##cc",
             s.solar_country, "us", true, launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    row_label(t, "Full sun");
    right_aligned(200);
    ImGui::SetNextItemWidth(200);
    // Zero or less counts as not chosen: 900 is then shown, but nothing is stored until the slider
    // moves.
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
    compat::item_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace qui
