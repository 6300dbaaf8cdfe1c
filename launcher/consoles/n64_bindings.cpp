/*
 * Keeps the N64 bindings in two separate stores. The first is a table in memory for "input.cfg":
 * the first access fills it with defaults and overlays the file, and each change writes the whole
 * table back at once, leaving unrelated lines alone. The second is the generic per-gamepad store,
 * reached through thin wrappers that add the N64 layout. Device, input and index numbers are
 * positions in the arrays here, so the name tables and default tables must keep the same order.
 * The label function only formats text and uses neither store.
 */
#include "launcher/consoles/n64_bindings.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/line_editor.h"
#include "launcher/fixed_text.h"

namespace {

constexpr int kDevices = 2;
constexpr int kInputs = 18;
constexpr int kIndices = 2;

struct N64Bind {
    int32_t kind;
    int32_t code;
};

// Unbound carries code -1 because 0 is a real button and axis number.
constexpr N64Bind kNone{0, -1};

constexpr const char* kDeviceKey[kDevices] = {"kb", "pad"};

// The position in this array is the input number used by the C interface and by both default
// tables. The spelling is also the file format: it is compared with exact case, so changing a name
// makes existing lines for that input unreadable.
constexpr const char* kN64InputKey[kInputs] = {
    "A",       "B",        "Z",       "START",      "DPAD_UP",   "DPAD_DOWN",  "DPAD_LEFT",
    "DPAD_RIGHT", "L",     "R",       "C_UP",       "C_DOWN",    "C_LEFT",     "C_RIGHT",
    "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

constexpr const char* kN64PadKeyName[kInputs] = {
    "a",       "b",        "z",       "start",      "dpad_up",   "dpad_down",  "dpad_left",
    "dpad_right", "l",     "r",       "c_up",       "c_down",    "c_left",     "c_right",
    "stick_up", "stick_down", "stick_left", "stick_right"};

// Rows follow the input order and hold a first and a second binding. Only Z (left Shift, Space)
// and START (Return, keypad Enter) have two keys by default.
constexpr N64Bind kN64DefaultsKb[kInputs][kIndices] = {
    {{1, 27}, kNone},  {{1, 29}, kNone},  {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
    {{1, 81}, kNone},  {{1, 80}, kNone},  {{1, 79}, kNone},    {{1, 20}, kNone},   {{1, 8}, kNone},
    {{1, 12}, kNone},  {{1, 14}, kNone},  {{1, 13}, kNone},    {{1, 15}, kNone},   {{1, 26}, kNone},
    {{1, 22}, kNone},  {{1, 4}, kNone},   {{1, 7}, kNone}};

// A stick direction is an axis plus a sign in the kind: C_UP is {4, 3}, the negative side of axis
// 3, and C_DOWN is {3, 3}, its positive side. Z takes either trigger, axes 4 and 5.
constexpr N64Bind kN64DefaultsPad[kInputs][kIndices] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone},  {{2, 11}, kNone},
    {{2, 12}, kNone}, {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone},
    {{4, 3}, kNone},  {{3, 3}, kNone},  {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},
    {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};

// These are the first bindings of the table above in the per-gamepad store's spelling, in the same
// order. Z has only the left trigger here, so a change to one table usually needs the matching
// change in the other.
constexpr const char* kN64PadDefaults[kInputs] = {
    "a",      "b",      "lefttrigger+", "start",   "dpup",    "dpdown",  "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+"};

constexpr const char kN64Seed[] =
    "; dunmere input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n";

constexpr const char kFileHeader[] =
    "# Harrowfield input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Field texts by kind; kind 0 is written as "none" alone.
constexpr const char* kKindText[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// One table serves the whole process, not one per path. The path of the loading call decides what
// is read, and the path of each later call decides where a save goes.
N64Bind s_binds[kDevices][kInputs][kIndices];
bool s_init = false;

std::string file_path(const char* path) { return path && *path ? path : "input.cfg"; }

// Guards the three table indices, which come straight from callers of the C interface.
bool valid(int32_t device, int32_t input, int32_t index) {
    return device >= 0 && device < kDevices && input >= 0 && input < kInputs && index >= 0 && index < kIndices;
}

void set_device_defaults(int device) {
    for (int i = 0; i < kInputs; ++i)
        for (int x = 0; x < kIndices; ++x) s_binds[device][i][x] = (device == 0 ? kN64DefaultsKb : kN64DefaultsPad)[i][x];
}

struct ParsedLine {
    int device, input, index;
    N64Bind bind;
};

// The binding a line of "input.cfg" sets; false for every line the reader
// ignores (comments, malformed lines, blanks around "=").
bool parse_line(std::string_view line, ParsedLine* out) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, eq);
    const std::size_t first = key.find('.');
    const std::size_t last = key.rfind('.');
    // A key needs two separate dots. "pad.C_UP.1=axis-:3" splits at positions 3 and 8 and gives
    // device 1, input 10, index 1, kind 4 and code 3.
    if (first == std::string_view::npos || first == last) return false;
    const std::string_view device = key.substr(0, first);
    const std::string_view input = key.substr(first + 1, last - first - 1);
    out->device = device == "kb" ? 0 : device == "pad" ? 1 : -1;
    out->input = -1;
    for (int i = 0; i < kInputs; ++i)
        if (input == kN64InputKey[i]) out->input = i;
    int32_t index = -1;
    if (out->device < 0 || out->input < 0 || !consoles::parse_decimal_prefix(key.substr(last + 1), &index) ||
        index < 0 || index >= kIndices)
        return false;
    out->index = index;
    const std::string_view field = line.substr(eq + 1);
    if (field == "none") {
        out->bind = kNone;
        return true;
    }
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kind = field.substr(0, colon);
    // Starts at 1 because kind 0 has no code: "none" must stand alone, and "none:0" is not a
    // binding. The position of the matching text is the kind itself, so the order of kKindText is
    // part of the format.
    for (int k = 1; k < 8; ++k) {
        if (kind != kKindText[k]) continue;
        int32_t code = 0;
        if (!consoles::parse_decimal_prefix(field.substr(colon + 1), &code)) return false;
        out->bind = {k, code};
        return true;
    }
    return false;
}

void load_file(const std::string& path) {
    // Defaults come first, so a missing or unreadable file leaves a usable table, and a binding
    // without a line in the file keeps its default.
    set_device_defaults(0);
    set_device_defaults(1);
    std::string text;
    if (consoles::read_binding_file(path, &text) != consoles::FileRead::Ok) return;
    for (const std::string& line : consoles::split_lines(text)) {
        ParsedLine p{};
        if (!parse_line(line, &p)) continue;
        // Lines are applied in file order and the last one wins. With only "kb.Z.0=key:29" in the
        // file, Z loses its default second key 44; with only "kb.Z.1=key:29" it keeps 225 as its
        // first key.
        s_binds[p.device][p.input][p.index] = p.bind;
        // A first binding line stands for both: a second one must follow it.
        if (p.index == 0) s_binds[p.device][p.input][1] = kNone;
    }
}

std::string field_text(const N64Bind& b) {
    // Keeps the lookup inside kKindText and writes a kind outside 1 to 7 as unbound.
    if (b.kind < 1 || b.kind > 7) return "none";
    return std::string(kKindText[b.kind]) + ":" + std::to_string(b.code);
}

// The binding lines in the order the reader needs: a first binding before
// the second, and a first one even when unbound, since a missing line would
// bring the default back.
std::vector<std::string> binding_lines() {
    std::vector<std::string> lines;
    for (int d = 0; d < kDevices; ++d)
        for (int i = 0; i < kInputs; ++i)
            for (int x = 0; x < kIndices; ++x) {
                const N64Bind& b = s_binds[d][i][x];
                // An unbound second binding needs no line, because reading the first one already
                // clears it.
                if (x == 1 && b.kind == 0) continue;
                lines.push_back(std::string(kDeviceKey[d]) + "." + kN64InputKey[i] + "." + std::to_string(x) + "=" +
                                field_text(b));
            }
    return lines;
}

// Every line the reader takes a binding from is replaced by the store's
// block, placed where the first of them stood; all other lines stay.
void save_file(const std::string& path) {
    std::string old;
    // If the old text cannot be read, its comments and other lines could not be carried over, so
    // nothing is written. The change then lives only in memory until the next load.
    if (consoles::read_binding_file(path, &old) == consoles::FileRead::Unreadable) {
        consoles::binding_write_refused(path);
        return;
    }
    const std::vector<std::string> block = binding_lines();
    std::vector<std::string> lines = consoles::split_lines(old);
    bool has_content = false;
    // A file of nothing but white space counts as new and gets the explanatory header. Once any
    // text is present, the header is not added again.
    for (const std::string& line : lines) has_content = has_content || !consoles::trim_space(line).empty();
    std::string out;
    if (!has_content) {
        out = kFileHeader + consoles::join_lines(block);
    } else {
        std::vector<std::string> kept;
        bool placed = false;
        for (const std::string& line : lines) {
            ParsedLine p{};
            if (!parse_line(line, &p)) {
                kept.push_back(line);
            } else if (!placed) {
                // The block goes in as one piece, which keeps each first binding ahead of its
                // second whatever order the old lines had. Later binding lines are then skipped,
                // since the block already covers them. For example: comment, kb.A.0, comment,
                // kb.B.0 becomes comment, block, comment.
                kept.insert(kept.end(), block.begin(), block.end());
                placed = true;
            }
        }
        // The file has text but no binding line, for instance only comments, so the block goes at
        // the end.
        if (!placed) kept.insert(kept.end(), block.begin(), block.end());
        out = consoles::join_lines(kept);
    }
    consoles::write_binding_file(path, out);
}

// Goes through the public init, which sets the flag even when no file was read. A missing file is
// therefore not looked for again on every access.
void ensure_loaded(const char* path) {
    if (!s_init) qui_n64_binds_init(path);
}

}  // namespace

