/*
 * Holds the two remembered paths for the whole process and derives the other binding paths from
 * them. The paths live in function-local statics that launcher_binds_remember_files replaces, and
 * each getter looks at them afresh, so that call has to come before a getter is used to open a
 * store. Until then, or after an empty path, the getters give a bare file name. The model's
 * platform id selects which fallback name applies.
 */
#include "launcher/binding_files.h"

#include <cstring>

#include "launcher/console_stores.h"
#include "launcher/fixed_text.h"

namespace {

std::string& config_path_store() {
    static std::string path;
    return path;
}
std::string& keybinds_path_store() {
    static std::string path;
    return path;
}

const LauncherConsoleStores& stores() { return launcher_console_stores(); }

// Used only when no bindings path is remembered; a remembered path wins for each console alike.
const char* default_keybinds_name(launcher_binds::Platform p) {
    using launcher_binds::Platform;
    switch (p) {
        case Platform::N64:
            return "input.cfg";
        case Platform::Genesis:
            return "settings.ini";
        case Platform::Gb:
            return "runtime_prefs.ini";
        default:
            return "keybinds.ini";
    }
}

}  // namespace

void launcher_binds_remember_files(const char* config_path, const char* keybinds_path) {
    config_path_store() = launcher_text::or_empty(config_path);
    keybinds_path_store() = launcher_text::or_empty(keybinds_path);
}

std::string launcher_binds_config_path() {
    const std::string& p = config_path_store();
    // An empty string stands for "nothing remembered", so no separate flag is needed.
    return p.empty() ? std::string("config.ini") : p;
}

std::string launcher_binds_keybinds_path(const char* fallback_name) {
    const std::string& p = keybinds_path_store();
    return p.empty() ? std::string(fallback_name) : p;
}

std::string psx_pad_store_path() {
    const std::string keybinds = launcher_binds_keybinds_path("keybinds.ini");
    // The buffer starts as an empty string, so without the store function the result is an empty
    // path and not stray bytes.
    char out[1024] = "";
    if (stores().pad_binds_sibling_path)
        stores().pad_binds_sibling_path(keybinds.c_str(), "input.ini", out, sizeof out);
    return out;
}

std::string n64_pad_store_path() {
    const std::string keybinds = launcher_binds_keybinds_path("input.cfg");
    char out[1024] = "";
    if (stores().n64_pad_binds_path) stores().n64_pad_binds_path(keybinds.c_str(), out, sizeof out);
    return out;
}

namespace launcher_binds {

Platform platform_of(const LauncherModel* m) {
    const LauncherSystemProfile* sp = m ? m->system_profile : nullptr;
    // A null model, a missing profile and a missing id all end as Generic, so callers can pass a
    // model they have not checked.
    const char* id = sp ? sp->platform_id : nullptr;
    if (!id) return Platform::Generic;
    if (!std::strcmp(id, "gba")) return Platform::Gba;
    if (!std::strcmp(id, "snes")) return Platform::Snes;
    if (!std::strcmp(id, "psx")) return Platform::Psx;
    if (!std::strcmp(id, "n64")) return Platform::N64;
    if (!std::strcmp(id, "nes")) return Platform::Nes;
    if (!std::strcmp(id, "genesis")) return Platform::Genesis;
    // Matching is exact and case-sensitive. Both "gb" and "gbc" lead to the one Gb store, and an
    // unknown id falls through to Generic.
    if (!std::strcmp(id, "gb") || !std::strcmp(id, "gbc")) return Platform::Gb;
    return Platform::Generic;
}

std::string store_path(Platform p) { return launcher_binds_keybinds_path(default_keybinds_name(p)); }

}  // namespace launcher_binds
