/*
 * Keeps each gamepad player's pad, name and dead zone in the model in step with the profiles
 * remembered per GUID. PlayStation and N64 profiles are reached through a table of store
 * functions, each tested for null before use, and share the save, rename and delete helpers; SNES
 * profiles are key and value texts under the GUID. Sync and hydrate fill in pads and names for
 * display, apply copies a stored profile into the model, and the launch step writes the model's
 * profiles back. Exported functions test the console first, so a call for another console leaves
 * the model alone.
 */
#include "launcher/pad_profiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binding_display.h"
#include "launcher/binding_files.h"
#include "launcher/console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/model_capture.h"
#include "launcher/snes_settings.h"

namespace {

const LauncherConsoleStores& stores() { return launcher_console_stores(); }

bool is_psx(const LauncherModel* m) { return m && launcher_platform_is(m->system_profile, "psx"); }
bool is_n64(const LauncherModel* m) { return m && launcher_platform_is(m->system_profile, "n64"); }
bool is_snes(const LauncherModel* m) { return m && launcher_platform_is(m->system_profile, "snes"); }

// Tests is_snes first, which also rejects a null model, and the range before indexing. It asks
// only for a GUID, not for the player's source to be a gamepad.
bool snes_player(const LauncherModel* m, int32_t player) {
    return is_snes(m) && player >= 1 && player <= 2 && m->settings.pad_guid[player - 1][0] != '\0';
}

// Empty or the generic "Gamepad" says nothing about the pad.
bool name_missing(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

// Source 2 marks a gamepad player. Its GUID may still be empty while no pad has been assigned, and
// then there is no key to store a profile under. `p` counts from 0.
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
    // The false result tells the callers that nothing was saved, so they skip refreshing the
    // display.
    if (!gamepad_with_guid(m, p)) return false;
    const char* guid = m->settings.pad_guid[p];
    const std::string name =
        name_missing(m->pad_name[p]) ? launcher_fallback_pad_name(guid) : std::string(m->pad_name[p]);
    // The store's custom-name flag is read before the save and handed back with it, so the save
    // passes on the flag the profile already had.
    const int custom = is_custom ? is_custom(file.c_str(), guid) : 0;
    if (save) save(file.c_str(), guid, name.c_str(), custom, limited_deadzone(m, p));
    // Copied back so that the model shows the fallback name when that is what was saved.
    launcher_text::copy(m->pad_name[p], name);
    return true;
}

void rename_profile(LauncherModel* m, int32_t player, const char* name, const std::string& file,
                    RenameFn rename) {
    if (player < 1 || player > 8 || launcher_text::empty(name)) return;
    const int p = player - 1;
    // Only a GUID is needed here; unlike a save, a rename does not ask for source 2.
    if (m->settings.pad_guid[p][0] == '\0') return;
    if (rename) rename(file.c_str(), m->settings.pad_guid[p], name);
    launcher_text::copy(m->pad_name[p], name);
}

void delete_profile(LauncherModel* m, int32_t player, const std::string& file, DeleteFn remove) {
    if (player < 1 || player > 8) return;
    const int p = player - 1;
    if (m->settings.pad_guid[p][0] == '\0') return;
    // The loop below reassigns players, this one included, so the GUID to compare with must not
    // live in the model. Through a pointer into pad_guid, later players could be compared with a
    // changed text and keep the deleted pad.
    char guid[40];
    launcher_text::copy(guid, m->settings.pad_guid[p]);
    if (remove) remove(file.c_str(), guid);
    // Several players may share one pad, so each gamepad player with this GUID is moved to source
    // 1 without a pad.
    for (int i = 0; i < kLauncherMaxPlayers; ++i)
        if (m->settings.player_source[i] == 2 && !std::strcmp(m->settings.pad_guid[i], guid))
            launcher_model_set_source(m, i, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

}  // namespace

std::string launcher_fallback_pad_name(const char* guid) {
    // Null becomes an empty text here, since a std::string cannot be built from a null pointer. A
    // longer GUID such as "0123456789abcdef" then ends up as "Controller …89abcdef".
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

namespace {

// Another gamepad player already uses this GUID.
bool guid_taken(const LauncherModel* m, int p, const char* guid) {
    // An empty GUID identifies no pad, so several players without one do not count as sharing it.
    if (!*guid) return false;
    for (int i = 0; i < kLauncherMaxPlayers; ++i)
        if (i != p && m->settings.player_source[i] == 2 && !std::strcmp(m->settings.pad_guid[i], guid))
            return true;
    return false;
}

// Prefers the first connected pad that has a GUID no other gamepad player uses. When none is left
// it falls back to the first pad, so pads may be shared: with pads A and B held by players 0 and
// 1, player 2 gets A. Null comes back only for a count of 0 or below, and `pads` must not be null
// when the count is positive.
const LauncherPadState* choose_connected(const LauncherModel* m, int p, const LauncherPadState* pads,
                                         int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (pads[i].guid[0] && !guid_taken(m, p, pads[i].guid)) return &pads[i];
    return count > 0 ? &pads[0] : nullptr;
}

// The result points into the caller's array and lasts no longer than it.
const LauncherPadState* pad_with_guid(const char* guid, const LauncherPadState* pads, int32_t count) {
    for (int32_t i = 0; pads && i < count; ++i)
        if (!std::strcmp(pads[i].guid, guid)) return &pads[i];
    return nullptr;
}

// Takes the first usable remembered pad in the store's order. The two outputs are written only
// when the result is true.
bool choose_remembered(const LauncherModel* m, int p, std::string* guid, std::string* name) {
    const int32_t known = launcher_binds_psx_known_count();
    for (int32_t i = 0; i < known; ++i) {
        char g[40] = "", n[64] = "";
        if (!launcher_binds_psx_known_at(i, g, sizeof g, n, sizeof n)) continue;
        // Without a GUID there is nothing to compare with the other players, so such an entry is
        // accepted at once and ends the search.
        if (!g[0]) {
            *guid = "";
            *name = name_missing(n) ? "Controller" : n;
            return true;
        }
        if (guid_taken(m, p, g)) continue;
        *guid = g;
        *name = name_missing(n) ? launcher_fallback_pad_name(g) : std::string(n);
        return true;
    }
    return false;
}

}  // namespace

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadState* pads, int32_t count) {
    // Declared before everything else, so it is destroyed last and its lifetime spans all the
    // store calls below.
    ConsoleStoreWriteReport report(m);
    if (!is_psx(m)) return;
    // With the count at 0, no loop or branch below reads the null array.
    if (!pads) count = 0;
    const int32_t visible = launcher_model_visible_player_count(m);
    const std::string file = psx_pad_store_path();
    // Covers only the players on show; the launch step walks all of them instead.
    for (int p = 0; p < visible && p < kLauncherMaxPlayers; ++p) {
        if (m->settings.player_source[p] != 2) continue;
        const char* guid = m->settings.pad_guid[p];
        if (!*guid) {
            // Remembered pads are considered only when nothing is connected. A connected pad wins
            // even if it must be shared.
            if (count > 0) {
                const LauncherPadState* pad = choose_connected(m, p, pads, count);
                launcher_model_set_source(m, p, 2, pad->instance_id, pad->name, pad->guid);
            } else {
                std::string g, n;
                // The pad is known only from the store, so it gets instance id 0.
                if (choose_remembered(m, p, &g, &n)) launcher_model_set_source(m, p, 2, 0, n.c_str(), g.c_str());
            }
            continue;
        }
        // The GUID is what ties the player to a pad; the instance id is taken afresh from the
        // connected pad that matches it.
        if (const LauncherPadState* pad = pad_with_guid(guid, pads, count)) {
            m->pad_instance_id[p] = pad->instance_id;
            // A name the store marks as custom goes before the one the pad reports. If it reads
            // back empty, the model's name stays.
            if (stores().psx_pad_binds_name_is_custom &&
                stores().psx_pad_binds_name_is_custom(file.c_str(), guid)) {
                char stored[64] = "";
                if (stores().psx_pad_binds_name) stores().psx_pad_binds_name(file.c_str(), guid, stored, sizeof stored);
                // Guards the model's name, which an empty stored text would otherwise wipe.
                if (stored[0]) launcher_text::copy(m->pad_name[p], stored);
            } else if (!name_missing(pad->name) && std::strcmp(m->pad_name[p], pad->name) != 0) {
                // Reached only when the reported name differs from the model's, so repeating the
                // sync with an unchanged name makes no further store write here.
                launcher_text::copy(m->pad_name[p], pad->name);
                if (stores().psx_pad_binds_remember)
                    stores().psx_pad_binds_remember(file.c_str(), guid, m->pad_name[p], -1);
            }
            continue;
        }
        // The pad is not connected. Its name comes from the store if that says something, else the
        // model's own name stays, and only a missing one is replaced by the GUID fallback.
        char stored[64] = "";
        if (stores().psx_pad_binds_name) stores().psx_pad_binds_name(file.c_str(), guid, stored, sizeof stored);
        if (!name_missing(stored))
            launcher_text::copy(m->pad_name[p], stored);
        else if (name_missing(m->pad_name[p]))
            launcher_text::copy(m->pad_name[p], launcher_fallback_pad_name(guid));
        // Clears the id left from an earlier connection, while the GUID stays so that the pad is
        // recognised when it returns.
        m->pad_instance_id[p] = 0;
    }
}

// Works in two passes: the first gives a connected pad to gamepad players that have none, the
// second saves a profile for each gamepad player with a GUID. The order matters, because a player
// skipped by the first pass for lack of pads has no key for the second.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadState* pads, int32_t count) {
    ConsoleStoreWriteReport report(m);
    if (!is_psx(m)) return;
    if (!pads) count = 0;
    for (int p = 0; p < kLauncherMaxPlayers && count > 0; ++p) {
        if (m->settings.player_source[p] != 2 || m->settings.pad_guid[p][0]) continue;
        // The first pad is the default, kept when the search below finds no unused one.
        const LauncherPadState* chosen = &pads[0];
        if (p > 0)
            for (int32_t i = 0; i < count; ++i) {
                bool used = false;
                // Compares with lower-numbered players, including those given a pad earlier in
                // this same loop. With pads A and B and three players without a GUID, player 0
                // gets A, player 1 finds A used and gets B, and player 2 finds both used and
                // shares A.
                for (int q = 0; q < p; ++q)
                    used = used || (m->settings.player_source[q] == 2 && m->settings.pad_guid[q][0] &&
                                    !std::strcmp(m->settings.pad_guid[q], pads[i].guid));
                if (!used) {
                    chosen = &pads[i];
                    break;
                }
            }
        launcher_model_set_source(m, p, 2, chosen->instance_id, chosen->name, chosen->guid);
    }
    const std::string file = psx_pad_store_path();
    // Runs with no pads connected as well, saving then under the names already known.
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        if (!gamepad_with_guid(m, p)) continue;
        const char* guid = m->settings.pad_guid[p];
        const int custom = stores().psx_pad_binds_name_is_custom
                               ? stores().psx_pad_binds_name_is_custom(file.c_str(), guid)
                               : 0;
        std::string name;
        // A custom name is read back from the store and saved unchanged, so a connected pad's own
        // name cannot replace it. The GUID fallback steps in if the store returns no text.
        if (custom) {
            char stored[64] = "";
            if (stores().psx_pad_binds_name) stores().psx_pad_binds_name(file.c_str(), guid, stored, sizeof stored);
            name = stored[0] ? stored : launcher_fallback_pad_name(guid);
        } else {
            name = name_missing(m->pad_name[p]) ? launcher_fallback_pad_name(guid) : std::string(m->pad_name[p]);
            // For a name that is not custom, a connected pad's reported name replaces the model's,
            // and the instance id is brought up to date with it.
            if (const LauncherPadState* pad = pad_with_guid(guid, pads, count); pad && pad->name[0]) {
                name = pad->name;
                launcher_text::copy(m->pad_name[p], name);
                m->pad_instance_id[p] = pad->instance_id;
            }
        }
        if (stores().psx_pad_binds_save_profile)
            stores().psx_pad_binds_save_profile(file.c_str(), guid, name.c_str(), custom, limited_deadzone(m, p));
    }
}

