/*
 * Runs the desktop's open, save and folder dialogs and hands the chosen path back in the caller's
 * buffer. Each try form first empties the buffer, then shows its dialog, then copies the answer if
 * it fits; the open form also tests the copied path against the patterns. The bool forms only
 * reduce the three-way result to chosen or not. A usable buffer therefore holds a path exactly
 * when the result is 1, and is empty otherwise.
 */
#include "launcher/file_pickers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common/env_switch.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace corvane::launcher {

namespace {

constexpr const char* kRefusedType =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

// Joins the non-empty patterns into one filter entry, so "*.cue", null, "*.bin" becomes
// "*.cue;*.bin". With none left the list is empty, and without a description the joined patterns
// serve as one.
std::vector<platform::FileFilter> filters_of(const char* const* patterns, int count,
                                             const char* description) {
    if (!patterns || count <= 0) return {};
    platform::FileFilter filter;
    for (int i = 0; i < count; ++i) {
        if (!patterns[i] || !*patterns[i]) continue;
        if (!filter.patterns.empty()) filter.patterns += ';';
        filter.patterns += patterns[i];
    }
    if (filter.patterns.empty()) return {};
    filter.description = description && *description ? description : filter.patterns;
    return {filter};
}

// Copies a chosen path; false (buffer left empty) when it does not fit, as a
// path cut short would name some other file.
bool deliver(const platform::FilePick& pick, char* buffer, std::size_t size) {
    if (pick.outcome != platform::FilePick::Outcome::Chosen || pick.path.empty()) return false;
    // size counts the terminator, so a 256-byte buffer takes at most 255 characters. The callers
    // have already ruled out size 0, which keeps size - 1 in the message from wrapping.
    if (pick.path.size() >= size) {
        std::fprintf(stderr, "[launcher] chosen path is too long (%zu characters, at most %zu): %s\n",
                     pick.path.size(), size - 1, pick.path.c_str());
        return false;
    }
    std::memcpy(buffer, pick.path.c_str(), pick.path.size() + 1);
    return true;
}

// Has to run before the dialog, so that a cancelled or refused pick leaves an empty text behind.
bool usable(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    return true;
}

}  // namespace

bool launcher_file_matches_filter(const char* path, const char* const* patterns, int count) {
    if (!patterns || count <= 0) return true;
    if (!path || !*path) return false;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Only dots after the last separator may count: in "disc.v1/track" the base name is "track",
    // which has no extension.
    const char* base = slash > backslash ? slash : backslash;
    base = base ? base + 1 : path;
    const char* extension = std::strrchr(base, '.');
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return true;
        // Compares from the pattern's dot, so "*.cue" accepts "Game.CUE". The extension starts at
        // the last dot, so "*.tar.gz" can never match: the file offers only ".gz".
        if (p[0] == '*' && p[1] == '.' && p[2] != '\0' && extension &&
            strcasecmp(p + 1, extension) == 0)
            return true;
    }
    return false;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                           const char* description, char* buffer, std::size_t size) {
    if (!usable(buffer, size)) return -1;
    const std::string heading = title ? title : "Select file";
    const platform::FilePick pick =
        platform::open_file_dialog(heading, filters_of(patterns, count, description));
    if (!deliver(pick, buffer, size)) return 0;
    // The path is already in the buffer at this point, so a refusal must empty it again before
    // returning 0.
    if (!launcher_file_matches_filter(buffer, patterns, count)) {
        platform::show_message_box(platform::MessageIcon::Warning,
                                   title && *title ? title : "Select file", kRefusedType);
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

bool launcher_pick_file(const char* title, const char* const* patterns, int count,
                        const char* description, char* buffer, std::size_t size) {
    return launcher_try_pick_file(title, patterns, count, description, buffer, size) == 1;
}

// The name is returned without a test against the patterns; a caller that needs a certain
// extension has to check it.
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buffer, std::size_t size) {
    if (!usable(buffer, size)) return -1;
    const platform::FilePick pick = platform::save_file_dialog(
        title ? title : "Save file", filters_of(patterns, count, description));
    return deliver(pick, buffer, size) ? 1 : 0;
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                             const char* description, char* buffer, std::size_t size) {
    return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1;
}

int launcher_try_pick_folder(const char* title, char* buffer, std::size_t size) {
    if (!usable(buffer, size)) return -1;
    const platform::FilePick pick = platform::folder_dialog(title ? title : "Select folder");
    return deliver(pick, buffer, size) ? 1 : 0;
}

bool launcher_pick_folder(const char* title, char* buffer, std::size_t size) {
    return launcher_try_pick_folder(title, buffer, size) == 1;
}

bool launcher_pick_rom(char* buffer, std::size_t size) {
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, buffer, size);
}

bool launcher_native_file_picker_available() { return platform::file_dialog_available(); }

// Returns true even when the pick was cancelled or no dialog could open, as true only says that
// the test ran. The fallback line follows from native availability alone, not from the result of
// the pick.
bool launcher_file_picker_selftest() {
    if (!env::on_when_nonempty_not_zero_or_false("QUARL_UI_PICKER_SELFTEST")) return false;
    const bool native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native ? 1 : 0);
    std::vector<char> path(4096);
    const bool picked = launcher_pick_rom(path.data(), path.size());
    std::printf("[picker-selftest] result=%d path=[%s]\n", picked ? 1 : 0, path.data());
    std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
    std::fflush(stdout);
    return true;
}

}  // namespace corvane::launcher
