#include "launcher/pad_profiles.h"

#include <algorithm>
#include <cstring>

#include "launcher/bindings_dispatch.h"
#include "launcher/console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/model_capture.h"

namespace {

const LauncherConsoleStores& stores() { return launcher_console_stores(); }

bool is_psx(const LauncherModel* m) { return m && launcher_platform_is(m->system_profile, "psx"); }
bool is_n64(const LauncherModel* m) { return m && launcher_platform_is(m->system_profile, "n64"); }

// Empty or the generic "Gamepad" says nothing about the pad.
bool name_missing(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

bool gamepad_with_guid(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0] != '\0';
}

int limited_deadzone(const LauncherModel* m, int p) {
    return std::clamp(m->settings.deadzone_pct[p], 0, 100);
}

using SaveProfileFn = void (*)(const char*, const char*, const char*, int, int);
using IsCustomFn = int (*)(const char*, const char*);
using RenameFn = void (*)(const char*, const char*, const char*);
using DeleteFn = void (*)(const char*, const char*);

// Saving is the same for both consoles; they differ in store and display.
bool save_profile(LauncherModel* m, int32_t player, const std::string& file, SaveProfileFn save,
                  IsCustomFn is_custom) {
    if (player < 1 || player > 8) return false;
    const int p = player - 1;
    if (!gamepad_with_guid(m, p)) return false;
    const char* guid = m->settings.pad_guid[p];
    const std::string name =
        name_missing(m->pad_name[p]) ? launcher_fallback_pad_name(guid) : std::string(m->pad_name[p]);
    const int custom = is_custom ? is_custom(file.c_str(), guid) : 0;
    if (save) save(file.c_str(), guid, name.c_str(), custom, limited_deadzone(m, p));
    launcher_text::copy(m->pad_name[p], name);
    return true;
}

void rename_profile(LauncherModel* m, int32_t player, const char* name, const std::string& file,
                    RenameFn rename) {
    if (player < 1 || player > 8 || launcher_text::empty(name)) return;
    const int p = player - 1;
    if (m->settings.pad_guid[p][0] == '\0') return;
    if (rename) rename(file.c_str(), m->settings.pad_guid[p], name);
    launcher_text::copy(m->pad_name[p], name);
}

void delete_profile(LauncherModel* m, int32_t player, const std::string& file, DeleteFn remove) {
    if (player < 1 || player > 8) return;
    const int p = player - 1;
    if (m->settings.pad_guid[p][0] == '\0') return;
    char guid[40];
    launcher_text::copy(guid, m->settings.pad_guid[p]);
    if (remove) remove(file.c_str(), guid);
    for (int i = 0; i < kLauncherMaxPlayers; ++i)
        if (m->settings.player_source[i] == 2 && !std::strcmp(m->settings.pad_guid[i], guid))
            launcher_model_set_source(m, i, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

}  // namespace

std::string psx_pad_store_path() {
    const std::string keybinds = launcher_binds_keybinds_path("keybinds.ini");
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

std::string launcher_fallback_pad_name(const char* guid) {
    const std::string g = launcher_text::or_empty(guid);
    std::string name;
    if (g.empty())
        name = "Controller";
    else if (g.size() < 8)
        name = "Controller " + g;
    else
        name = "Controller \u2026" + g.substr(g.size() - 8);
    if (name.size() > 63) name.resize(63);
    return name;
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!is_psx(m)) return;
    const std::string file = psx_pad_store_path();
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        if (!gamepad_with_guid(m, p) || !name_missing(m->pad_name[p])) continue;
        if (stores().psx_pad_binds_name)
            stores().psx_pad_binds_name(file.c_str(), m->settings.pad_guid[p], m->pad_name[p],
                                        sizeof m->pad_name[p]);
        if (name_missing(m->pad_name[p]))
            launcher_text::copy(m->pad_name[p], launcher_fallback_pad_name(m->settings.pad_guid[p]));
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int32_t player_index) {
    if (!is_psx(m)) return;
    const int p = std::clamp(player_index, 0, kLauncherMaxPlayers - 1);
    if (!gamepad_with_guid(m, p)) return;
    const std::string file = psx_pad_store_path();
    const char* guid = m->settings.pad_guid[p];
    if (stores().psx_pad_binds_name) {
        char name[64] = "";
        stores().psx_pad_binds_name(file.c_str(), guid, name, sizeof name);
        if (!name_missing(name)) launcher_text::copy(m->pad_name[p], name);
    }
    if (stores().psx_pad_binds_deadzone)
        m->settings.deadzone_pct[p] = stores().psx_pad_binds_deadzone(file.c_str(), guid);
    reload_player_display(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int32_t player) {
    if (!is_psx(m)) return;
    if (save_profile(m, player, psx_pad_store_path(), stores().psx_pad_binds_save_profile,
                     stores().psx_pad_binds_name_is_custom))
        reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int32_t player, const char* name) {
    if (is_psx(m)) rename_profile(m, player, name, psx_pad_store_path(), stores().psx_pad_binds_rename);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int32_t player) {
    if (is_psx(m)) delete_profile(m, player, psx_pad_store_path(), stores().psx_pad_binds_delete);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int32_t player) {
    if (!is_psx(m) || player < 1 || player > 8) return;
    if (stores().psx_binds_save)
        stores().psx_binds_save(launcher_binds_keybinds_path("keybinds.ini").c_str());
    reload_player_display(m, player);
}

int32_t launcher_binds_psx_known_count() {
    return stores().psx_pad_binds_known_count
               ? stores().psx_pad_binds_known_count(psx_pad_store_path().c_str())
               : 0;
}

bool launcher_binds_psx_known_at(int32_t index, char* guid, int32_t guid_size, char* name,
                                 int32_t name_size) {
    if (!stores().psx_pad_binds_known_at) return false;
    return stores().psx_pad_binds_known_at(psx_pad_store_path().c_str(), index, guid, guid_size,
                                           name, name_size) != 0;
}

bool launcher_binds_psx_name_is_custom(const char* guid) {
    if (launcher_text::empty(guid) || !stores().psx_pad_binds_name_is_custom) return false;
    return stores().psx_pad_binds_name_is_custom(psx_pad_store_path().c_str(), guid) != 0;
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int32_t player) {
    if (!is_n64(m)) return;
    if (save_profile(m, player, n64_pad_store_path(), stores().n64_pad_binds_save_profile,
                     stores().n64_pad_binds_name_is_custom))
        launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int32_t player, const char* name) {
    if (is_n64(m)) rename_profile(m, player, name, n64_pad_store_path(), stores().n64_pad_binds_rename);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int32_t player) {
    if (is_n64(m)) delete_profile(m, player, n64_pad_store_path(), stores().n64_pad_binds_delete);
}