// The name and default arrays must both have kInputs entries in input order. A const object is
// normally local to its source file; the extern declaration in the header is what makes this one
// visible to others.
const PadBindLayout kN64PadLayout = {kN64PadKeyName, kN64PadDefaults, kInputs, 4, 15, 0, kN64Seed, nullptr, 4};

// Reads the file again even when a table is already loaded, replacing what is in memory. This is
// how edits made to the file from outside are picked up.
void qui_n64_binds_init(const char* path) {
    load_file(file_path(path));
    s_init = true;
}

void qui_n64_binds_get(const char* path, int32_t device, int32_t input, int32_t index, int32_t* kind,
                       int32_t* code) {
    // The outputs are set before any check, so an index out of range reports an unbound entry (0,
    // -1) instead of leaving the caller's variables untouched. Either pointer may be null.
    if (kind) *kind = kNone.kind;
    if (code) *code = kNone.code;
    ensure_loaded(path);
    if (!valid(device, input, index)) return;
    if (kind) *kind = s_binds[device][input][index].kind;
    if (code) *code = s_binds[device][input][index].code;
}

void qui_n64_binds_set(const char* path, int32_t device, int32_t input, int32_t index, int32_t kind,
                       int32_t code) {
    // Loading must come before the change. The save writes all bindings, so without it one edit
    // would replace the file's other bindings with an empty table.
    ensure_loaded(path);
    if (!valid(device, input, index)) return;
    // Kind and code are stored as given; only the position is checked. Setting index 1 leaves
    // index 0 alone, even when that one is unbound.
    s_binds[device][input][index] = {kind, code};
    save_file(file_path(path));
}

