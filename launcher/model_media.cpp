/*
 * Applies the launcher's media choices to a LauncherModel: memory cards, tpak cartridges, the
 * battery save, MSU-1 and HD packs, solar settings, the zapper and the password. Most setters
 * check that the model exists and that the feature is offered or the index is in range, then write
 * to the model's settings and refresh what depends on them. Card and tpak inspection results are
 * cached in the model, so a path change must be followed by a new inspection. The battery-save
 * tools change the save file only after a backup has been written and read back. Password commits
 * end in a reload, so the text shown comes from disk.
 */
#include "launcher/model_media.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/bindings_dispatch.h"
#include "launcher/console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/model_cartridge.h"
#include "launcher/rom_patch.h"
#include "launcher/settings_io.h"

namespace fs = std::filesystem;

namespace {

LauncherSettings& S(LauncherModel* m) { return m->settings; }

bool is_psx(const LauncherModel* m) { return launcher_platform_is(m->system_profile, "psx"); }

// Any nonzero value counts as on and becomes 0. The two overloads exist because the model keeps
// its flags as both int32_t and uint8_t.
void flip(int32_t& v) { v = v ? 0 : 1; }
void flip(uint8_t& v) { v = v ? 0 : 1; }

// Refreshes the cached state of one card. The fields are reset before anything can fail, so an
// empty path, a missing callback or an unreadable card leaves the slot not ready instead of
// showing the previous card's blocks.
void inspect_memcard(LauncherModel* m, int slot) {
    m->memcard_created[slot] = 0;
    m->memcard_inspect_flag[slot] = 0;
    m->memcard_ready[slot] = 0;
    m->memcard_used_mask[slot] = 0;
    const char* path = S(m).memcard_path[slot];
    if (!m->memcard_inspect || !*path) return;
    LauncherMemcardInfo info{};
    if (!m->memcard_inspect(path, &info)) return;
    uint16_t mask = 0;
    // Packs the 15 block flags into bits 0 to 14: with blocks 0 and 2 in use the mask is 1 + 4 =
    // 5.
    for (int b = 0; b < 15; ++b)
        if (info.block_used[b]) mask |= static_cast<uint16_t>(1u << b);
    m->memcard_used_mask[slot] = mask;
    m->memcard_ready[slot] = 1;
    m->memcard_inspect_flag[slot] = info.flag != 0 ? 1 : 0;
}

// Also serves as the null check for the tpak functions: a null model has 0 ports, so no port is in
// range.
bool port_in_range(const LauncherModel* m, int32_t port) {
    return port >= 0 && port < launcher_model_pak_ports(m);
}

// Largest battery save the tools take: far above any console's save chip.
constexpr uint64_t kMaxSaveBytes = 1u << 20;

// A backup name that no earlier backup holds, so none is ever overwritten.
std::string free_backup_name(const std::string& save) {
    // Tries save.bak, then save.bak2, save.bak3 and so on up to save.bak9999. If that last name is
    // taken too, the result is empty, and callers must treat it as a failed backup.
    std::string name = save + ".bak";
    for (int n = 2; path_exists(name) && n < 10000; ++n) name = save + ".bak" + std::to_string(n);
    return path_exists(name) ? std::string() : name;
}

// Copies the current save to a new backup and reads it back; empty when the
// backup could not be made whole.
std::string back_up_save(const std::string& save, const std::vector<uint8_t>& bytes) {
    // `bytes` must be the content the caller has just read from the save. The read-back is
    // compared with it in full, so a short or altered backup is not accepted.
    const std::string backup = free_backup_name(save);
    if (backup.empty()) return {};
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!write_settings_file(backup, data)) return {};
    std::vector<uint8_t> check;
    if (!lm_read_whole_file(backup.c_str(), &check, kMaxSaveBytes) || check != bytes) return {};
    return backup;
}

// Outcomes of the battery-save tools: a failure, or what was done.
void save_failed(LauncherModel* m, const std::string& text) { lm_set_status(m, kStatusBatterySave, true, text.c_str()); }
void save_done(LauncherModel* m, const std::string& text) { lm_set_status(m, kStatusBatterySave, false, text.c_str()); }

// Password record inside the binary save.
constexpr char kPasswordMagic[8] = "QMPASS1";
constexpr uint8_t kPasswordSeed = 0x5A;
constexpr uint8_t kPasswordMultiplier = 31;
// Record layout: bytes 0 to 7 hold the magic with its closing NUL, byte 8 the value 1, bytes 9 to
// 20 the twelve digits, and byte 21 the check value. Reload and commit both rely on these offsets.
constexpr int kPasswordRecord = 22;