// Fills gaps only: a player whose name already says something is left alone, so the store is not
// asked for it.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!is_psx(m)) return;
    const std::string file = psx_pad_store_path();
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
        if (!gamepad_with_guid(m, p) || !name_missing(m->pad_name[p])) continue;
        // The store writes straight into the model's array. The test that follows is needed
        // because the result may still be empty or the generic name.
        if (stores().psx_pad_binds_name)
            stores().psx_pad_binds_name(file.c_str(), m->settings.pad_guid[p], m->pad_name[p],
                                        sizeof m->pad_name[p]);
        if (name_missing(m->pad_name[p]))
            launcher_text::copy(m->pad_name[p], launcher_fallback_pad_name(m->settings.pad_guid[p]));
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int32_t player_index) {
    if (!is_psx(m)) return;
    // Out-of-range indexes are pulled in, not refused: -3 acts on player 0 and 12 on player 7.
    const int p = std::clamp(player_index, 0, kLauncherMaxPlayers - 1);
    if (!gamepad_with_guid(m, p)) return;
    const std::string file = psx_pad_store_path();
    const char* guid = m->settings.pad_guid[p];
    if (stores().psx_pad_binds_name) {
        char name[64] = "";
        stores().psx_pad_binds_name(file.c_str(), guid, name, sizeof name);
        if (!name_missing(name)) launcher_text::copy(m->pad_name[p], name);
    }
    // Without this store function the model keeps its current dead zone.
    if (stores().psx_pad_binds_deadzone)
        m->settings.deadzone_pct[p] = stores().psx_pad_binds_deadzone(file.c_str(), guid);
    // The display function counts players from 1, hence the added 1.
    reload_player_display(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int32_t player) {
    ConsoleStoreWriteReport report(m);
    if (!is_psx(m)) return;
    // The display is reloaded only after a save that went through, not for a player without a
    // gamepad.
    if (save_profile(m, player, psx_pad_store_path(), stores().psx_pad_binds_save_profile,
                     stores().psx_pad_binds_name_is_custom))
        reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int32_t player, const char* name) {
    ConsoleStoreWriteReport report(m);
    if (is_psx(m)) rename_profile(m, player, name, psx_pad_store_path(), stores().psx_pad_binds_rename);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int32_t player) {
    ConsoleStoreWriteReport report(m);
    if (is_psx(m)) delete_profile(m, player, psx_pad_store_path(), stores().psx_pad_binds_delete);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int32_t player) {
    ConsoleStoreWriteReport report(m);
    if (!is_psx(m) || player < 1 || player > 8) return;
    // The save function takes only the path, not a player; `player` just selects whose display is
    // reloaded.
    if (stores().psx_binds_save)
        stores().psx_binds_save(launcher_binds_keybinds_path("keybinds.ini").c_str());
    reload_player_display(m, player);
}

int32_t launcher_binds_psx_known_count() {
    // A store without this function counts as empty, so choose_remembered then finds nothing.
    return stores().psx_pad_binds_known_count
               ? stores().psx_pad_binds_known_count(psx_pad_store_path().c_str())
               : 0;
}

bool launcher_binds_psx_known_at(int32_t index, char* guid, int32_t guid_size, char* name,
                                 int32_t name_size) {
    if (!stores().psx_pad_binds_known_at) return false;
    // The store answers with an int; any value but 0 counts as success.
    return stores().psx_pad_binds_known_at(psx_pad_store_path().c_str(), index, guid, guid_size,
                                           name, name_size) != 0;
}

bool launcher_binds_psx_name_is_custom(const char* guid) {
    // An empty or null GUID is answered here and does not reach the store.
    if (launcher_text::empty(guid) || !stores().psx_pad_binds_name_is_custom) return false;
    return stores().psx_pad_binds_name_is_custom(psx_pad_store_path().c_str(), guid) != 0;
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int32_t player) {
    ConsoleStoreWriteReport report(m);
    if (!is_n64(m)) return;
    // Shares save_profile with the PlayStation but refreshes all bindings afterwards instead of
    // one player's display.
    if (save_profile(m, player, n64_pad_store_path(), stores().n64_pad_binds_save_profile,
                     stores().n64_pad_binds_name_is_custom))
        launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int32_t player, const char* name) {
    ConsoleStoreWriteReport report(m);
    if (is_n64(m)) rename_profile(m, player, name, n64_pad_store_path(), stores().n64_pad_binds_rename);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int32_t player) {
    ConsoleStoreWriteReport report(m);
    if (is_n64(m)) delete_profile(m, player, n64_pad_store_path(), stores().n64_pad_binds_delete);
}

bool launcher_binds_snes_profile_exists(const LauncherModel* m, int32_t player) {
    if (!snes_player(m, player)) return false;
    char text[768];
    const char* guid = m->settings.pad_guid[player - 1];
    // Either key is enough, so a profile with only a name still counts. The text read is thrown
    // away; only the results matter.
    return snes_profile_get(guid, "Controls", text, sizeof text) ||
           snes_profile_get(guid, "Name", text, sizeof text);
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int32_t player) {
    if (!snes_player(m, player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    char order[kSnesControls][kSnesControlSize];
    // The controls come from the configuration, not from the model, so changes must be written
    // there before this call to be part of the profile.
    snes_gamepad_read_config_order(p, order);
    snes_profile_set(guid, "Controls", snes_gamepad_order_text(order).c_str());
    snes_profile_set(guid, "Deadzone", std::to_string(std::clamp(m->settings.deadzone_pct[p], 0, 100)).c_str());
    // An empty name is not written, which leaves a name stored earlier in place.
    if (m->pad_name[p][0]) snes_profile_set(guid, "Name", m->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int32_t player, const char* name) {
    if (!snes_player(m, player) || launcher_text::empty(name)) return;
    const int p = player - 1;
    // The profile is written before the model, and the flag beside the name records that the user
    // chose it.
    snes_profile_set(m->settings.pad_guid[p], "Name", name);
    snes_profile_set(m->settings.pad_guid[p], "NameCustom", "1");
    launcher_text::copy(m->pad_name[p], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int32_t player) {
    if (!snes_player(m, player)) return;
    const char* guid = m->settings.pad_guid[player - 1];
    // Deleting means overwriting the four values, not removing a section. The model is not
    // touched: unlike in delete_profile, the player keeps the pad and its name.
    snes_profile_set(guid, "Controls", "");
    snes_profile_set(guid, "Name", "");
    snes_profile_set(guid, "Deadzone", "");
    snes_profile_set(guid, "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int32_t player) {
    if (!snes_player(m, player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    char text[768];
    // Stored controls go into the configuration first, ahead of the display reload at the end. A
    // profile without controls leaves the configuration as it is.
    if (snes_profile_get(guid, "Controls", text, sizeof text)) snes_gamepad_write_config_text(p, text);
    // A stored "250" becomes 100, text without digits becomes 0, and a missing value gives 10, so
    // the previous pad's dead zone does not carry over.
    m->settings.deadzone_pct[p] =
        snes_profile_get(guid, "Deadzone", text, sizeof text) ? static_cast<int32_t>(std::clamp(std::strtol(text, nullptr, 10), 0L, 100L)) : 10;
    if (snes_profile_get(guid, "Name", text, sizeof text)) launcher_text::copy(m->pad_name[p], text);
    reload_player_display(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadState* pads, int32_t count) {
    if (!is_snes(m)) return;
    if (!pads) count = 0;
    for (int p = 0; p < 2 && count > 0; ++p) {
        // There are two players here, so 1 - p is the other one: 0 gives 1 and 1 gives 0.
        const int other = 1 - p;
        if (m->settings.player_source[p] != 2 || m->settings.pad_guid[p][0]) continue;
        const bool other_pad = m->settings.player_source[other] == 2;
        for (int32_t i = 0; i < count; ++i) {
            // A pad held by the other player is passed over and there is no sharing fallback. With
            // one pad and two gamepad players without a GUID, player 0 gets it and player 1 stays
            // without.
            if (!pads[i].guid[0] || (other_pad && !std::strcmp(pads[i].guid, m->settings.pad_guid[other]))) continue;
            launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
            // A newly assigned pad brings its stored controls, dead zone and name with it. The
            // call counts players from 1.
            launcher_binds_apply_snes_pad_profile(m, p + 1);
            break;
        }
    }
    // The second pass also covers players given a pad just above. A stored name goes first, then
    // the name of the connected pad with the same GUID; with neither, the model's name stays.
    for (int p = 0; p < 2; ++p) {
        if (m->settings.player_source[p] != 2 || !m->settings.pad_guid[p][0]) continue;
        char name[64];
        if (snes_profile_get(m->settings.pad_guid[p], "Name", name, sizeof name)) {
            launcher_text::copy(m->pad_name[p], name);
            continue;
        }
        for (int32_t i = 0; i < count; ++i)
            if (!std::strcmp(pads[i].guid, m->settings.pad_guid[p])) {
                launcher_text::copy(m->pad_name[p], pads[i].name);
                m->pad_instance_id[p] = pads[i].instance_id;
                break;
            }
    }
}
