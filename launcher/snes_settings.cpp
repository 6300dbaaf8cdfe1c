/*
 * Moves SNES settings between an INI file and the launcher's record, and edits the gamepad control
 * order and per-gamepad sections. One table, kSettings, drives both directions: loading scans the
 * file and converts each matching value, saving compares the record with a baseline and writes
 * only the rows that changed. The gamepad functions keep nothing in memory; they read the order
 * from disk, change a slot and write the whole list back. Settings use the profile's config path,
 * while gamepad order and profile sections use launcher_binds_config_path().
 */
#include "launcher/snes_settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/binding_files.h"
#include "launcher/fixed_text.h"
#include "launcher/ini_kv_writer.h"
#include "launcher/settings_io.h"

// Static storage starts zeroed, so quarl_launcher_relaunch_exe returns false until a path is put
// here.
char g_last_relaunch_exe[512];

namespace {

// Selects how convert reads a value and how written_form writes it. Text rows go through neither,
// since their characters are copied unchanged.
enum class Kind { Integer, Boolean, OutputMethod, Text, DisplayAspect, VSync };

// Ties one INI key to one field of LauncherSettings. Exactly one of number and text is set, and
// kind tells which: text for Kind::Text, number for the others. Calling the other one would call a
// null pointer.
struct SettingRow {
    const char* section;
    const char* key;
    Kind kind;
    // Saving checks these limits for each numeric row; loading checks them for Integer and
    // Boolean, as the other kinds accept fixed words only.
    int min, max;
    // A null gate means the row always applies. Otherwise the named profile field must be
    // non-zero, or the row is neither loaded nor saved.
    int32_t LauncherProfile::*gate;
    // Functions are used rather than member pointers because a member pointer cannot name an array
    // element such as player_source[1].
    int32_t* (*number)(LauncherSettings&);
    char* (*text)(LauncherSettings&);
    int text_size;
};

// Each macro fills the last three columns, number, text and text_size, in that order. Moving those
// fields in SettingRow means changing both macros.
#define NUM(field) [](LauncherSettings& s) -> int32_t* { return &s.field; }, nullptr, 0
#define TXT(field) nullptr, [](LauncherSettings& s) -> char* { return s.field; }, sizeof(LauncherSettings::field)

// To add a setting, add a row; load and save pick it up without further code. Limits are in the
// record's numbers, not the file's, so VSync runs from 1 to 3 although the file holds 0, 1 or
// adaptive.
const SettingRow kSettings[] = {
    {"Graphics", "WindowScale", Kind::Integer, 1, 8, nullptr, NUM(window_scale)},
    {"Graphics", "Fullscreen", Kind::Integer, 0, 2, nullptr, NUM(fullscreen)},
    {"Graphics", "IgnoreAspectRatio", Kind::Boolean, 0, 1, nullptr, NUM(ignore_aspect_ratio)},
    {"Graphics", "LinearFiltering", Kind::Boolean, 0, 1, nullptr, NUM(linear_filter)},
    {"Graphics", "OutputMethod", Kind::OutputMethod, 0, 2, nullptr, NUM(output_method)},
    {"Graphics", "Shader", Kind::Text, 0, 0, &LauncherProfile::shader_offered, TXT(shader_path)},
    {"Graphics", "DisplayAspect", Kind::DisplayAspect, 0, 2, &LauncherProfile::display_aspect_offered,
     NUM(aspect_index)},
    {"Graphics", "FrameBlend", Kind::Boolean, 0, 1, &LauncherProfile::frame_blend_offered,
     NUM(frame_blend)},
    {"Graphics", "VSync", Kind::VSync, 1, 3, &LauncherProfile::vsync_offered, NUM(vsync)},
    {"Graphics", "Renderer", Kind::Text, 0, 0, &LauncherProfile::renderer_offered, TXT(renderer_name)},
    {"Sound", "EnableAudio", Kind::Boolean, 0, 1, nullptr, NUM(audio_enabled)},
    {"Sound", "AudioFreq", Kind::Integer, 8000, 96000, nullptr, NUM(audio_freq)},
    {"Sound", "Volume", Kind::Integer, 0, 100, nullptr, NUM(volume)},
    {"Sound", "Msu1Enabled", Kind::Boolean, 0, 1, &LauncherProfile::msu1_offered, NUM(msu1_enabled)},
    {"Sound", "Msu1Dir", Kind::Text, 0, 0, &LauncherProfile::msu1_offered, TXT(msu1_dir)},
    {"General", "SkipLauncher", Kind::Boolean, 0, 1, nullptr, NUM(skip_launcher)},
    {"General", "RunAhead", Kind::Integer, 0, 4, &LauncherProfile::run_ahead_offered, NUM(run_ahead)},
    {"Rewind", "Enabled", Kind::Boolean, 0, 1, &LauncherProfile::rewind_offered, NUM(rewind_enabled)},
    {"Rewind", "Depth", Kind::Integer, 1, 600, &LauncherProfile::rewind_offered, NUM(rewind_depth)},
    {"Rewind", "Interval", Kind::Integer, 1, 60, &LauncherProfile::rewind_offered,
     NUM(rewind_interval)},
    {"Controller", "SourceP1", Kind::Integer, 0, 2, nullptr, NUM(player_source[0])},
    {"Controller", "SourceP2", Kind::Integer, 0, 2, nullptr, NUM(player_source[1])},
    {"GamepadMap", "Deadzone", Kind::Integer, 0, 100, nullptr, NUM(deadzone_pct[0])},
    {"GamepadMap", "DeadzoneP2", Kind::Integer, 0, 100, nullptr, NUM(deadzone_pct[1])},
    {"Controller", "GuidP1", Kind::Text, 0, 0, nullptr, TXT(pad_guid[0])},
    {"Controller", "GuidP2", Kind::Text, 0, 0, nullptr, TXT(pad_guid[1])},
};

#undef NUM
#undef TXT

// Listed in the file's slot order, not the order of the launcher's buttons. Slot 6 belongs to SNES
// A and defaults to the gamepad's "B", and slot 7, SNES B, to "A".
const char* const kSnesGamepadDefaultControls[kSnesControls] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
    "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// SNES profile button (Up Down Left Right A B X Y L R Start Select) -> slot.
constexpr int kSnesUiToGamepadConfig[kSnesControls] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by the button code that snes_gamepad_set_button receives with kind 1, so the order is
// fixed and the code limit there must follow the length.
const char* const kControlNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",
                                       "Start", "L3", "R3", "Lb",  "Rb",       "DpadUp",
                                       "DpadDown", "DpadLeft", "DpadRight"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Dropping a trailing carriage return lets files with Windows line ends read the same as others.
std::string_view strip_line(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool is_snes_console(const LauncherProfile* profile) {
    return profile && profile->console_name &&
           launcher_text::equal_ci(profile->console_name, "SUPER NINTENDO");
}

std::string profile_config_path(const LauncherProfile* profile) {
    return launcher_text::empty(profile->config_path) ? std::string("config.ini")
                                                      : std::string(profile->config_path);
}

// Whole decimal number, optional sign, no other characters, no overflow.
bool parse_decimal(std::string_view text, long long* out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // A sign with no digit after it is not a number.
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Tests before multiplying, since signed overflow is undefined. With v at
        // 922337203685477580 a digit 7 gives exactly LLONG_MAX and passes, while a digit 8 lowers
        // the limit to 922337203685477579 and is refused.
        if (v > (LLONG_MAX - (text[i] - '0')) / 10) return false;
        v = v * 10 + (text[i] - '0');
    }
    *out = negative ? -v : v;
    // The magnitude is tested, not the signed result, so -2147483647 is the lowest number
    // accepted. The output may already be set when this returns false.
    return v <= INT_MAX;
}

// Turns file text into the record's number. The output is written only on success, so a bad value
// in the file leaves the setting as it was.
bool convert(const SettingRow& row, std::string_view v, int32_t* out) {
    long long n = 0;
    auto in_range = [&](long long x) { return x >= row.min && x <= row.max; };
    switch (row.kind) {
        case Kind::Integer:
            if (!parse_decimal(v, &n) || !in_range(n)) return false;
            *out = static_cast<int32_t>(n);
            return true;
        case Kind::Boolean:
            if (launcher_text::equal_ci(v, "true")) return *out = 1, true;
            if (launcher_text::equal_ci(v, "false")) return *out = 0, true;
            // The row's limits are 0 and 1, so a number such as 2 is refused rather than taken as
            // true.
            if (!parse_decimal(v, &n) || !in_range(n)) return false;
            *out = static_cast<int32_t>(n);
            return true;
        case Kind::OutputMethod:
            if (launcher_text::equal_ci(v, "SDL")) return *out = 0, true;
            if (launcher_text::equal_ci(v, "SDL-Software")) return *out = 1, true;
            if (launcher_text::equal_ci(v, "OpenGL")) return *out = 2, true;
            return false;
        case Kind::DisplayAspect:
            if (launcher_text::equal_ci(v, "4:3") || launcher_text::equal_ci(v, "CRT") || v == "0")
                return *out = 0, true;
            if (launcher_text::equal_ci(v, "8:7") || launcher_text::equal_ci(v, "SquarePixels") ||
                v == "1")
                return *out = 1, true;
            if (launcher_text::equal_ci(v, "1:1") || launcher_text::equal_ci(v, "SquareFrame") ||
                v == "2")
                return *out = 2, true;
            return false;
        case Kind::VSync:
            // File and record number this differently: "1" becomes 1, "0" becomes 2 and "adaptive"
            // becomes 3. A literal "2" or "3" in the file is refused.
            if (v == "1" || launcher_text::equal_ci(v, "true")) return *out = 1, true;
            if (v == "0" || launcher_text::equal_ci(v, "false")) return *out = 2, true;
            if (launcher_text::equal_ci(v, "adaptive")) return *out = 3, true;
            return false;
        case Kind::Text:
            return false;
    }
    return false;
}

// Gives text that convert reads back to the same number. The last choice in each chain takes
// whatever is left, so the caller must check the row's limits first, as launcher_settings_save
// does.
std::string written_form(const SettingRow& row, int32_t v) {
    switch (row.kind) {
        case Kind::Boolean:
            return v ? "1" : "0";
        case Kind::OutputMethod:
            return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
        case Kind::DisplayAspect:
            return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
        case Kind::VSync:
            return v == 1 ? "1" : v == 2 ? "0" : "adaptive";
        default:
            return std::to_string(v);
    }
}

// The profile is dereferenced for gated rows, so it must not be null; load and save both return
// early in that case.
bool gate_open(const SettingRow& row, const LauncherProfile* profile) {
    return !row.gate || profile->*row.gate != 0;
}

// Calls `visit` (section, line) for every kept line of the config file.
template <typename Visit>
void scan_config(const std::string& path, Visit visit) {
    // Owns the text that the lines given to visit point into, so a visitor must copy whatever it
    // wants to keep.
    std::string contents;
    if (!read_settings_file(path, &contents)) return;
    std::string section;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        const std::string_view line = strip_line(std::string_view(contents).substr(at, end - at));
        // For a last line without a newline this lands one past the size, which ends the loop.
        at = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without a closing bracket sets an empty section name. No row of kSettings
            // has one, so the keys below it are ignored until the next header.
            section.assign(close == std::string_view::npos ? std::string_view() : trim(line.substr(1, close - 1)));
            continue;
        }
        // A visitor returns false to stop the scan early.
        if (!visit(section, line)) return;
    }
}

