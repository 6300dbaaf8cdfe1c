// The built-in file browser: answers a PickRequest inside the launcher
// window with ordinary folder listings, for desktops without a file dialog
// (and when the game panel asks for it). One folder at a time, folders first
// and then the files that match the request's patterns; the user moves up,
// home, types a folder, picks a row or types a name. The launcher frame
// shows it as its own modal, or an embedding requester draws it itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/pick_request.h"

namespace qui {

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;
    int kind = 0;
    char title[96] = "Select file";
    char folder[1024] = "";
    char name[1024] = "";
    char message[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string filter_description;
    std::function<void(const char*)> on_result;
};

// Opens the browser for the request; an unfinished earlier request is
// dropped without its callback.
void open_builtin_picker(LauncherModel* model, PickRequest request);
// Draws the open browser into the current window and acts on its buttons;
// `in_popup` closes the hosting modal when the browser finishes.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool in_popup);
bool builtin_picker_matches(const char* path);
// Closes the browser, then reports `path` (null: cancelled) to the request.
void builtin_picker_finish(const char* path);

bool builtin_picker_open();
bool builtin_picker_embedded();
const BuiltinPickerState& builtin_picker_state();

// Listings stop after this many entries, with a message, so a huge folder
// stays usable.
inline constexpr std::size_t kBuiltinPickerMaxEntries = 20000;

}  // namespace qui