// Rolling check over the digits, reduced to its low byte. Unsigned wrap-around does not affect
// that byte. Twelve digits of 1 start at 1 ^ 0x5A = 91, the next step gives 91 * 31 + 1 = 2822,
// whose low byte is 6, and the last step leaves 38.
uint8_t password_check(const uint8_t digits[12]) {
    uint32_t v = digits[0] ^ kPasswordSeed;
    for (int i = 1; i < 12; ++i) v = v * kPasswordMultiplier + digits[i];
    return static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

// Inspects at once so that the cached block mask belongs to the new path. An empty path simply
// leaves the slot not ready.
void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    launcher_text::copy(S(m).memcard_path[slot], path);
    inspect_memcard(m, slot);
}

void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path) {
    if (!m || slot < 0 || slot > 1 || launcher_text::empty(path)) return;
    const auto format = launcher_console_stores().memcard_format_file;
    // The formatter reports success as 0. On failure the slot keeps its earlier path and
    // inspection result.
    if (!format || format(path) != 0) {
        lm_set_status(m, kStatusGeneral, true, (std::string("Could not create the memory card ") + path + ".").c_str());
        return;
    }
    launcher_model_set_memcard_path(m, slot, path);
    // Must come after the path is set, because the inspection in that call resets this flag to 0.
    m->memcard_created[slot] = 1;
}

void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot) {
    if (m && slot >= 0 && slot <= 1) S(m).memcard_enabled[slot] = S(m).memcard_enabled[slot] == 0 ? 1 : 0;
}

// Bit mask of used blocks, not a count. The cached inspection result is preferred; the profile's
// own reader is a fallback for hosts without an inspect callback, and it reads the card again on
// each call because the model is const here.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int32_t slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    if (m->memcard_ready[slot]) return m->memcard_used_mask[slot];
    // A newly created card, or one that the host's callback could not read, reports no used blocks
    // and does not go on to the fallbacks below.
    if (m->memcard_created[slot] || m->memcard_inspect) return 0;
    const LauncherSystemProfile* sp = m->system_profile;
    if (sp && sp->memcard_reader && m->settings.memcard_path[slot][0]) {
        LauncherMemcardInfo info{};
        if (sp->memcard_reader(m->settings.memcard_path[slot], &info)) {
            uint16_t mask = 0;
            for (int b = 0; b < 15; ++b)
                if (info.block_used[b]) mask |= static_cast<uint16_t>(1u << b);
            return mask;
        }
    }
    return slot == 0 ? 37 : 9;
}

int32_t launcher_model_multitap_available(const LauncherModel* m) {
    return m && m->player_count > 2 && is_psx(m) ? 1 : 0;
}

// The stored setting survives while multitap is unavailable; it just reads as off.
int32_t launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!m || m->player_count < 3 || !is_psx(m)) return;
    flip(S(m).multitap);
    // Turning multitap off leaves two visible players, so a selected player beyond them must move
    // back. With five players and config_player 4, switching off gives visible = 2 and
    // config_player = 1.
    const int32_t visible = S(m).multitap ? std::min(m->player_count, 8) : 2;
    if (m->config_player >= visible) m->config_player = visible - 1;
}

int32_t launcher_model_multitap_analog_available(const LauncherModel* m) {
    if (!m || m->player_count <= 2 || !is_psx(m)) return 0;
    // Unavailable only when the pad mode is shared by the players and fixed at 2. With per-player
    // pad modes the fixed value does not matter.
    return !m->per_player_pad_mode && m->fixed_pad_mode == 2 ? 0 : 1;
}

int32_t launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) flip(S(m).multitap_analog);
}

int32_t launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->stylus_offered ? 1 : 0; }

// The setting has three states: negative is off, while 0 (no explicit choice) and positive are on.
int32_t launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    // Writes 1 or -1, never 0, so the choice is explicit. From the unset 0, which reads as on, the
    // first toggle gives -1.
    if (launcher_model_virtual_stylus_available(m)) S(m).virtual_stylus = S(m).virtual_stylus < 0 ? 1 : -1;
}

// Number of usable tpak ports, at most 4. A profile with fixed ports follows the visible players
// alone; otherwise m->tpak_ports limits it too, so 4 visible players and 1 port give 1.
int32_t launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    const int32_t n = launcher_model_visible_player_count(m);
    if (m->system_profile && m->system_profile->tpak_ports_fixed) return std::clamp(n, 0, 4);
    return std::clamp(std::min(n, m->tpak_ports), 0, 4);
}

