/*
 * Draws the Mods view: the ROM patch block, the packages that failed to load, then either the
 * features page or the installed packages with the details of the selected one. Packages are read
 * from the host again on every draw, so a change made through a callback shows without any copy to
 * update here. What the view itself remembers, such as the search text, the selected index and the
 * status line, lives in the model. On the package page the list comes first and corrects the
 * selection before the details read it.
 */
#include "launcher/ui/mod_view.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/mod_filters.h"
#include "launcher/model_rom_patch.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/fixed_format.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/mod_features.h"
#include "launcher/ui/mod_option_rows.h"
#include "launcher/ui/mod_service.h"
#include "launcher/ui/pick_request.h"

namespace qui {
namespace {

// For the launcher's own captions; texts supplied by the host are drawn as they come.
const char* tr(const char* text) { return launcher_i18n_text(text); }

// Expects a callback record; draw_mods_view has already returned if there is none.
void draw_load_failures(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    if (!r->load_failure_count || !r->load_failure_at) return;
    const int count = r->load_failure_count(r->user_data);
    if (count <= 0) return;
    char title[128];
    // The translated text is used as the format, so each translation must keep exactly one %d.
    std::snprintf(title, sizeof title,
                  count == 1 ? tr("%d mod package could not be loaded") : tr("%d mod packages could not be loaded"),
                  count);
    // The title is also the header's ImGui id, so a changed count makes a new header that starts
    // open again.
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextColored(t.text_dim, "%s",
                           tr("These are not installed. Fix the manifest and restart, or run: dravix validate <path>"));
        for (int i = 0; i < count; ++i) {
            QuarlLauncherCModDiagnostic d;
            if (!mod_fill_load_failure(r, i, &d)) continue;
            ImGui::PushID(i);
            // Host texts go through "%s" because a percent sign in them would otherwise be read as
            // a format.
            ImGui::TextColored(t.warn, "%s", d.message_text);
            if (d.resource[0]) ImGui::TextWrapped("%s", d.resource);
            ImGui::PopID();
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

void draw_package_details(LauncherModel* m, const LauncherTheme& t, bool feature_mode) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    void* ud = r->user_data;
    QuarlLauncherCModPackage p;
    // The index may point past the end or at a package that is not to be listed, so both are
    // tested before anything is drawn.
    if (!mod_fill_package(r, m->mod_package_selected, &p) || !launcher_mod_package_listed(r, p.id)) {
        ImGui::TextColored(t.text_dim, "%s", tr("Install or select a package to configure it."));
        return;
    }
    ImGui::TextColored(t.accent_alt, "%s", p.display_name);
    ImGui::SameLine();
    ImGui::TextColored(t.text_dim, "%s", p.version);
    if (p.author[0]) draw_linkified_mod_author(p.author, p.author_links, p.author_link_count, t);
    if (p.summary[0]) ImGui::TextWrapped("%s", p.summary);
    if (p.project_url[0]) {
        ImGui::TextColored(t.text_dim, "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        compat::text_link(p.project_label[0] ? p.project_label : tr("Project page"), p.project_url, t.accent_alt);
    }
    if (p.license[0]) ImGui::TextColored(t.text_dim, "License: %s", p.license);
    ImGui::Spacing();
    // Tells whether a control already stands on this line. Switch, version list and remove button
    // are each optional, and SameLine may only follow one that was drawn.
    bool line_started = false;
    if (!feature_mode) {
        // A copy for the checkbox only. If the host refuses the change, the next draw reads the
        // old state and the tick goes back.
        bool on = p.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &on)) {
            if (!r->set_package_enabled || !r->set_package_enabled(ud, p.id, on ? 1 : 0)) mod_report_error(m);
        }
        line_started = true;
    }
    // With a single installed version there is nothing to choose, so the list is left out.
    if (r->package_version_count && r->package_version_at && r->select_package_version &&
        r->package_version_count(ud, p.id) > 1) {
        if (line_started) ImGui::SameLine();
        line_started = true;
        ImGui::SetNextItemWidth(170);
        if (ImGui::BeginCombo("##mod_version", p.version)) {
            const int versions = r->package_version_count(ud, p.id);
            for (int i = 0; i < versions; ++i) {
                QuarlLauncherCModVersion v;
                if (!mod_fill_version(r, p.id, i, &v)) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(v.version, v.current != 0) && !r->select_package_version(ud, p.id, v.version))
                    mod_report_error(m);
                if (v.current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        compat::item_tooltip(tr("Select an installed version (rollback)"));
    }
    if (p.removable) {
        if (line_started) ImGui::SameLine();
        if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
        // The name must equal the one given to OpenPopup and be used at the same id level, or the
        // popup never opens; it runs on every draw, not just after the click.
        if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::PushTextWrapPos(420);
            ImGui::Text("Remove %s %s from this installation?", p.display_name, p.version);
            ImGui::PopTextWrapPos();
            if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            if (ImGui::Button(tr("Remove"), ImVec2(110, 0))) {
                if (r->remove_package && r->remove_package(ud, p.id, p.version)) {
                    // The packages behind the removed one move up a place. Stepping back keeps the
                    // index in range: removing index 2 of three selects 1. If that one is not
                    // listed, draw_mod_packages picks another.
                    if (m->mod_package_selected > 0) --m->mod_package_selected;
                } else {
                    mod_report_error(m);
                }
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
    // With feature mode the options are set on the features page, so the rest is for hosts without
    // it.
    if (feature_mode) return;

    std::string heading;
    char edit[kModEditSize];
    // The null feature id makes the choice rows ask the package's choice callback.
    const ModChoiceSource choices{r, p.id, nullptr};
    for (int i = 0; i < p.option_count; ++i) {
        QuarlLauncherCModOption o;
        if (!mod_fill_package_option(r, p.id, i, &o)) continue;
        if (m->mod_search[0]) {
            // Lets mod_text_matches test an option: a copy of the package gets the option's label
            // as its name and the option's description and group as its summary. Id and author
            // remain, so a query that matches the package's id or author shows all its options.
            QuarlLauncherCModPackage probe = p;
            launcher_text::copy(probe.display_name, o.label);
            format_cut(probe.summary, "%s %s", o.description, o.group);
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        // A heading is drawn whenever the group differs from that of the option shown before, so
        // options of one group should come next to each other: the order A, B, A gives A two
        // headings.
        if (heading != o.group) {
            ImGui::Spacing();
            ImGui::TextColored(t.accent, "%s", o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
            heading = o.group;
        }
        // Passes false, so a package option's locked flag is not looked at here.
        if (draw_mod_option_row(o, edit, choices, false)) {
            if (!r->set_package_option || !r->set_package_option(ud, p.id, o.id, edit)) mod_report_error(m);
        }
    }
}

}  // namespace

// The caption and the file pattern both come from the record's extension; with the default they
// are "Install .dravix" and "*.dravix".
void draw_mod_install_button(LauncherModel* m) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    char caption[96];
    std::snprintf(caption, sizeof caption, "%s %s", tr("Install"), mod_package_extension(r));
    if (!ImGui::Button(caption)) return;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "*%s", mod_package_extension(r));
    // The callback holds the two pointers by value and needs none of this function's locals, but
    // the model and the record must still exist when it runs. A null path changes nothing.
    ui_pick_file(m, tr("Install Mod Package"), {pattern}, mod_package_filter(r), [m, r](const char* path) {
        if (!path) return;
        if (r->install_package && r->install_package(r->user_data, path))
            mod_set_status(m, tr("Package installed. Changes apply when you press PLAY."));
        else
            mod_report_error(m);
    });
}

void draw_rom_patch_block(LauncherModel* m, const LauncherTheme& t) {
    if (ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true)) {
        eyebrow_tracked(tr("ROM PATCH"));
        bool on = m->settings.rom_patch_enabled != 0;
        // The local is only for drawing; the toggle acts on the model, and the box reads the
        // setting again on the next draw.
        if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
        // Places the two buttons at the right edge by taking off their widths, 95 and 70, and the
        // gap of 8: in a block 500 wide Browse starts at 327.
        ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
        if (ImGui::Button(tr("Browse..."), ImVec2(95, 28))) {
            ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
                if (path) launcher_model_set_rom_patch(m, path);
            });
        }
        ImGui::SameLine(0, 8);
        ImGui::BeginDisabled(!m->settings.rom_patch_path[0]);
        if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
        ImGui::EndDisabled();
        char shown[384];
        // The path is fitted to the width that is left; the tooltip gives it in full.
        elide_left(m->settings.rom_patch_path[0] ? m->settings.rom_patch_path : tr("No patch selected"),
                   ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::TextColored(t.text_dim, "%s", shown);
        if (m->settings.rom_patch_path[0]) compat::item_tooltip(m->settings.rom_patch_path);
        if (!launcher_text::empty(m->rom_patch_note)) ImGui::TextWrapped("%s", m->rom_patch_note);
        if (m->rom_patch_status[0]) ImGui::TextColored(t.accent, "%s", m->rom_patch_status);
    }
    // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
    // outside the if.
    ImGui::EndChild();
}

void draw_mods_view(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    // Patching does not need a mod manager, so this comes before the test for the callback record.
    if (m->rom_patch_offered) draw_rom_patch_block(m, t);
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    if (!r) return;
    if (m->rom_patch_offered) ImGui::Dummy(ImVec2(0, 8));
    draw_load_failures(m, t);
    if (mod_feature_mode(r)) {
        if (ImGui::RadioButton(tr("Features"), m->mod_show_packages == 0)) m->mod_show_packages = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), m->mod_show_packages == 1)) m->mod_show_packages = 1;
        ImGui::Spacing();
        if (m->mod_show_packages == 0)
            draw_mod_features(m, t);
        else
            draw_mod_packages(m, t);
    } else {
        // Without feature mode there are no radio buttons, so the stored page is set to the one
        // really drawn.
        m->mod_show_packages = 1;
        draw_mod_packages(m, t);
    }
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCModCallbacks* r = m ? m->mod_callbacks : nullptr;
    if (!r || !r->package_count || !r->package_at) return;
    const bool feature_mode = mod_feature_mode(r);
    draw_mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // One search text filters both the package list and the options in the details.
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::SameLine();
        // Shows successes as well as errors, since both are written to the same text.
        ImGui::TextColored(t.warn, "%s", m->mod_status);
    }
    ImGui::Spacing();

    if (ImGui::BeginChild("##mod_list", ImVec2(300, 0), true)) {
        const int count = r->package_count(r->user_data);
        int shown = 0, first_listed = -1;
        bool selection_listed = false;
        for (int i = 0; i < count; ++i) {
            QuarlLauncherCModPackage p;
            if (!mod_fill_package(r, i, &p) || !launcher_mod_package_listed(r, p.id)) continue;
            // Noted before the search test, so the fallback and the selection check cover all
            // listed packages, not just the matching ones. Typing a search that hides the selected
            // package therefore does not change the selection.
            if (first_listed < 0) first_listed = i;
            selection_listed = selection_listed || i == m->mod_package_selected;
            if (!mod_text_matches(m->mod_search, p)) continue;
            ++shown;
            ImGui::PushID(i);
            char caption[196];
            if (feature_mode)
                std::snprintf(caption, sizeof caption, "%s\n%s", p.display_name, p.version);
            else
                std::snprintf(caption, sizeof caption, "%s\n%s  %s", p.display_name, p.version,
                              p.enabled ? "[enabled]" : "[disabled]");
            // Both caption lines belong to one selectable 52 high. The index pushed as id keeps
            // two packages with the same caption apart.
            if (ImGui::Selectable(caption, i == m->mod_package_selected, 0, ImVec2(0, 52))) m->mod_package_selected = i;
            if (p.has_notice) ImGui::TextColored(t.warn, "%s", p.notice);
            ImGui::PopID();
        }
        if (shown == 0) ImGui::TextColored(t.text_dim, "%s", tr("No matching packages."));
        // Replaces a selection that is gone or not listed with the first listed package, before
        // the details are drawn. If nothing is listed, the index stays and the details show their
        // hint instead.
        if (!selection_listed && first_listed >= 0) m->mod_package_selected = first_listed;
    }
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true)) draw_package_details(m, t, feature_mode);
    ImGui::EndChild();
}

}  // namespace qui
