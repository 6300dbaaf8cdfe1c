// The desktop's file dialogs: open a file, save a file, choose a folder. There is no toolkit of our own: the dialog
// is the zenity or kdialog program when one is on PATH and a display is
// there; otherwise the picker says it is unavailable and callers fall back to
// what they can do without one.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

struct FileFilter {
    std::string description;  // "GBA BIOS (*.bin;*.BIN)"
    std::string patterns;     // "*.bin;*.BIN"
};

struct FilePick {
    enum class Outcome : unsigned char { Chosen, Cancelled, Unavailable };
    Outcome outcome = Outcome::Unavailable;
    std::string path;  // set when Chosen
};

// Whether dialogs can be shown at all: a display and one of the programs.
bool file_dialog_available();

// Asks for one existing file. `title` heads the dialog.
FilePick open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters);
// Asks for the name of a file to write (which need not exist yet).
FilePick save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters);
// Asks for one existing folder.
FilePick folder_dialog(const std::string& title);

}  // namespace corvane::platform
