/*
 * Runs a file browser from one shared state object, which opening fills, drawing edits each frame
 * and finishing clears. Opening picks a start folder; drawing lists the current folder afresh,
 * applies clicks and typing, and hands the main button to a check that depends on the request
 * kind: 2 picks a folder, 1 names a file to save, other values pick an existing file. A valid
 * choice or a cancel goes through one finishing step that calls the requester back. Failed checks
 * leave a message and keep the browser open.
 */
#include "launcher/ui/builtin_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_cartridge.h"

namespace fs = std::filesystem;

namespace qui {

namespace {

// The single browser state; opening a second request replaces the first.
BuiltinPickerState g_picker;

struct PickerEntry {
    fs::path path;
    bool is_dir = false;
    std::string key;  // the file name, ASCII letters lower-cased
};

std::string lowered(std::string s) {
    for (char& c : s) c = launcher_text::fold(c);
    return s;
}

// The error_code overload does not throw on a file system error, so a missing or unreadable path
// just counts as no folder.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// Returns an empty string when the working directory cannot be read.
std::string current_folder() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// A new folder or name: the warning about an existing save target no
// longer applies to what is selected.
void set_folder(const std::string& folder) {
    launcher_text::copy(g_picker.folder, folder);
    g_picker.name[0] = '\0';
    g_picker.message[0] = '\0';
    g_picker.overwrite_armed = false;
}

void set_message(const char* text) { launcher_text::copy(g_picker.message, text); }

// The folder's entries, folders first; stops (with a message) past the cap.
std::vector<PickerEntry> list_folder(const fs::path& folder, int kind) {
    std::vector<PickerEntry> entries;
    std::error_code ec;
    // An iterator built with an error code reports failure instead of throwing in the middle of a
    // frame.
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // Denied access gives an empty list without a message. Otherwise a message already on
        // screen is kept, since this runs every frame and would overwrite it at once.
        if (ec != std::errc::permission_denied && !g_picker.message[0]) set_message("Unable to open this folder.");
        return entries;
    }
    // increment(ec) replaces ++, which could throw. If reading fails midway, the entries gathered
    // so far are still shown.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Counts the entries kept, not those seen: files that fail the patterns do not use up the
        // cap.
        if (entries.size() >= kBuiltinPickerMaxEntries) {
            if (!g_picker.message[0]) {
                char text[160];
                std::snprintf(text, sizeof text, "This folder holds more than %zu entries; only the first %zu are listed.",
                              kBuiltinPickerMaxEntries, kBuiltinPickerMaxEntries);
                set_message(text);
            }
            break;
        }
        const fs::directory_entry& e = *it;
        std::error_code sec;
        // Looks at the entry itself first and follows it only if it is a link or its type is
        // unknown. A link to a folder is thus listed as a folder, and an entry that still gives an
        // error is left out.
        fs::file_status st = e.symlink_status(sec);
        if (sec || st.type() == fs::file_type::none || st.type() == fs::file_type::unknown ||
            fs::is_symlink(st)) {
            st = e.status(sec);
            if (sec) continue;
        }
        const bool dir = fs::is_directory(st);
        if (kind == 2 && !dir) continue;
        // Folders skip the pattern test, or "*.cue" would hide every subfolder and block the way
        // down.
        if (!dir && !builtin_picker_matches(e.path().string().c_str())) continue;
        entries.push_back({e.path(), dir, lowered(e.path().filename().string())});
    }
    // The lower-cased key is stored with the entry, so sorting does not build strings for each
    // comparison, and "alpha" comes before "Beta".
    std::sort(entries.begin(), entries.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.key < b.key;
    });
    return entries;
}

// The popup is closed while it is still the current one, before the callback runs. Since finishing
// clears the browser state, path must not point into g_picker.
void finish_from_window(bool in_popup, const char* path) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

