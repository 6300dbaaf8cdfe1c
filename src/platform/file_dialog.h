// The desktop's open-file dialog. There is no toolkit of our own: the dialog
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

// Asks for one existing file. `title` heads the dialog.
FilePick open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters);

}  // namespace corvane::platform