// Accepts ports 0 to 3 whatever the number of visible ports. Old information is wiped first, so
// after a failed inspection the port is not ready and shows nothing of the previous cartridge.
void lm_inspect_tpak(LauncherModel* m, int32_t port) {
    if (!m || port < 0 || port > 3) return;
    std::memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_ready[port] = 0;
    const char* rom = S(m).tpak_rom_path[port];
    if (!m->tpak_inspect || !*rom) return;
    TpakCartInfo info{};
    // A null save pointer tells the callback that no save was chosen.
    const char* save = S(m).tpak_save_path[port][0] ? S(m).tpak_save_path[port] : nullptr;
    if (!m->tpak_inspect(rom, save, &info)) return;
    // The callback fills fixed-size character arrays; ending each one here keeps later string
    // reads inside them even if the callback left no terminator.
    info.cart_title[sizeof info.cart_title - 1] = '\0';
    info.save_text[sizeof info.save_text - 1] = '\0';
    info.cart_id[sizeof info.cart_id - 1] = '\0';
    m->tpak_info[port] = info;
    m->tpak_ready[port] = 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path) {
    if (!port_in_range(m, port)) return;
    launcher_text::copy(S(m).tpak_rom_path[port], path);
    // Choosing a ROM switches the port on, even after an explicit off. An empty path leaves the
    // flag as it was.
    if (S(m).tpak_rom_path[port][0]) S(m).tpak_enabled[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path) {
    if (!port_in_range(m, port)) return;
    launcher_text::copy(S(m).tpak_save_path[port], path);
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int32_t port) {
    if (!port_in_range(m, port)) return;
    S(m).tpak_rom_path[port][0] = '\0';
    S(m).tpak_save_path[port][0] = '\0';
    // Returns the flag to 0, where the enabled state follows the ROM path. With the path now empty
    // the port reads as off.
    S(m).tpak_enabled[port] = 0;
    lm_inspect_tpak(m, port);
}

// Positive is on and negative is off; 0 means no choice yet, which reads as on when a ROM is set.
int32_t launcher_model_tpak_enabled(const LauncherModel* m, int32_t port) {
    if (!port_in_range(m, port)) return 0;
    const int32_t v = m->settings.tpak_enabled[port];
    if (v > 0) return 1;
    if (v < 0) return 0;
    return m->settings.tpak_rom_path[port][0] ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port) {
    if (!port_in_range(m, port)) return;
    // Off is stored as -1 because a 0 would read as on again while a ROM path is set.
    S(m).tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

bool launcher_is_valid_save_size(uint64_t size) {
    // Save chips come in powers of two from 512 bytes (the smallest EEPROM)
    // up to the largest flash or SRAM of any console served.
    return size >= 512 && size <= (512u << 10) && (size & (size - 1)) == 0;
}

// Replaces the battery save with the chosen file. The order matters: the incoming file is checked
// first, then the current save is backed up, and only then is the save written, so an early
// failure leaves it untouched.
void launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!m || launcher_text::empty(m->save_path) || launcher_text::empty(path)) return;
    const std::string save = m->save_path;
    std::error_code ec;
    // An error here, such as a save that does not exist yet, counts as "not the same file" and the
    // import goes on.
    if (fs::equivalent(path, save, ec) && !ec) {
        save_failed(m, "That file is already the game's save file; nothing was changed.");
        return;
    }
    std::vector<uint8_t> incoming;
    // Anything other than a regular file counts as 0 bytes and is refused. The size is tested
    // again on the bytes read, since the file can change between the two steps.
    const uint64_t on_disk = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    if (ec || !launcher_is_valid_save_size(on_disk) ||
        !lm_read_whole_file(path, &incoming, kMaxSaveBytes) ||
        !launcher_is_valid_save_size(incoming.size())) {
        save_failed(m, "Not imported: " + std::string(launcher_text::file_name(path)) +
                           " is not a save file of a valid size.");
        return;
    }
    // Stays empty when there was no save to keep, which selects the shorter success message at the
    // end.
    std::string backup;
    if (path_exists(save)) {
        std::vector<uint8_t> current;
        if (!lm_read_whole_file(save.c_str(), &current, kMaxSaveBytes)) {
            save_failed(m, "Not imported: the current save cannot be read to back it up.");
            return;
        }
        backup = back_up_save(save, current);
        if (backup.empty()) {
            save_failed(m, "Not imported: the current save could not be backed up.");
            return;
        }
    }
    std::error_code dir_ec;
    const fs::path folder = fs::path(save).parent_path();
    // A bare file name has no parent folder to create. An error here is not reported by itself,
    // because the write that follows fails if the folder is missing.
    if (!folder.empty()) fs::create_directories(folder, dir_ec);
    const std::string_view data(reinterpret_cast<const char*>(incoming.data()), incoming.size());
    if (!write_settings_file(save, data)) {
        save_failed(m, "Not imported: the save file could not be written; the old save is unchanged.");
        return;
    }
    save_done(m, backup.empty() ? "Save imported." : "Save imported; the previous save is kept as " + backup + ".");
}

