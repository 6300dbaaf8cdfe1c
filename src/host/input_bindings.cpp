/*
 * Builds the input settings of a window run in two layers: the InputBindings constructor loads the
 * built-in keys and chords, then read_input_config lays the user's two ini files over them. Chord
 * text goes through parse_hotkey, which packs it into one 64-bit number, and hotkey_binding, which
 * splits that into the pair hotkey_matches tests against a key press. The name and default tables
 * are matched by index with the arrays in InputBindings, so their order is part of the contract.
 * Zero stands for "unbound" throughout.
 */
#include "host/input_bindings.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/ini_file.h"

namespace corvane {

// Indexed by the Hotkey enum, so an entry added or moved there must be added or moved here and in
// kHotkeyDefaults too.
const char* const kHotkeyNames[kHotkeyCount] = {
    "Fullscreen", "Pause",       "Turbo",         "WindowBigger",  "WindowSmaller", "VolumeUp",
    "VolumeDown", "DisplayPerf", "SolarBrighter", "SolarDimmer",   "SolarLive"};

const char* const kHotkeyDefaults[kHotkeyCount] = {"Alt+Return", "Shift+P", "Tab", "", "", "", "",
                                                   "F",          "",        "",    ""};

// The row number is also the index into InputBindings::key_scancodes; reordering rows changes
// which button a stored scancode belongs to.
const BindKey kBindKeys[kBindKeyCount] = {
    {"a", 27, SDL_CONTROLLER_BUTTON_A},
    {"b", 29, SDL_CONTROLLER_BUTTON_B},
    {"select", 229, SDL_CONTROLLER_BUTTON_BACK},
    {"start", 40, SDL_CONTROLLER_BUTTON_START},
    {"right", 79, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {"left", 80, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"up", 82, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"down", 81, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"r", 25, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"l", 6, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
};

namespace {

// SDL reports axes from -32768 to 32767, so an axis counts as pressed at a little under half of
// its travel.
constexpr int16_t kAxisThreshold = 16000;

// Names must be in lower case, because the lookup lowers the user's text and then compares
// exactly.
struct Alias {
    const char* name;
    int32_t scancode;
};
constexpr Alias kKeyAliases[] = {
    {"tab", 43},    {"esc", 41},    {"escape", 41}, {"lalt", 226},     {"ralt", 230},
    {"enter", 40},  {"return", 40}, {"space", 44},  {"lctrl", 224},    {"rctrl", 228},
    {"lshift", 225}, {"rshift", 229}, {"backslash", 49}, {"backspace", 42},
};

// Moves `text` past the prefix on a match and leaves it alone otherwise, so calls can be chained.
// The comparison is case-sensitive: "ctrl+" is not taken as "Ctrl+".
bool strip_prefix(const char*& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    text += n;
    return true;
}

void report(const std::string& file, int line, const std::string& what) {
    std::fprintf(stderr, "host_window: %s:%d: %s\n", file.c_str(), line, what.c_str());
    std::fflush(stderr);
}

}  // namespace

// SDL's own table is asked first, so an alias counts just where SDL knows no such name. "RCtrl",
// for example, is unknown to SDL, is lowered to "rctrl" and gives 228.
int32_t keybind_scancode_from_name(const std::string& value) {
    const int32_t sc = SDL_GetScancodeFromName(value.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    std::string lower = value;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be when char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Alias& a : kKeyAliases)
        if (lower == a.name) return a.scancode;
    return 0;
}

// Peels modifier prefixes off the front in whatever order they come, then hands the rest to SDL as
// one key name. "Alt+Return" gives modifiers 0x0300 and keycode 13, packed as 0x000003000000000D.
uint64_t parse_hotkey(const char* text) {
    if (!text || !*text) return 0;
    uint64_t mods = 0;
    for (;;) {
        if (strip_prefix(text, "Ctrl+"))
            mods |= kModCtrl;
        else if (strip_prefix(text, "Alt+"))
            mods |= kModAlt;
        else if (strip_prefix(text, "Shift+"))
            mods |= kModShift;
        else
            break;
    }
    if (!*text) return 0;
    const auto keycode = static_cast<uint32_t>(SDL_GetKeyFromName(text));
    // The modifiers are dropped when the key is unknown, so that a failed parse is exactly 0 and
    // not a value with just its upper bits set.
    return keycode | (keycode != 0 ? mods : 0) << 32;
}

HotkeyBinding hotkey_binding(uint64_t parsed) {
    return HotkeyBinding{static_cast<int32_t>(parsed & 0xFFFFFFFFu),
                         static_cast<uint16_t>((parsed >> 32) & 0xFFFF)};
}

// Compares by class, not by bit: for Alt+Return the left Alt alone (0x0100) is enough, while
// adding left Shift (0x0001) stops the match. Num Lock and Caps Lock lie outside the three masks
// and have no influence. The test for keycode 0 keeps an unbound entry from matching an event that
// carries no keycode.
bool hotkey_matches(const HotkeyBinding& b, int32_t keycode, uint16_t mods) {
    if (b.keycode == 0 || b.keycode != keycode) return false;
    for (const uint16_t cls : {kModCtrl, kModAlt, kModShift})
        if (((b.mods & cls) != 0) != ((mods & cls) != 0)) return false;
    return true;
}

InputBindings::InputBindings() {
    for (int i = 0; i < kBindKeyCount; ++i) key_scancodes[i] = kBindKeys[i].default_scancode;
    for (int i = 0; i < kHotkeyCount; ++i) hotkeys[i] = hotkey_binding(parse_hotkey(kHotkeyDefaults[i]));
}

// A null folder returns before anything is touched, the two assist defaults included. Otherwise
// those defaults are set first, so entries in config.ini override them. When a key appears twice,
// the later line wins.
void read_input_config(const char* folder, bool assist_tools_default, int32_t fast_forward_default,
                       InputBindings& b) {
    if (!folder) return;
    b.assist_tools = assist_tools_default;
    b.fast_forward_multiplier = std::clamp(fast_forward_default, 2, 10);

    const std::string keybinds = std::string(folder) + "/keybinds.ini";
    ini_scan(keybinds, [&](const IniLine& line) {
        if (!ini_same_name(line.section, "player1")) return;
        if (line.kind == IniLine::Malformed) {
            report(keybinds, line.number, "ignored: expected key = value");
            return;
        }
        if (line.kind != IniLine::Entry) return;
        for (int i = 0; i < kBindKeyCount; ++i) {
            if (!ini_same_name(line.key, kBindKeys[i].name)) continue;
            // Copied into a string because a string_view has no terminating NUL, which the C
            // functions behind the lookup rely on.
            const std::string value(line.value);
            // An empty value unbinds the button on purpose and is not reported; an unknown name
            // unbinds it too, but with a message.
            b.key_scancodes[i] = value.empty() ? 0 : keybind_scancode_from_name(value);
            if (!value.empty() && b.key_scancodes[i] == 0)
                report(keybinds, line.number,
                       "unknown key name \"" + value + "\"; " + kBindKeys[i].name + " is unbound");
        }
    });

    const std::string config = std::string(folder) + "/config.ini";
    ini_scan(config, [&](const IniLine& line) {
        if (ini_same_name(line.section, "KeyMap")) {
            if (line.kind == IniLine::Malformed)
                report(config, line.number, "ignored: expected key = value");
            if (line.kind != IniLine::Entry) return;
            for (int i = 0; i < kHotkeyCount; ++i) {
                if (!ini_same_name(line.key, kHotkeyNames[i])) continue;
                const std::string value(line.value);
                b.hotkeys[i] = hotkey_binding(parse_hotkey(value.c_str()));
                // Empty text and "None" are the accepted ways to switch a hotkey off, so neither
                // is reported.
                if (b.hotkeys[i].keycode == 0 && !value.empty() && value != "None")
                    report(config, line.number,
                           "unknown hotkey \"" + value + "\"; " + kHotkeyNames[i] + " is unbound");
            }
            return;
        }
        if (!ini_same_name(line.section, "Launcher") || line.kind != IniLine::Entry) return;
        // atoi gives 0 for text without a leading number, which turns assist_tools off and brings
        // the multiplier up to its minimum of 2.
        const int v = std::atoi(std::string(line.value).c_str());
        if (ini_same_name(line.key, "assist_tools"))
            b.assist_tools = v != 0;
        else if (ini_same_name(line.key, "assist_fast_forward_multiplier"))
            b.fast_forward_multiplier = std::clamp(v, 2, 10);
        else if (ini_same_name(line.key, "assist_rewind_key"))
            b.assist_rewind_key = v;
        else if (ini_same_name(line.key, "assist_fast_key"))
            b.assist_fast_key = v;
        else if (ini_same_name(line.key, "assist_rewind_pad"))
            b.assist_rewind_pad = v;
        else if (ini_same_name(line.key, "assist_fast_pad"))
            b.assist_fast_pad = v;
    });
}

// Two codes share an axis: 109 gives (109 - 100) / 2 = 4, SDL's left trigger, and being odd asks
// for the positive direction. Codes outside both ranges, and a null controller, read as not held.
bool assist_pad_down(_SDL_GameController* controller, int32_t code) {
    if (!controller) return false;
    if (code >= 1 && code <= 21)
        return SDL_GameControllerGetButton(controller,
                                           static_cast<SDL_GameControllerButton>(code - 1)) != 0;
    if (code >= 100 && code <= 111) {
        const auto axis = static_cast<SDL_GameControllerAxis>((code - 100) / 2);
        const int16_t v = SDL_GameControllerGetAxis(controller, axis);
        return (code % 2 == 0) ? v <= -kAxisThreshold : v >= kAxisThreshold;
    }
    return false;
}

}  // namespace corvane
