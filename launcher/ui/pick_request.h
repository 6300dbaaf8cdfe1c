// How a launcher screen asks the user for a file or a folder: it describes
// the question as one PickRequest and hands it to ui_pick, which answers
// with the desktop's dialog and falls back to the built-in browser when no
// dialog is available or the dialog cannot run. The result callback gets the
// chosen path, or null when the user cancels, at most once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

namespace qui {

struct PickRequest {
    int32_t kind = 0;  // 0 open a file, 1 save a file, 2 choose a folder
    std::string title;
    std::vector<std::string> patterns;  // "*.gba" and the like; empty accepts every file
    std::string filter_description;
    std::string start_path;  // where the built-in browser starts
    bool embedded = false;   // the requester draws the built-in browser itself
    std::function<void(const char*)> on_result;
};

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* filter_description, std::function<void(const char*)> callback);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> callback);
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* filter_description, bool embedded);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* filter_description, bool embedded);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* filter_description, bool embedded);
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);

// Set once a desktop dialog failed to run; the game panel then offers the
// built-in browser itself.
bool native_picker_failed();
// A desktop dialog is there to ask (the one ui_pick tries first).
bool native_picker_available();

// The dialogs ui_pick uses, replaceable by tests (null restores the
// desktop's). Each returns 1 chosen, 0 cancelled, anything else failed.
struct NativePickers {
    bool (*available)();
    int (*pick_file)(const char*, const char* const*, int, const char*, char*, std::size_t);
    int (*pick_save_file)(const char*, const char* const*, int, const char*, char*, std::size_t);
    int (*pick_folder)(const char*, char*, std::size_t);
};
void set_native_pickers_for_tests(const NativePickers* pickers);
void reset_native_picker_failed_for_tests();

}  // namespace qui