void primary_action(bool in_popup) {
    const fs::path folder(g_picker.folder);
    if (g_picker.kind == 2) {
        if (is_folder(folder)) {
            // A copy is needed because finishing clears g_picker.folder before the callback reads
            // the path.
            const std::string chosen = g_picker.folder;
            finish_from_window(in_popup, chosen.c_str());
        } else {
            set_message("Open an existing folder first.");
        }
        return;
    }
    const fs::path typed(g_picker.name);
    if (g_picker.kind == 1) {
        // A name ending in a separator, such as "saves/", has an empty file name part and is
        // refused.
        if (!g_picker.name[0] || typed.filename().empty()) {
            set_message("Type a file name to save as.");
            return;
        }
        // Joining also works for an absolute name without a root name: "/home/u" joined with
        // "/tmp/a.sav" gives "/tmp/a.sav", because an absolute right side replaces the left.
        const fs::path target = typed.has_root_name() && typed.has_root_directory() ? typed : folder / typed;
        fs::path parent = target.parent_path();
        // With no folder and the bare name "a.sav" the parent is empty, falls back to the empty
        // folder, and is refused just below.
        if (parent.empty()) parent = folder;
        if (!is_folder(parent)) {
            set_message("That folder does not exist.");
            return;
        }
        std::error_code ec;
        const bool exists = fs::exists(target, ec);
        // Saving over an existing file takes two presses: the first arms the flag and warns, the
        // second gets through here. Editing the name or folder, or picking another row, disarms
        // it.
        if (ec || !exists || g_picker.overwrite_armed) {
            const std::string chosen = target.string();
            finish_from_window(in_popup, chosen.c_str());
            return;
        }
        g_picker.overwrite_armed = true;
        set_message("That file already exists. Press Overwrite to replace it.");
        return;
    }
    // A typed relative name means a file in the listed folder.
    const fs::path chosen = typed.is_absolute() || typed.empty() ? typed : folder / typed;
    const std::string text = chosen.string();
    // An empty name fails here too, as an empty path is no regular file. For "game.cue" in "/roms"
    // the path tested is "/roms/game.cue".
    if (is_regular(chosen) && builtin_picker_matches(text.c_str())) {
        finish_from_window(in_popup, text.c_str());
        return;
    }
    char message[256];
    if (!g_picker.filter_description.empty())
        std::snprintf(message, sizeof message, "Select an existing file matching: %s", g_picker.filter_description.c_str());
    else
        std::snprintf(message, sizeof message, "Select an existing file of the right type.");
    set_message(message);
}

}  // namespace

bool builtin_picker_open() { return g_picker.open; }
bool builtin_picker_embedded() { return g_picker.embedded; }
const BuiltinPickerState& builtin_picker_state() { return g_picker; }

void open_builtin_picker(LauncherModel* model, PickRequest request) {
    // Resetting first removes the old name, message and armed flag, so nothing leaks into the new
    // request.
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.embedded = request.embedded;
    g_picker.patterns = std::move(request.patterns);
    g_picker.filter_description = std::move(request.filter_description);
    g_picker.on_result = std::move(request.on_result);
    const char* fallback = request.kind == 2 ? "Select folder" : request.kind == 1 ? "Save file" : "Select file";
    launcher_text::copy(g_picker.title, request.title.empty() ? fallback : request.title.c_str());

    std::string candidate;
    const fs::path start(request.start_path);
    const char* rom = model ? launcher_model_rom_path(model) : nullptr;
    // Start candidates in order: the requested path, the loaded ROM, the folder of the path in the
    // environment variable, the home folder, then the working directory. The first usable one
    // wins.
    if (!request.start_path.empty() && (is_regular(start) || is_folder(start))) {
        candidate = request.start_path;
    } else if (rom && *rom && is_regular(rom)) {
        candidate = rom;
    } else if (const char* app = std::getenv("QUARL_APPIMAGE_PATH");
               app && is_folder(fs::path(app).parent_path())) {
        candidate = fs::path(app).parent_path().string();
    } else if (const char* home = std::getenv("HOME")) {
        candidate = home;
    } else {
        candidate = current_folder();
    }
    if (is_regular(candidate)) {
        // A file of another kind (the cartridge, for a save import) only
        // says where to start; it is no answer to offer.
        if (request.kind != 2 && builtin_picker_matches(candidate.c_str())) launcher_text::copy(g_picker.name, candidate);
        // Only the parent is kept as the folder. A bare "game.sfc" has an empty parent, which the
        // next check turns into the working directory.
        candidate = fs::path(candidate).parent_path().string();
    }
    // Also catches a HOME that names no existing folder, which was taken above without a test.
    if (candidate.empty() || !is_folder(candidate)) candidate = current_folder();
    launcher_text::copy(g_picker.folder, candidate);
    g_picker.focus_name = true;
}

