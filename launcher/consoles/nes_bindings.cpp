/*
 * Keeps the NES keyboard, light-gun and camera bindings in file-wide arrays and mirrors them to an
 * INI file. qui_nes_binds_init fills the arrays with defaults, lets parse overlay what the file
 * says, then writes back only what was lacking: a whole new file, or the missing camera keys.
 * Getters answer from memory; setters and resets change memory first and then hand their lines to
 * write_keys, which reads the file again and replaces just those lines. The state is shared and
 * unlocked, so calls must not overlap between threads.
 */
#include "launcher/consoles/nes_bindings.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/key_names.h"
#include "launcher/consoles/line_editor.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kButtons = 8;
constexpr int kCameraKeys = 12;
// Indexes into kSections. Players take 0 to 3 there, so a section number below kPlayers doubles as
// the row in s_nes_binds; reordering kSections would break both uses.
constexpr int kZapperSection = 4;
constexpr int kCameraSection = 5;

// The index is the public button number. Names must be lower case, because parse compares them
// with a lower-cased key.
constexpr const char* kNesKbKeyName[kButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Same order as kNesKbKeyName, so entry 4 is the key for "a". Players 3 and 4 have no table and
// start unbound.
constexpr int32_t kNesDefaultsP1[kButtons] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int32_t kNesDefaultsP2[kButtons] = {26, 22, 4, 7, 14, 15, 49, 229};
// The order the runner lists a player's buttons in.
constexpr int kRunnerOrder[kButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

constexpr const char* kNesCameraKeyName[kCameraKeys] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
// Same order as kNesCameraKeyName: "reset" is entry 10 and so starts at 93.
constexpr int32_t kNesCameraDefaults[kCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

int32_t s_nes_binds[kPlayers][kButtons];
int32_t s_nes_camera_binds[kCameraKeys];
// Set for a key line that is present, whatever its value, so init can tell a key the user unbound
// from one the file lacks.
bool s_nes_camera_seen[kCameraKeys];
int32_t s_nes_zapper_mouse = 1;
int32_t s_nes_zapper_crosshair = 1;
bool s_nes_binds_init = false;

std::string file_path(const char* path) { return path && *path ? path : "keybinds.ini"; }

void set_player_defaults(int player) {
    for (int b = 0; b < kButtons; ++b)
        s_nes_binds[player][b] = player == 0 ? kNesDefaultsP1[b] : player == 1 ? kNesDefaultsP2[b] : 0;
}

// Case does not matter, so "YES" is on. Any other word, an empty value included, is off.
bool flag_value(std::string_view value) {
    const std::string v = consoles::lower_cut(value, 15);
    return v == "true" || v == "1" || v == "yes";
}

// The sections a header opens, numbered for the line editor, as the reader
// tells them apart: by their exact names.
constexpr const char* kSections[] = {"player1", "player2", "player3", "player4", "zapper", "camera"};

// The name ends at "]" or, without one, at the end of the line. It must match exactly: "[Player1]"
// and "[ player1 ]" both count as another section.
int section_of(std::string_view raw) {
    const std::string_view line = consoles::trim_space(raw);
    if (line.empty() || line.front() != '[') return consoles::kNotHeader;
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    for (int i = 0; i < static_cast<int>(std::size(kSections)); ++i)
        if (name == kSections[i]) return i;
    return consoles::kOtherSection;
}

bool key_of(std::string_view raw, std::string* key) {
    const std::string_view line = consoles::trim_space(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = consoles::lower_cut(consoles::trim_trailing_space(line.substr(0, eq)), eq);
    return true;
}

// The same two functions drive parse and the line editor, so a line that is written lands where
// the next read looks for it.
constexpr consoles::LineRules kRules{section_of, key_of};

// Marks the camera keys the file names.
void parse(std::string_view text) {
    // Key lines before the first header belong to no known section and are skipped.
    int section = consoles::kOtherSection;
    for (const std::string& line : consoles::split_lines(text)) {
        const int opened = section_of(line);
        if (opened != consoles::kNotHeader) {
            section = opened;
            continue;
        }
        std::string key;
        if (section < 0 || !key_of(line, &key)) continue;
        const std::string_view trimmed = consoles::trim_space(line);
        const std::string_view value = consoles::trim_space(trimmed.substr(trimmed.find('=') + 1));
        if (section < kPlayers) {
            // A key given twice in a section takes its last value, since later lines overwrite
            // earlier ones.
            for (int b = 0; b < kButtons; ++b)
                if (key == kNesKbKeyName[b])
                    s_nes_binds[section][b] = consoles::key_from_name(value, consoles::KeyNames::Nes);
        } else if (section == kZapperSection) {
            if (key == "mouse") s_nes_zapper_mouse = flag_value(value) ? 1 : 0;
            if (key == "crosshair") s_nes_zapper_crosshair = flag_value(value) ? 1 : 0;
        } else if (section == kCameraSection) {
            for (int c = 0; c < kCameraKeys; ++c)
                if (key == kNesCameraKeyName[c]) {
                    s_nes_camera_binds[c] = consoles::key_from_name(value, consoles::KeyNames::Nes);
                    s_nes_camera_seen[c] = true;
                }
        }
    }
}

std::string new_file_text() {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    // Players 3 and 4 start unbound and get no section here; write_keys supplies their header when
    // one of their keys is set.
    for (int p = 0; p < 2; ++p) {
        out += "[" + std::string(kSections[p]) + "]\n";
        // Walks 4, 5, 7, 6, 0, 1, 2, 3, which writes a, b, select, start, up, down, left, right.
        for (int b : kRunnerOrder)
            out += std::string(kNesKbKeyName[b]) + " = " + consoles::key_name(s_nes_binds[p][b]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n"
           "# Optional Rodaz/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < kCameraKeys; ++c)
        out += std::string(kNesCameraKeyName[c]) + " = " + consoles::key_name(s_nes_camera_binds[c]) + "\n";
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    for (int g = 1; g <= 2; ++g)
        out += "[gamepad" + std::to_string(g) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
               "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

using KeyValues = std::vector<std::pair<std::string, std::string>>;


// Sets "key = value" lines in one section where the reader will find them;
// every other line of the file stays as it is.
void write_keys(const std::string& path, int section, const KeyValues& values) {
    // Works on a fresh copy of the file, so edits made to it since loading survive. A missing file
    // counts as empty text, while an unreadable one stops the write before it can replace the
    // contents.
    std::string text;
    if (consoles::read_binding_file(path, &text) == consoles::FileRead::Unreadable) {
        consoles::binding_write_refused(path);
        return;
    }
    std::vector<consoles::KeyedLine> entries;
    for (const auto& [key, value] : values) entries.push_back({key, key + " = " + value});
    std::vector<std::string> lines = consoles::split_lines(text);
    consoles::put_lines(lines, kRules, section, "[" + std::string(kSections[section]) + "]", entries);
    consoles::write_binding_file(path, consoles::join_lines(lines));
}

// The flag records that a load has happened, not from which path; after that only a direct
// qui_nes_binds_init reads the bindings again.
void ensure_loaded(const char* path) {
    if (!s_nes_binds_init) qui_nes_binds_init(path);
}

}  // namespace

void qui_nes_binds_init(const char* path) {
    const std::string file = file_path(path);
    // Defaults must be in place before parse, which touches only what the file names. This also
    // drops the values of an earlier load.
    s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
    for (int p = 0; p < kPlayers; ++p) set_player_defaults(p);
    for (int c = 0; c < kCameraKeys; ++c) {
        s_nes_camera_binds[c] = kNesCameraDefaults[c];
        s_nes_camera_seen[c] = false;
    }
    std::string text;
    switch (consoles::read_binding_file(file, &text)) {
        case consoles::FileRead::Ok: {
            parse(text);
            // A file from before the camera gains the camera keys it lacks.
            KeyValues missing;
            // Runs after parse, when a key not seen still holds its default, so the file receives
            // the value already in use.
            for (int c = 0; c < kCameraKeys; ++c)
                if (!s_nes_camera_seen[c])
                    missing.emplace_back(kNesCameraKeyName[c], consoles::key_name(s_nes_camera_binds[c]));
            if (!missing.empty()) write_keys(file, kCameraSection, missing);
            break;
        }
        case consoles::FileRead::Missing:
            consoles::write_binding_file(file, new_file_text());
            break;
        // Defaults stay in memory and the file is left alone.
        case consoles::FileRead::Unreadable:
            break;
    }
    // Set on the unreadable path too, so getters do not retry the file on each call.
    s_nes_binds_init = true;
}

int32_t qui_nes_binds_get(const char* path, int32_t player, int32_t button) {
    ensure_loaded(path);
    if (player < 0 || player >= kPlayers || button < 0 || button >= kButtons) return 0;
    return s_nes_binds[player][button];
}

void qui_nes_binds_set(const char* path, int32_t player, int32_t button, int32_t key) {
    ensure_loaded(path);
    if (player < 0 || player >= kPlayers || button < 0 || button >= kButtons) return;
    s_nes_binds[player][button] = key;
    write_keys(file_path(path), player, {{kNesKbKeyName[button], consoles::key_name(key)}});
}

void qui_nes_binds_reset(const char* path, int32_t player) {
    ensure_loaded(path);
    if (player < 0 || player >= kPlayers) return;
    // Players 0 and 1 return to their tables; for 2 and 3 this unbinds all eight buttons.
    set_player_defaults(player);
    KeyValues values;
    for (int b = 0; b < kButtons; ++b) values.emplace_back(kNesKbKeyName[b], consoles::key_name(s_nes_binds[player][b]));
    write_keys(file_path(path), player, values);
}

void qui_nes_zapper_get(const char* path, int32_t* mouse, int32_t* crosshair) {
    ensure_loaded(path);
    if (mouse) *mouse = s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void qui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair) {
    // Needs no load first: both switches are replaced and written out, so a load that comes later
    // reads them back from the file.
    s_nes_zapper_mouse = mouse ? 1 : 0;
    s_nes_zapper_crosshair = crosshair ? 1 : 0;
    write_keys(file_path(path), kZapperSection,
               {{"mouse", s_nes_zapper_mouse ? "true" : "false"},
                {"crosshair", s_nes_zapper_crosshair ? "true" : "false"}});
}

int32_t qui_nes_camera_bind_get(const char* path, int32_t index) {
    ensure_loaded(path);
    return index >= 0 && index < kCameraKeys ? s_nes_camera_binds[index] : 0;
}

void qui_nes_camera_bind_set(const char* path, int32_t index, int32_t key) {
    ensure_loaded(path);
    if (index < 0 || index >= kCameraKeys) return;
    s_nes_camera_binds[index] = key;
    write_keys(file_path(path), kCameraSection, {{kNesCameraKeyName[index], consoles::key_name(key)}});
}

void qui_nes_camera_bind_reset(const char* path) {
    ensure_loaded(path);
    // Collects all the lines first so the file is rewritten once rather than once per key.
    KeyValues values;
    for (int c = 0; c < kCameraKeys; ++c) {
        s_nes_camera_binds[c] = kNesCameraDefaults[c];
        values.emplace_back(kNesCameraKeyName[c], consoles::key_name(s_nes_camera_binds[c]));
    }
    write_keys(file_path(path), kCameraSection, values);
}
