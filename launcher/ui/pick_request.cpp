/*
 * Turns the launcher's file questions into PickRequest values and gets them answered. The request_
 * functions fill in title, patterns and a callback that stores the path in the model, then pass
 * everything to ui_pick. That tries the desktop dialog through a replaceable function table and
 * hands the request to the built-in browser if no dialog answers. A cancelled pick reaches the
 * callbacks as null, and they then leave the model as it was.
 */
#include "launcher/ui/pick_request.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "launcher/file_pickers.h"
#include "launcher/model_bios.h"
#include "launcher/model_cartridge.h"
#include "launcher/ui/builtin_picker.h"

namespace qui {

namespace {

// Shared by all desktop picks: the path given to a callback points in here and is overwritten by a
// later pick, so a callback must copy what it keeps.
char g_pick_buf[512];
// Stays set once a dialog has failed; ui_pick itself does not consult it and tries the desktop
// again next time.
bool g_native_picker_failed = false;

const NativePickers kDesktop = {corvane::launcher::launcher_native_file_picker_available,
                                corvane::launcher::launcher_try_pick_file,
                                corvane::launcher::launcher_try_pick_save_file,
                                corvane::launcher::launcher_try_pick_folder};
const NativePickers* s_pickers = &kDesktop;

// False for null, an empty path, a missing file or a directory, so callers can pass unchecked
// values.
bool regular_file(const char* path) {
    struct stat st{};
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool native_picker_failed() { return g_native_picker_failed; }

bool native_picker_available() { return s_pickers->available(); }

// Only the pointer is kept, so the given table must outlive its use. Null selects kDesktop, which
// means s_pickers is never null.
void set_native_pickers_for_tests(const NativePickers* pickers) { s_pickers = pickers ? pickers : &kDesktop; }

void reset_native_picker_failed_for_tests() { g_native_picker_failed = false; }

void ui_pick(LauncherModel* model, PickRequest request) {
    if (native_picker_available()) {
        // These pointers borrow from `request`, which therefore must not be moved from until the
        // dialog has returned.
        std::vector<const char*> patterns;
        for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
        const char* const* array = patterns.empty() ? nullptr : patterns.data();
        const int count = static_cast<int>(patterns.size());
        const char* title = request.title.empty() ? nullptr : request.title.c_str();
        const char* filter = request.filter_description.empty() ? nullptr : request.filter_description.c_str();
        // Starts as a failure, so an unknown kind also goes on to the built-in browser.
        int result = -1;
        if (request.kind == 0)
            result = s_pickers->pick_file(title, array, count, filter, g_pick_buf, sizeof g_pick_buf);
        else if (request.kind == 1)
            result = s_pickers->pick_save_file(title, array, count, filter, g_pick_buf, sizeof g_pick_buf);
        else if (request.kind == 2)
            result = s_pickers->pick_folder(title, g_pick_buf, sizeof g_pick_buf);
        if (result == 1 || result == 0) {
            // Calling an empty std::function would throw, hence the test.
            if (request.on_result) request.on_result(result == 1 ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* filter_description, std::function<void(const char*)> callback) {
    PickRequest r;
    r.kind = 0;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.filter_description = filter_description ? filter_description : "";
    r.on_result = std::move(callback);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> callback) {
    PickRequest r;
    r.kind = 2;
    r.title = title ? title : "";
    r.on_result = std::move(callback);
    ui_pick(model, std::move(r));
}

// Leaves on_result empty for the caller to set. Null entries in `patterns` are skipped, and a null
// array gives no patterns.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* filter_description, bool embedded) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select game file";
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) r.patterns.emplace_back(patterns[i]);
    r.filter_description = filter_description ? filter_description : "";
    r.embedded = embedded;
    const char* rom = model ? launcher_model_rom_path(model) : nullptr;
    const char* hint = std::getenv("QUARL_DISC_HINT");
    // The current game wins over the environment hint; if neither is a regular file, start_path
    // stays empty.
    if (regular_file(rom))
        r.start_path = rom;
    else if (regular_file(hint))
        r.start_path = hint;
    return r;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* filter_description, bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_description, embedded);
    // The model is captured as a plain pointer, so it must stay alive for as long as the callback
    // can still run.
    r.on_result = [model](const char* path) {
        if (path) launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* filter_description, bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_description, embedded);
    r.on_result = [model, slot](const char* path) {
        if (path) launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}

void request_bios_picker(LauncherModel* model, const char* title, bool embedded) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select BIOS file";
    r.patterns = {"*.bin", "*.rom"};
    r.filter_description = "BIOS image (.bin .rom)";
    if (model && model->settings.bios_path[0]) r.start_path = model->settings.bios_path;
    r.embedded = embedded;
    r.on_result = [model](const char* path) {
        if (path) launcher_model_request_bios_path(model, path);
    };
    ui_pick(model, std::move(r));
}

}  // namespace qui