// Removes the save only once a verified backup exists. With no save file there is nothing to
// clear, and no status is set.
void launcher_model_clear_sram(LauncherModel* m) {
    if (!m || launcher_text::empty(m->save_path)) return;
    const std::string save = m->save_path;
    if (!path_exists(save)) return;
    std::vector<uint8_t> current;
    if (!lm_read_whole_file(save.c_str(), &current, kMaxSaveBytes)) {
        save_failed(m, "Not cleared: the save cannot be read to back it up.");
        return;
    }
    const std::string backup = back_up_save(save, current);
    if (backup.empty()) {
        save_failed(m, "Not cleared: the save could not be backed up.");
        return;
    }
    if (!remove_settings_file(save)) {
        save_failed(m, "Not cleared: the save file could not be removed.");
        return;
    }
    save_done(m, "Save cleared; it is kept as " + backup + ".");
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->msu1_offered) flip(S(m).msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    if (m) launcher_text::copy(S(m).msu1_dir, path);
}

// Writes a patched copy beside the ROM and switches the launcher to it; the source ROM is not
// written to. Failures return before the offer flags change, so the offer stays open.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_offer || !m->rom_set || launcher_text::empty(m->msu1_patch_path)) return;
    std::vector<uint8_t> rom, patch, patched;
    if (!lm_read_whole_file(m->rom_path, &rom, corvane::launcher::kRomImageLimit) ||
        !lm_read_whole_file(m->msu1_patch_path, &patch, corvane::launcher::kRomImageLimit))
        return;
    if (!corvane::launcher::ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), patched)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    const std::string_view rom_path = m->rom_path;
    const std::string_view name = launcher_text::file_name(rom_path);
    const std::string_view folder = rom_path.substr(0, rom_path.size() - name.size());
    // The dot is searched for in the file name alone, so a dot in a folder name is not taken for
    // an extension. "games/foo.sfc" becomes "games/foo.msu1.sfc", and a name without a dot just
    // gains ".msu1".
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    std::string output = std::string(folder) + std::string(stem) + ".msu1" + std::string(extension);
    // Overlong paths are refused before anything is written.
    if (output.size() >= 600) return;
    const std::string_view data(reinterpret_cast<const char*>(patched.data()), patched.size());
    if (!write_settings_file(output, data)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", output.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", output.c_str());
    m->msu1_patch_offer = 0;
    m->msu1_patch_handled = 1;
    launcher_model_set_rom(m, output.c_str());
}

// Closes the offer with the same two flags as a successful patch, but keeps the current ROM.
void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_offer) return;
    m->msu1_patch_offer = 0;
    m->msu1_patch_handled = 1;
}

