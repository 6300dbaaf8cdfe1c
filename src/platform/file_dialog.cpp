/*
 * Shows file dialogs by running zenity or, failing that, kdialog, and reading the chosen path from
 * its standard output. The public pickers differ in the DialogKind they hand to run_dialog, which
 * looks for a display and a program, builds the arguments, blocks until the program ends and turns
 * its exit status and output into a FilePick.
 */
#include "platform/file_dialog.h"

#include <cstdlib>

#include "platform/child_process.h"

namespace corvane::platform {

namespace {

// "*.bin;*.BIN" as the space-separated list both programs expect.
std::string space_separated(const std::string& patterns) {
    std::string out = patterns;
    for (char& c : out)
        if (c == ';') c = ' ';
    return out;
}

// A variable that is set but empty counts as no display.
bool display_present() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

enum class DialogKind : unsigned char { Open, Save, Folder };

std::vector<std::string> zenity_arguments(DialogKind kind, const std::string& title,
                                          const std::vector<FileFilter>& filters) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + title};
    if (kind == DialogKind::Save) args.push_back("--save");
    if (kind == DialogKind::Folder) args.push_back("--directory");
    // Description "GBA BIOS" with "*.bin;*.BIN" becomes "--file-filter=GBA BIOS | *.bin *.BIN";
    // each filter is an argument of its own.
    for (const FileFilter& f : filters)
        args.push_back("--file-filter=" + f.description + " | " + space_separated(f.patterns));
    return args;
}

std::vector<std::string> kdialog_arguments(DialogKind kind, const std::string& title,
                                           const std::vector<FileFilter>& filters) {
    std::string filter_text;
    // kdialog takes all filters in one argument, a line each with the patterns first: "*.bin
    // *.BIN|GBA BIOS".
    for (const FileFilter& f : filters) {
        if (!filter_text.empty()) filter_text += '\n';
        filter_text += space_separated(f.patterns) + "|" + f.description;
    }
    const char* mode = kind == DialogKind::Open   ? "--getopenfilename"
                       : kind == DialogKind::Save ? "--getsavefilename"
                                                  : "--getexistingdirectory";
    // The "." is the folder to start in. It is positional, so it must stand before the filter
    // text.
    std::vector<std::string> args{"kdialog", "--title", title, mode, "."};
    if (kind != DialogKind::Folder && !filter_text.empty()) args.push_back(filter_text);
    return args;
}

FilePick run_dialog(DialogKind kind, const std::string& title,
                    const std::vector<FileFilter>& filters) {
    FilePick pick;
    if (!display_present()) return pick;
    std::vector<std::string> args;
    if (!find_on_path("zenity").empty()) {
        args = zenity_arguments(kind, title, filters);
    } else if (!find_on_path("kdialog").empty()) {
        args = kdialog_arguments(kind, title, filters);
    } else {
        return pick;
    }
    const ChildResult child = run_and_capture(args);
    if (!child.started) return pick;
    // Once the program has started the outcome is no longer Unavailable. Any non-zero exit status
    // counts as a cancelled dialog.
    pick.outcome = FilePick::Outcome::Cancelled;
    if (child.exit_status != 0) return pick;
    std::string path = child.output;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // Only trailing line ends were cut, so spaces in a name survive. Success without a path stays
    // Cancelled.
    if (path.empty()) return pick;
    pick.outcome = FilePick::Outcome::Chosen;
    pick.path = std::move(path);
    return pick;
}

}  // namespace

bool file_dialog_available() {
    return display_present() && (!find_on_path("zenity").empty() || !find_on_path("kdialog").empty());
}

FilePick open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters) {
    return run_dialog(DialogKind::Open, title, filters);
}

FilePick save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters) {
    return run_dialog(DialogKind::Save, title, filters);
}

FilePick folder_dialog(const std::string& title) { return run_dialog(DialogKind::Folder, title, {}); }

}  // namespace corvane::platform
