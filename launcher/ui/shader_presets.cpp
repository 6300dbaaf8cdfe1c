/*
 * Fills one shared list with the shader files of a folder tree and draws the settings row that
 * chooses among them. Drawing rescans the disk, looks for the entry that the model's stored path
 * names, and shows its label or a fallback text. A click turns the entry's full path into the
 * stored form and hands it to the model, which the next draw reads back. Each rescan empties the
 * list first, so references and indexes into it do not outlive a refresh.
 */
#include "launcher/ui/shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

#include "launcher/caption_lookup.h"
#include "launcher/model_display.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"

namespace fs = std::filesystem;

namespace qui {

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// Resolved on the first call and kept for the rest of the run, so the scan, the stored form and
// the folder button agree on one root.
const fs::path& shader_root() {
    static const fs::path root = fs::path(asset("assets/shaders"));
    return root;
}

std::string ascii_lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Tests every component, so a file inside "_include" is hidden as well as one named ".draft.glsl".
// The path must be relative, or a folder above the root could hide everything. A path that leaves
// the root starts with "..", and its dot hides it too.
bool hidden_component(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

}  // namespace

// Example: "crt/lcd-grid_v2.glslp" loses its extension, its separators become spaces, and the
// result is "Crt Lcd Grid V2". Only the letters a to z are raised; other bytes stay as they are.
std::string shader_preset_label(const fs::path& relative) {
    fs::path stem = relative;
    stem.replace_extension();
    std::string label = stem.generic_string();
    for (char& c : label)
        if (c == '-' || c == '_' || c == '/') c = ' ';
    bool start = true;
    for (char& c : label) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space && start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        start = space;
    }
    return label;
}

void refresh_shader_presets_in(const fs::path& root) {
    g_shader_presets.clear();
    std::error_code ec;
    // With no such folder the list stays empty, which the row shows as having no presets.
    if (!fs::exists(fs::status(root, ec)) || ec) return;
    fs::recursive_directory_iterator it(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        fs::file_status st = e.symlink_status(sec);
        // A symbolic link, or an entry whose own type is unclear, is judged by what it resolves
        // to, so a link to a regular file passes the test below.
        if (sec || st.type() == fs::file_type::none || st.type() == fs::file_type::unknown || fs::is_symlink(st)) {
            st = e.status(sec);
            if (sec) continue;
        }
        if (!fs::is_regular_file(st)) continue;
        const std::string ext = ascii_lower(e.path().extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        std::error_code rec;
        // fs::relative resolves symbolic links first, so a link to a file outside the root yields
        // a path with ".." and is dropped on the next line.
        const fs::path relative = fs::relative(e.path(), root, rec);
        if (rec || relative.empty() || hidden_component(relative)) continue;
        g_shader_presets.push_back({shader_preset_label(relative), (root / relative).generic_string()});
    }
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}

void refresh_shader_presets() { refresh_shader_presets_in(shader_root()); }

// Compares file identity rather than text, so "./a.glsl" and "a.glsl" match when they reach the
// same file. A file that does not exist matches nothing.
bool shader_path_matches(const std::string& preset_path, const char* stored) {
    if (!stored || !*stored) return false;
    std::error_code ec;
    if (fs::equivalent(fs::path(stored), fs::path(preset_path), ec) && !ec) return true;
    std::error_code ec2;
    return fs::equivalent(fs::path(asset(stored)), fs::path(preset_path), ec2) && !ec2;
}

std::string shader_preset_stored_path(const LauncherModel* m, const std::string& preset_path) {
    const bool snes = m->console_name && std::strcmp(m->console_name, "SUPER NINTENDO") == 0;
    std::error_code ec;
    const fs::path base = snes ? shader_root() : fs::current_path(ec);
    // When no relative form can be made, the preset's path is stored unchanged.
    if (ec) return preset_path;
    const fs::path relative = fs::relative(fs::path(preset_path), base, ec);
    if (ec || relative.empty()) return preset_path;
    return (snes ? fs::path("assets/shaders") / relative : relative).generic_string();
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& t, float) {
    if (!m || !m->shader_offered) return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", launcher_i18n_text("Shader"));
    ImGui::SameLine(0.0f, t.space_md);
    const float W = ImGui::GetContentRegionAvail().x;
    refresh_shader_presets();
    const char* stored = m->settings.shader_path;
    std::string preview = stored[0] ? "Custom" : "None";
    for (const ShaderPresetEntry& p : g_shader_presets)
        if (shader_path_matches(p.path, stored)) {
            preview = p.label;
            break;
        }
    // The combo takes what the three buttons and their gaps leave: with W at 500 and a gap of 8,
    // 500 - 214 - 24 = 262, and never under 120.
    ImGui::SetNextItemWidth(std::max(120.0f, W - 78.0f - 72.0f - 64.0f - 3.0f * t.space_sm));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable(launcher_i18n_text("None"), stored[0] == '\0')) launcher_model_clear_shader_path(m);
        for (std::size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry& p = g_shader_presets[i];
            // Labels can repeat, as with grid.glsl and grid.glslp, so the index keeps the ImGui
            // ids apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(p.label.c_str(), shader_path_matches(p.path, m->settings.shader_path)))
                launcher_model_set_shader_path(m, shader_preset_stored_path(m, p.path).c_str());
            compat::item_tooltip(p.path.c_str());
            ImGui::PopID();
        }
        if (m->settings.shader_path[0] && preview == "Custom") {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_i18n_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (m->settings.shader_path[0]) compat::item_tooltip(m->settings.shader_path);
    ImGui::SameLine(0.0f, t.space_sm);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)", [m](const char* path) {
            // A null path leaves the present choice alone. The model must still exist when this
            // callback runs.
            if (path) launcher_model_set_shader_path(m, path);
        });
    ImGui::SameLine(0.0f, t.space_sm);
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        fs::create_directories(shader_root(), ec);
        compat::open_in_shell(shader_root().string().c_str());
    }
    compat::item_tooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0.0f, t.space_sm);
    // Taken once, since Clear may empty the path between the two tests, and BeginDisabled and
    // EndDisabled must stay paired.
    const bool empty = m->settings.shader_path[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    if (empty) ImGui::EndDisabled();
}

}  // namespace qui