// Turns a stored control name into the text shown to the player, for example "Lb" into "L1". Names
// outside the table, such as "A", are shown as stored. The output must have room for
// kLauncherLabelSize characters.
void control_label(const char* name, char* out) {
    static constexpr struct {
        const char* name;
        const char* shown;
    } kShown[] = {{"DpadUp", "D-Pad Up"},   {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                  {"DpadRight", "D-Pad Right"}, {"Lb", "L1"},          {"Rb", "R1"},
                  {"Back", "Back"},         {"Guide", "Guide"},       {"Start", "Start"},
                  {"L1", "L1"},             {"L2", "L2"},             {"L3", "L3"},
                  {"R1", "R1"},             {"R2", "R2"},             {"R3", "R3"}};
    for (const auto& entry : kShown)
        if (launcher_text::equal_ci(name, entry.name)) {
            launcher_text::copy(out, kLauncherLabelSize, entry.shown);
            return;
        }
    launcher_text::copy(out, kLauncherLabelSize, name);
}

// The prefix takes 11 of the 95 usable characters, so a guid longer than 84 is cut. Reading and
// writing both build the name here and therefore cut it alike.
std::string profile_section(const char* guid) {
    char section[96];
    std::snprintf(section, sizeof section, "Controller.%s", guid);
    return section;
}

}  // namespace