// Compares only the last part of the path, ignoring case. With no patterns everything matches, and
// a null path is tested as an empty name.
bool builtin_picker_matches(const char* path) {
    if (g_picker.patterns.empty()) return true;
    const std::string name = lowered(std::string(launcher_text::file_name(path ? path : "")));
    for (const std::string& raw : g_picker.patterns) {
        const std::string p = lowered(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        // Only a leading star is special, and the rest must end the name: "*.cue" becomes ".cue",
        // which "Disc.CUE" ends with once lower-cased. A star elsewhere is compared literally.
        if (p[0] == '*') {
            const std::string rest = p.substr(1);
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

void builtin_picker_finish(const char* path) {
    // The callback is moved out and the state cleared before it is called, so it may open a new
    // browser; clearing afterwards would wipe that new request.
    std::function<void(const char*)> callback = std::move(g_picker.on_result);
    g_picker = BuiltinPickerState{};
    if (callback) callback(path);
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& t, bool in_popup) {
    if (!g_picker.open) return;
    ImGui::TextColored(t.accent, "%s", g_picker.title);
    ImGui::TextColored(t.text_dim, "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.filter_description.empty())
        ImGui::TextColored(t.text_dim, "Showing: %s", g_picker.filter_description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // The field edits the buffer in place but returns true only on Enter. Comparing with this copy
    // catches other edits too, so an armed overwrite does not carry over to another folder.
    const std::string before = g_picker.folder;
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_folder(g_picker.folder))
            g_picker.message[0] = '\0';
        else
            set_message("That folder does not exist or cannot be opened.");
    }
    if (before != g_picker.folder) g_picker.overwrite_armed = false;

    if (ImGui::Button("Up", ImVec2(82, 30))) {
        const std::string parent = fs::path(g_picker.folder).parent_path().string();
        // The parent of "/" is "/" itself; the comparison stops Up from clearing the typed name
        // there.
        if (!parent.empty() && parent != g_picker.folder) set_folder(parent);
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) set_folder(home);
    }

    // Listed after the folder field and buttons have acted, so the rows belong to the folder now
    // shown.
    const std::vector<PickerEntry> entries = list_folder(fs::path(g_picker.folder), g_picker.kind);
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    // Only the visible rows are submitted, which keeps a list of thousands of entries cheap to
    // draw.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(entries.size()));
    // Clicks are noted here and applied after the list ends, so all rows of a frame are drawn
    // against the same state.
    std::string pressed_folder, pressed_file;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const PickerEntry& e = entries[static_cast<std::size_t>(i)];
            const std::string full = e.path.string();
            const std::string file = e.path.filename().string();
            // ImGui hides the text after "##" but uses it in the row's id, so the full path keeps
            // ids distinct.
            const std::string label = (e.is_dir ? "[Folder] " + file : file) + "##" + full;
            // A clicked row stores its full path in name. A typed bare name therefore highlights
            // no row, even if that file is listed.
            const bool selected = !e.is_dir && full == g_picker.name;
            if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                if (e.is_dir)
                    pressed_folder = full;
                else
                    pressed_file = full;
            }
        }
    }
    ImGui::EndChild();
    if (!pressed_folder.empty()) set_folder(pressed_folder);
    // Clicking the row already chosen keeps an armed overwrite; another row disarms it.
    if (!pressed_file.empty() && pressed_file != g_picker.name) {
        launcher_text::copy(g_picker.name, pressed_file);
        g_picker.overwrite_armed = false;
    }
    if (!pressed_file.empty()) g_picker.message[0] = '\0';

    if (g_picker.kind != 2) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(g_picker.kind == 1 ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        // Focus goes to the next widget, so this must come before the field. Clearing the flag
        // makes it happen once; otherwise the field would take the focus back every frame.
        if (g_picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name))
            g_picker.overwrite_armed = false;
    }
    if (g_picker.message[0]) ImGui::TextColored(t.warn, "%s", g_picker.message);
    ImGui::Dummy(ImVec2(0, 6));

    // The label shows the armed state, so the second press reads "Overwrite".
    const char* primary = g_picker.kind == 2   ? "Use this folder"
                          : g_picker.kind == 1 ? (g_picker.overwrite_armed ? "Overwrite" : "Save here")
                                               : "Use selected file";
    if (ImGui::Button(primary, ImVec2(180, 34))) {
        primary_action(in_popup);
        // The action may have finished and cleared the browser, so nothing more is drawn from its
        // state this frame.
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) finish_from_window(in_popup, nullptr);
}

}  // namespace qui