namespace {

// Strips spaces and tabs from both ends only; text made of nothing else is stored as empty.
void set_trimmed(const char* text, char* out, std::size_t capacity) {
    std::string_view v = launcher_text::or_empty(text);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    launcher_text::copy(out, capacity, v);
}

}  // namespace

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m && m->solar_offered) set_trimmed(text, S(m).solar_zip, sizeof S(m).solar_zip);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->solar_offered) set_trimmed(text, S(m).solar_country, sizeof S(m).solar_country);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t source) {
    if (m && m->solar_offered) S(m).solar_source = source != 0 ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t step) {
    if (m && m->solar_offered) S(m).solar_manual_step = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t value) {
    // Out-of-range values are pulled to the nearest limit, so 2000 is stored as 1200 and 100 as
    // 300.
    if (m && m->solar_offered) S(m).solar_full_sun = std::clamp(value, 300, 1200);
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->hdpack_offered) flip(S(m).hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    if (m) launcher_text::copy(S(m).hdpack_dir, path);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    // Declared before the checks and the binding call, so it is destroyed after that call and on
    // the early return as well.
    ConsoleStoreWriteReport report(m);
    if (!m || !m->zapper_offered) return;
    flip(m->zapper_mouse);
    // The call takes both zapper flags together, so the unchanged one is passed along with its
    // current value.
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    ConsoleStoreWriteReport report(m);
    if (!m || !m->zapper_offered) return;
    flip(m->zapper_crosshair);
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

// Loads the password into password_text. The text is emptied first, so a missing file or a damaged
// record shows as no password. A binary save path takes precedence: if its record is invalid, the
// text file is not tried.
void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->password_text[0] = '\0';
    if (!launcher_text::empty(m->password_save_path)) {
        std::FILE* f = std::fopen(m->password_save_path, "rb");
        if (!f) return;
        uint8_t record[kPasswordRecord];
        // An offset of 0 or less means the record is at the start of the file, where the stream
        // already stands.
        const bool seeked = m->password_offset <= 0 || std::fseek(f, m->password_offset, SEEK_SET) == 0;
        const bool read = seeked && std::fread(record, 1, sizeof record, f) == sizeof record;
        std::fclose(f);
        if (!read || std::memcmp(record, kPasswordMagic, 8) != 0 || record[8] != 1) return;
        const uint8_t* digits = record + 9;
        // Digits are stored as the values 1 to 8, not as characters. The range is checked before
        // the check value, so anything outside it is rejected even when the check value matches.
        for (int i = 0; i < 12; ++i)
            if (digits[i] < 1 || digits[i] > 8) return;
        if (password_check(digits) != record[21]) return;
        // Shown in three groups of four, such as 1234-5678-1234. Commit skips the dashes, so this
        // text can be entered again unchanged.
        std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", digits[0],
                      digits[1], digits[2], digits[3], digits[4], digits[5], digits[6], digits[7],
                      digits[8], digits[9], digits[10], digits[11]);
        return;
    }
    if (launcher_text::empty(m->password_text_path)) return;
    std::string contents;
    if (!path_exists(m->password_text_path) || !read_settings_file(m->password_text_path, &contents)) return;
    std::string_view line(contents);
    // Only the first line counts. Without a newline, find returns npos and substr keeps the whole
    // text; the loop then drops the carriage return of a CRLF ending.
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    launcher_text::copy(m->password_text, line);
}

// Saves an entered password to the binary save if one is configured, otherwise to the text file.
// For the binary save, a wrong character or a digit count other than twelve returns before any
// file is touched, and password_text keeps its value.
void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return;
    if (launcher_text::empty(m->password_save_path)) {
        if (launcher_text::empty(m->password_text_path)) return;
        std::string line = launcher_text::or_empty(text);
        // Line breaks are removed because reload reads back just the first line.
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }),
                   line.end());
        write_settings_file(m->password_text_path, line + "\n");
        launcher_model_password_reload(m);
        return;
    }
    uint8_t digits[12];
    int count = 0;
    for (const char* p = launcher_text::or_empty(text); *p; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-') continue;
        // The count is tested before the digit is stored, so a thirteenth digit rejects the entry
        // instead of running past the array.
        if (c < '1' || c > '8' || count == 12) return;
        digits[count++] = static_cast<uint8_t>(c - '0');
    }
    if (count != 12) return;
    const std::string path = m->password_save_path;
    std::string bytes;
    // The save must already be readable; a password alone does not create one.
    if (!read_settings_file(path, &bytes)) return;
    const std::size_t offset = m->password_offset > 0 ? static_cast<std::size_t>(m->password_offset) : 0;
    const std::size_t size = m->password_save_size > 0 ? static_cast<std::size_t>(m->password_save_size) : 2048;
    // Grows a short save with zero bytes to its configured size, or further if the record would
    // not fit: size 2048 with offset 2040 needs 2040 + 22 = 2062. A longer file keeps its length,
    // and bytes outside the record keep their values.
    const std::size_t needed = std::max(size, offset + kPasswordRecord);
    if (bytes.size() < needed) bytes.resize(needed, '\0');
    uint8_t record[kPasswordRecord];
    std::memcpy(record, kPasswordMagic, 8);
    record[8] = 1;
    std::memcpy(record + 9, digits, 12);
    record[21] = password_check(digits);
    std::memcpy(bytes.data() + offset, record, sizeof record);
    write_settings_file(path, bytes);
    launcher_model_password_reload(m);
}