bool launcher_settings_supported(const LauncherProfile* profile) { return is_snes_console(profile); }

// Overwrites only fields whose key is present, allowed by its gate and valid, so the caller should
// fill in defaults beforehand. The scan runs to the end of the file, so when a key is repeated the
// last valid value wins.
void launcher_settings_load(LauncherSettings* settings, const LauncherProfile* profile) {
    if (!settings || !is_snes_console(profile)) return;
    const std::string path = profile_config_path(profile);
    scan_config(path, [&](const std::string& section, std::string_view line) {
        if (line.size() > 2047) return true;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return true;
        const std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        for (const SettingRow& row : kSettings) {
            if (!launcher_text::equal_ci(section, row.section) || !launcher_text::equal_ci(key, row.key) ||
                !gate_open(row, profile))
                continue;
            if (row.kind == Kind::Text) {
                // Text is taken whole, so a path may contain '#' or ';'. A value that would not
                // fit with its terminator is ignored, because a shortened path would name
                // something else.
                if (value.size() < static_cast<std::size_t>(row.text_size))
                    launcher_text::copy(row.text(*settings), row.text_size, value);
            } else {
                // Numeric values may carry a trailing comment: "3 ; note" is cut at the semicolon
                // and trimmed to "3". Without a comment the cut is npos and the whole value is
                // used.
                const std::size_t cut = value.find_first_of("#;");
                int32_t converted = 0;
                if (convert(row, trim(value.substr(0, cut)), &converted)) *row.number(*settings) = converted;
            }
            break;
        }
        return true;
    });
}