void qui_n64_binds_reset_device(const char* path, int32_t device) {
    ensure_loaded(path);
    if (device < 0 || device >= kDevices) return;
    // Restores both bindings of every input on this device only. The save still writes the lines
    // of both devices, the other one with its current values.
    set_device_defaults(device);
    save_file(file_path(path));
}

void qui_n64_binds_label(int32_t kind, int32_t code, char* dst, int32_t size) {
    if (!dst || size <= 0) return;
    static constexpr const char* kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",
                                                 "Guide", "Start", "L3", "R3",       "LB",
                                                 "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // SDL's vertical stick axes grow downwards, so the positive side of axes 1 and 3 is Down. Both
    // tables name the triggers alike, as the sign says nothing useful there.
    static constexpr const char* kAxesPositive[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                                     "R-Stick Down",  "LT",           "RT"};
    static constexpr const char* kAxesNegative[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                                     "R-Stick Up",   "LT",         "RT"};
    char text[64];
    // Codes can come from a hand-edited file, so the name tables are used only for 0 to 5; other
    // axes get a generic text. Kind 4 with code 3 reads "R-Stick Up".
    const bool axis = code >= 0 && code < 6;
    switch (kind) {
        case 1: {
            // The range is tested before the cast to SDL's enum. SDL returns an empty name for
            // scancodes it does not know, and those show their number, as in "Key 513".
            const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
            if (name && *name)
                std::snprintf(text, sizeof text, "%s", name);
            else
                std::snprintf(text, sizeof text, "Key %d", code);
            break;
        }
        case 2:
            std::snprintf(text, sizeof text, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button");
            break;
        case 3:
            std::snprintf(text, sizeof text, "%s", axis ? kAxesPositive[code] : "Axis+");
            break;
        case 4:
            std::snprintf(text, sizeof text, "%s", axis ? kAxesNegative[code] : "Axis-");
            break;
        // Raw joystick numbers have no common meaning across devices, so kinds 5 to 7 show the
        // number itself: kind 7 with code 3 reads "Axis 3-".
        case 5:
            std::snprintf(text, sizeof text, "Btn %d", code);
            break;
        case 6:
            std::snprintf(text, sizeof text, "Axis %d+", code);
            break;
        case 7:
            std::snprintf(text, sizeof text, "Axis %d-", code);
            break;
        default:
            std::snprintf(text, sizeof text, "\u2014");
            break;
    }
    launcher_text::copy(dst, static_cast<std::size_t>(size), text);
}

void qui_n64_pad_binds_path(const char* base, char* dst, int32_t len) {
    qui_pad_binds_sibling_path(base, "input.ini", dst, len);
}

// From here on, each function passes its arguments on unchanged with the N64 layout in front.
// These calls do not touch s_binds or s_init, so loading or resetting one store has no effect on
// the other.
void qui_n64_pad_binds_init(const char* path) { qui_pad_binds_init(&kN64PadLayout, path); }

void qui_n64_pad_binds_source(const char* path, const char* guid, int32_t action, char* dst, int32_t len) {
    qui_pad_binds_label(&kN64PadLayout, path, guid, action, dst, len);
}

// The action is an input number in the layout's order. An axis direction travels in its own
// argument here, while "input.cfg" bindings carry it in the kind.
void qui_n64_pad_binds_set(const char* path, const char* guid, int32_t action, int32_t kind, int32_t code,
                           int32_t sign) {
    qui_pad_binds_set(&kN64PadLayout, path, guid, action, kind, code, sign);
}

void qui_n64_pad_binds_reset(const char* path, const char* guid) { qui_pad_binds_reset(&kN64PadLayout, path, guid); }

void qui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int32_t deadzone) {
    qui_pad_binds_remember(&kN64PadLayout, path, guid, name, deadzone);
}

