/*
 * Draws the page where mod features are searched, switched and configured. draw_mod_features asks
 * the callback record for its features on each draw, then filters, sorts and groups them for the
 * list on the left and shows the selected one in the pane on the right. Both sides share
 * mod_feature_selected, which holds the record's own feature index and not a position in the list.
 * The list is drawn first, so a click changes the details in the same draw. Changes to a feature
 * go straight to the record's setters, and a refused one ends in mod_report_error.
 */
#include "launcher/ui/mod_features.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/mod_filters.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/mod_option_rows.h"
#include "launcher/ui/mod_service.h"
#include "launcher/ui/mod_view.h"
#include "launcher/ui/pick_request.h"

namespace qui {
namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Two spellings of the target kind mean a folder; any other value gets the file picker.
bool is_folder_slot(const QuarlLauncherCModFile& f) {
    return std::strcmp(f.target_kind, "directory") == 0 || std::strcmp(f.target_kind, "folder") == 0;
}

void draw_files(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCModFeature& f) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    // draw_details has already tested that the file callbacks exist, so this one is called without
    // a check. A count of zero or less leaves out the heading as well.
    const int count = r->file_count(r->user_data, f.package_id, f.id);
    if (count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(t.accent, "%s", tr("Files"));
    for (int i = 0; i < count; ++i) {
        QuarlLauncherCModFile file;
        if (!mod_fill_file(r, f.package_id, f.id, i, &file)) continue;
        // The buttons carry the same captions for slot after slot, so the file ID is what keeps
        // them apart for ImGui.
        ImGui::PushID(file.id);
        if (file.required)
            ImGui::TextUnformatted(file.label);
        else
            ImGui::Text("%s %s", file.label, tr("(optional)"));
        if (file.description[0]) ImGui::TextWrapped("%s", file.description);
        const bool has_path = file.current_path[0] != '\0';
        // An unverified file warns if it is required or if a path has been set. An optional slot
        // left empty is only dimmed, since nothing needs doing there.
        const ImVec4& status_colour = file.verified ? t.accent_alt : (file.required || has_path) ? t.warn : t.text_dim;
        ImGui::TextColored(status_colour, "%s", file.status[0] ? file.status : tr("Not selected"));
        if (has_path) {
            const std::string_view name = launcher_text::file_name(file.current_path);
            ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
            ImGui::TextUnformatted(name.data(), name.data() + name.size());
            ImGui::PopStyleColor();
            compat::item_tooltip(file.current_path);
        }
        const bool folder = is_folder_slot(file);
        const char* caption = folder ? (has_path ? tr("Change folder") : tr("Select folder"))
                                     : (has_path ? tr("Change file") : tr("Select file"));
        if (ImGui::Button(caption)) {
            // The browser may answer frames later, so the callback keeps its own copies.
            auto done = [m, r, package = std::string(f.package_id), feature = std::string(f.id),
                         slot = std::string(file.id), label = std::string(file.label)](const char* path) {
                // A null path leaves the slot as it was. The model and the record are captured as
                // plain pointers, so both must outlive an open picker.
                if (!path) return;
                // The success line appears only when the setter returns non-zero; a missing setter
                // is handled like a refusal.
                if (r->set_file && r->set_file(r->user_data, package.c_str(), feature.c_str(), slot.c_str(), path)) {
                    char line[256];
                    std::snprintf(line, sizeof line, "%s verified. Changes apply on PLAY.", label.c_str());
                    mod_set_status(m, line);
                } else {
                    mod_report_error(m);
                }
            };
            if (folder)
                ui_pick_folder(m, file.label, done);
            else
                ui_pick_file(m, file.label, mod_split_patterns(file.pattern_list),
                             file.filter_text[0] ? file.filter_text : nullptr, done);
        }
        // A required file can be replaced but not cleared. This call runs within the draw, so it
        // can use "f" and "file" directly, where the picker's callback needs copies.
        if (!file.required && has_path) {
            ImGui::SameLine();
            if (ImGui::Button(tr("Clear selection"))) {
                if (r->set_file && r->set_file(r->user_data, f.package_id, f.id, file.id, "")) {
                    char line[256];
                    std::snprintf(line, sizeof line, "%s selection cleared. Changes apply on PLAY.", file.label);
                    mod_set_status(m, line);
                } else {
                    mod_report_error(m);
                }
            }
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

void draw_validation(LauncherModel* m, const LauncherTheme& t, const QuarlLauncherCModFeature& f) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    const int count = r->validation_count(r->user_data, f.package_id, f.id);
    if (count <= 0) return;
    ImGui::Spacing();
    ImGui::TextColored(t.accent, "%s", tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        QuarlLauncherCModDiagnostic d;
        if (!mod_fill_validation(r, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        // Only severity 2 stands out in the warning colour; other values stay dim.
        ImGui::PushStyleColor(ImGuiCol_Text, d.severity == 2 ? t.warn : t.text_dim);
        ImGui::TextWrapped("%s", d.message_text);
        ImGui::PopStyleColor();
        if (d.resource[0]) ImGui::TextColored(t.text_dim, "Resource: %s", d.resource);
        // The package part is optional: package "pack" with feature "jump" reads "pack / jump",
        // and without a package just "jump".
        if (d.other_feature[0])
            ImGui::TextColored(t.text_dim, "Also involved: %s%s%s", d.other_package, d.other_package[0] ? " / " : "",
                               d.other_feature);
        ImGui::PopID();
    }
}

void draw_details(LauncherModel* m, const LauncherTheme& t, bool any_listed) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    QuarlLauncherCModFeature f;
    // The order of the tests matters: with nothing listed, the record isn't asked for the selected
    // index at all. The feature is fetched here by index because a click in the list may have
    // changed the selection a moment ago.
    if (!any_listed || !mod_fill_feature(r, m->mod_feature_selected, &f) || !launcher_mod_feature_listed(r, &f)) {
        ImGui::TextColored(t.text_dim, "%s", tr("Install or select a feature to configure it."));
        return;
    }
    ImGui::TextColored(t.accent_alt, "%s", f.display_name);
    // Tiers 1 and 2 get a caption here and a longer text further down, with tier 1 in the warning
    // colour. Other tiers show neither.
    if (f.tier == 1 || f.tier == 2) {
        ImGui::SameLine();
        ImGui::TextColored(f.tier == 1 ? t.warn : t.accent_alt, "%s", tr(mod_tier_caption(f.tier)));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(t.text_dim, "%s", f.group);
    }
    // The package ID stands in for a missing name, and the space before the version is printed
    // only when there is a version.
    ImGui::TextColored(t.text_dim, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
    if (f.project_url[0]) {
        ImGui::TextColored(t.text_dim, "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        compat::text_link(f.project_label[0] ? f.project_label : tr("Project page"), f.project_url, t.accent_alt);
    }
    if (f.tier == 1 || f.tier == 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, f.tier == 1 ? t.warn : t.accent_alt);
        ImGui::TextWrapped("%s", tr(mod_tier_text(f.tier)));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    if (f.camera_input) {
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextColored(t.accent, "%s", tr("3D camera controls"));
        if (f.enabled) {
            ImGui::TextWrapped("%s", tr("This mod adds live camera input. Review the current right-stick and keyboard "
                                        "bindings before playing."));
            if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
        } else {
            ImGui::TextWrapped("%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
        }
        ImGui::Spacing();
    }
    // A record may lack these callbacks, and then the section is left out. draw_files and
    // draw_validation call their count functions untested, so they depend on the checks made here.
    if (r->file_count && r->file_at && r->set_file) draw_files(m, t, f);
    if (f.notice[0]) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, f.has_notice ? t.warn : t.text_dim);
        ImGui::TextWrapped("%s", f.notice);
        ImGui::PopStyleColor();
    }
    if (r->validation_count && r->validation_at) draw_validation(m, t, f);
    if (f.option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string heading;
    char edit[kModEditSize];
    const ModChoiceSource choices{r, f.package_id, f.id};
    for (int i = 0; i < f.option_count; ++i) {
        QuarlLauncherCModOption o;
        if (!mod_fill_feature_option(r, f.package_id, f.id, i, &o)) continue;
        // A heading is printed when the group differs from that of the option drawn before, so
        // options of one group must arrive side by side: groups A, A, B give two headings, but A,
        // B, A give three.
        if (heading != o.group) {
            ImGui::Spacing();
            ImGui::TextColored(t.accent, "%s", o.group[0] ? o.group : tr("Configuration"));
            ImGui::Separator();
            heading = o.group;
        }
        // A row that returns true has left the new value in "edit", and only then is the setter
        // called. Nothing is stored here, so the next draw shows whatever value the record then
        // holds.
        if (draw_mod_option_row(o, edit, choices, true) &&
            !r->set_feature_option(r->user_data, f.package_id, f.id, o.id, edit))
            mod_report_error(m);
    }
}

void draw_feature_row(LauncherModel* m, const LauncherTheme& t, const ModFeatureListItem& item) {
    const QuarlLauncherCModCallbacks* r = m->mod_callbacks;
    const QuarlLauncherCModFeature& f = item.feature;
    // Both IDs are pushed so that features with the same ID in different packages stay separate
    // rows.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // The checkbox flips this copy, not the feature. The next draw reads the state from the record
    // again, so after a refusal the box shows what the record really holds.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on) && !r->set_feature_enabled(r->user_data, f.package_id, f.id, on ? 1 : 0))
        mod_report_error(m);
    char tip[200];
    std::snprintf(tip, sizeof tip, "%s %s", tr(on ? "Disable" : "Enable"), f.display_name);
    // The tooltip belongs to the item drawn last, so it has to come right after the checkbox and
    // before the marks.
    compat::item_tooltip(tip);
    if (f.has_notice) {
        ImGui::SameLine();
        ImGui::TextColored(t.warn, "!");
        if (f.notice[0]) compat::item_tooltip(f.notice);
    }
    if (f.tier == 1 || f.tier == 2) {
        ImGui::SameLine();
        ImGui::TextColored(f.tier == 1 ? t.warn : t.accent_alt, "%s", tr(f.tier == 1 ? "EXP" : "DEV"));
        std::snprintf(tip, sizeof tip, "%s\n%s", tr(mod_tier_caption(f.tier)), tr(mod_tier_text(f.tier)));
        compat::item_tooltip(tip, compat::TooltipDelay::Normal, 420.0f);
    }
    ImGui::SameLine();
    char caption[320];
    // The line break gives the entry two lines, the name above the package and version; the height
    // of 44 below makes room for both.
    std::snprintf(caption, sizeof caption, "%s\n%s%s%s", f.display_name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    if (ImGui::Selectable(caption, item.index == m->mod_feature_selected, 0, ImVec2(0, 44)))
        m->mod_feature_selected = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace

void draw_mod_features(LauncherModel* m, const LauncherTheme& t) {
    const QuarlLauncherCModCallbacks* r = m ? m->mod_callbacks : nullptr;
    if (!mod_feature_mode(r)) return;
    draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
    compat::item_tooltip(tr("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
    compat::item_tooltip(tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->mod_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, t.warn);
        ImGui::TextWrapped("%s", m->mod_status);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();

    const int count = r->feature_count(r->user_data);
    std::vector<ModFeatureListItem> list;
    // "listed" counts the features before the search is applied, while "list" holds only the
    // matches. The difference tells an unsuccessful search from a page without features.
    int listed = 0, first_listed = -1;
    bool selection_listed = false;
    if (count < 1) {
        m->mod_feature_selected = 0;
    } else {
        // Brings the index back into range after features have gone: a selection of 5 with three
        // features left becomes 2.
        if (m->mod_feature_selected >= count) m->mod_feature_selected = count - 1;
        list.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            ModFeatureListItem item;
            item.index = i;
            if (!mod_fill_feature(r, i, &item.feature) || !launcher_mod_feature_listed(r, &item.feature)) continue;
            ++listed;
            if (first_listed < 0) first_listed = i;
            // This comes before the search test on purpose: a selection that the search merely
            // hides keeps its details on screen.
            selection_listed = selection_listed || i == m->mod_feature_selected;
            if (mod_feature_text_matches(m->mod_search, item.feature)) list.push_back(item);
        }
        // The drawing loop below takes runs of equal group names, so the order must bring each
        // group together. A stable sort keeps the record's order among features that compare
        // equal.
        std::stable_sort(list.begin(), list.end(), mod_feature_less);
        // The selection moves only when it is not among the listed features: to the first match in
        // sorted order, or to the first listed feature if the search matches nothing.
        if (listed > 0 && !selection_listed) m->mod_feature_selected = list.empty() ? first_listed : list.front().index;
    }

    if (ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true)) {
        std::size_t k = 0;
        while (k < list.size()) {
            // Finds the end of the run that shares one group. With groups A, A, B the first pass
            // draws entries 0 and 1 and the second draws entry 2. A run holds at least its first
            // entry, so the loop always moves on.
            std::size_t end = k;
            while (end < list.size() && std::strcmp(list[end].feature.group, list[k].feature.group) == 0) ++end;
            const char* group = list[k].feature.group;
            ImGui::PushID(group[0] ? group : "##general");
            // While a search is active each group is forced open, so that no match stays hidden
            // under a header the user has closed.
            if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
            if (ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen))
                for (std::size_t i = k; i < end; ++i) draw_feature_row(m, t, list[i]);
            ImGui::PopID();
            k = end;
        }
        if (list.empty())
            ImGui::TextColored(t.text_dim, "%s", tr(listed > 0 ? "No matching features." : "No mod features installed."));
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stands outside the condition,
    // here and for the detail pane.
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true)) draw_details(m, t, listed > 0);
    ImGui::EndChild();
}

}  // namespace qui
