// The display card's shader row: the shader files found under the
// program's "assets/shaders" folder listed by readable names, a file
// browser for any other file, a button that opens the shader folder and one
// that clears the choice.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

struct ShaderPresetEntry {
    std::string label;
    std::string path;
};

// The latest scan, sorted by label.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rescans the shader folder (the program's "assets/shaders").
void refresh_shader_presets();
// The same over another folder.
void refresh_shader_presets_in(const std::filesystem::path& root);
// The readable name of a preset's path relative to the shader folder.
std::string shader_preset_label(const std::filesystem::path& relative);
// Whether the stored path names the preset's file (directly, or resolved
// against the executable's folder).
bool shader_path_matches(const std::string& preset_path, const char* stored);
// The text stored for a chosen preset: relative to the working folder, or
// "assets/shaders/..." for the console that keeps shader paths that way.
std::string shader_preset_stored_path(const LauncherModel* model, const std::string& preset_path);

void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float value);

}  // namespace qui