// Compares the record with the baseline row by row, so keys the player did not change keep their
// text in the file, even where it was invalid and load skipped it.
void launcher_settings_save(const LauncherSettings* current, const LauncherSettings* baseline,
                            const LauncherProfile* profile) {
    if (!current || !baseline || !is_snes_console(profile)) return;
    const std::string path = profile_config_path(profile);
    // The row accessors take a non-const reference, so they work on copies of the caller's
    // records.
    LauncherSettings now = *current;
    LauncherSettings before = *baseline;
    for (const SettingRow& row : kSettings) {
        if (!gate_open(row, profile)) continue;
        if (row.kind == Kind::Text) {
            const char* a = row.text(now);
            const char* b = row.text(before);
            // Both buffers must hold a terminator within their size before strcmp and strpbrk may
            // run over them.
            if (!std::memchr(a, 0, row.text_size) || !std::memchr(b, 0, row.text_size)) continue;
            // A line break inside the value would split it into two lines of the INI file, so such
            // text is not written.
            if (!std::strcmp(a, b) || std::strpbrk(a, "\r\n")) continue;
            launcher_ini_kv_write(path.c_str(), row.section, row.key, a);
        } else {
            const int32_t v = *row.number(now);
            if (v == *row.number(before) || v < row.min || v > row.max) continue;
            launcher_ini_kv_write(path.c_str(), row.section, row.key, written_form(row, v).c_str());
        }
    }
    // These two switches follow from the player source, so they are written only when it changes:
    // 2 gives "true", any other source "false".
    for (int p = 0; p < 2; ++p)
        if (now.player_source[p] != before.player_source[p])
            launcher_ini_kv_write(path.c_str(), "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                  now.player_source[p] == 2 ? "true" : "false");
}

std::string snes_gamepad_order_text(const char order[kSnesControls][kSnesControlSize]) {
    std::string joined;
    for (int i = 0; i < kSnesControls; ++i) {
        if (i) joined += ", ";
        joined += order[i];
    }
    // Terminated names have at most 47 characters, so twelve of them and eleven two-character
    // separators make 586, below this cap.
    if (joined.size() > 767) joined.resize(767);
    return joined;
}

// Index 1 selects the second player's key; any other index writes the first player's.
void snes_gamepad_write_config_text(int player_index, const std::string& text) {
    launcher_ini_kv_write(launcher_binds_config_path().c_str(), "GamepadMap",
                          player_index == 1 ? "ControlsP2" : "Controls", text.c_str());
}

void snes_gamepad_read_config_order(int player_index, char order[kSnesControls][kSnesControlSize]) {
    // Defaults go in first, so a missing file, a missing key or a list that is too short leaves
    // usable names in the remaining slots.
    for (int i = 0; i < kSnesControls; ++i) launcher_text::copy(order[i], kSnesControlSize, kSnesGamepadDefaultControls[i]);
    const char* wanted = player_index == 1 ? "ControlsP2" : "Controls";
    bool inside = false;
    std::string contents;
    if (!read_settings_file(launcher_binds_config_path(), &contents)) return;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        const std::string_view line = strip_line(std::string_view(contents).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // An unclosed header takes the rest of the line as its name here. Blanks inside the
            // brackets are not trimmed, unlike in scan_config.
            inside = launcher_text::equal_ci(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1),
                                             "GamepadMap");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
        if (!launcher_text::equal_ci(key, wanted)) continue;
        std::string_view value = line.substr(eq + 1);
        // Only '#' starts a comment in this list; a ';' stays part of the name.
        value = value.substr(0, value.find('#'));
        // Entries fill slots from left to right and those past the twelfth are ignored. "X, , Y"
        // puts X in slot 0, an empty name, meaning unbound, in slot 1 and Y in slot 2, while slots
        // 3 to 11 keep their defaults.
        for (int i = 0; i < kSnesControls && !value.empty(); ++i) {
            const std::size_t comma = value.find(',');
            launcher_text::copy(order[i], kSnesControlSize, strip_line(value.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        // The first matching line decides; later repeats of the key are not read.
        return;
    }
}

void snes_gamepad_write_config_order(int player_index, const char order[kSnesControls][kSnesControlSize]) {
    snes_gamepad_write_config_text(player_index, snes_gamepad_order_text(order));
}

// Writes the twelve defaults out in full instead of removing the key. The labels on screen are not
// touched; snes_gamepad_fill_labels refreshes them.
void snes_gamepad_reset_player(int player_index) {
    char order[kSnesControls][kSnesControlSize];
    for (int i = 0; i < kSnesControls; ++i) launcher_text::copy(order[i], kSnesControlSize, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player_index, order);
}

void snes_gamepad_fill_labels(LauncherModel* m, int player_index) {
    if (!m || player_index < 0 || player_index > 1) return;
    char order[kSnesControls][kSnesControlSize];
    snes_gamepad_read_config_order(player_index, order);
    for (int b = 0; b < kSnesControls; ++b) {
        // Labels are in button order and names in slot order, so the map is needed. Button 8 is L,
        // which maps to slot 10, whose default "Lb" is shown as "L1".
        const char* name = order[kSnesUiToGamepadConfig[b]];
        if (*name)
            control_label(name, m->pad_label[player_index][b]);
        else
            launcher_text::copy(m->pad_label[player_index][b], "(unbound)");
    }
}

// Kind 0 unbinds the button, kind 1 binds gamepad button code, and kind 2 binds a trigger, with
// code as the axis and value as its position. Other kinds and out-of-range arguments change
// nothing. The model may be null, in which case only the file is updated.
void snes_gamepad_set_button(LauncherModel* m, int player_index, int button, int kind, int code, int value) {
    if (button < 0 || button >= kSnesControls || player_index < 0 || player_index > 1) return;
    const int slot = kSnesUiToGamepadConfig[button];
    char order[kSnesControls][kSnesControlSize];
    if (kind == 0) {
        snes_gamepad_read_config_order(player_index, order);
        order[slot][0] = '\0';
        snes_gamepad_write_config_order(player_index, order);
        if (m) launcher_text::copy(m->pad_label[player_index][button], "(unbound)");
        return;
    }
    const char* name = nullptr;
    if (kind == 1) {
        if (code < 0 || code > 14) return;
        name = kControlNames[code];
    } else if (kind == 2) {
        // Only axes 4 and 5 can be bound, and a negative position is ignored.
        if (value < 0 || (code != 4 && code != 5)) return;
        name = code == 4 ? "L2" : "R2";
    } else {
        return;
    }
    // One key holds all twelve names, so the current list is read first and written back with a
    // single slot changed.
    snes_gamepad_read_config_order(player_index, order);
    launcher_text::copy(order[slot], kSnesControlSize, name);
    snes_gamepad_write_config_order(player_index, order);
    if (m) control_label(name, m->pad_label[player_index][button]);
}

bool snes_profile_get(const char* guid, const char* key, char* out, int out_size) {
    // Cleared before the other checks, so a failed lookup leaves an empty string and not old text.
    if (out && out_size > 0) out[0] = '\0';
    if (launcher_text::empty(guid) || !key || !out || out_size <= 0) return false;
    const std::string wanted = profile_section(guid);
    bool inside = false;
    std::string contents;
    if (!read_settings_file(launcher_binds_config_path(), &contents)) return false;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        const std::string_view line = strip_line(std::string_view(contents).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            inside = launcher_text::equal_ci(
                line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1), wanted);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        if (!launcher_text::equal_ci(trim(line.substr(0, eq)), key)) continue;
        // Nothing is cut at '#' or ';', so those characters are part of a profile value.
        launcher_text::copy(out, static_cast<std::size_t>(out_size), strip_line(line.substr(eq + 1)));
        // A key that is present but empty gives false, just like a missing one, and ends the
        // search.
        return out[0] != '\0';
    }
    return false;
}

// Writes to the same file and section that snes_profile_get reads, so a later get sees the new
// value.
void snes_profile_set(const char* guid, const char* key, const char* value) {
    launcher_ini_kv_write(launcher_binds_config_path().c_str(), profile_section(guid).c_str(), key,
                          value);
}

bool quarl_launcher_relaunch_exe(char* buffer, int32_t size) {
    // On false the buffer is left untouched, so the caller must not read it then.
    if (!buffer || size <= 0 || g_last_relaunch_exe[0] == '\0') return false;
    launcher_text::copy(buffer, static_cast<std::size_t>(size), g_last_relaunch_exe);
    return true;
}