void qui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int32_t name_custom, int32_t deadzone) {
    qui_pad_binds_save_profile(&kN64PadLayout, path, guid, name, name_custom, deadzone);
}

void qui_n64_pad_binds_rename(const char* path, const char* guid, const char* name) {
    qui_pad_binds_rename(&kN64PadLayout, path, guid, name);
}

void qui_n64_pad_binds_delete(const char* path, const char* guid) { qui_pad_binds_delete(&kN64PadLayout, path, guid); }

int32_t qui_n64_pad_binds_known_count(const char* path) { return qui_pad_binds_known_count(&kN64PadLayout, path); }

int32_t qui_n64_pad_binds_known_at(const char* path, int32_t index, char* guid_dst, int32_t guid_len,
                                   char* name_dst, int32_t name_len) {
    return qui_pad_binds_known_at(&kN64PadLayout, path, index, guid_dst, guid_len, name_dst, name_len);
}

void qui_n64_pad_binds_name(const char* path, const char* guid, char* dst, int32_t len) {
    qui_pad_binds_name(&kN64PadLayout, path, guid, dst, len);
}

int32_t qui_n64_pad_binds_name_is_custom(const char* path, const char* guid) {
    return qui_pad_binds_name_is_custom(&kN64PadLayout, path, guid);
}

int32_t qui_n64_pad_binds_deadzone(const char* path, const char* guid) {
    return qui_pad_binds_deadzone(&kN64PadLayout, path, guid);
}
