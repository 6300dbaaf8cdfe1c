// Key bindings of a windowed run: the keyboard keys of the ten GBA buttons,
// the hotkey chords and the rewind and fast-forward assist keys, with their
// defaults and the reader of the user's "keybinds.ini" and "config.ini".
#pragma once

#include <cstdint>
#include <string>

struct _SDL_GameController;

namespace corvane {

// Modifier classes a hotkey can require (SDL's KMOD_ bits).
constexpr uint16_t kModCtrl = 0x00C0;
constexpr uint16_t kModShift = 0x0003;
constexpr uint16_t kModAlt = 0x0300;

struct HotkeyBinding {
    int32_t keycode = 0;  // SDL keycode, 0 = unbound
    uint16_t mods = 0;    // modifier classes the chord requires
};

enum Hotkey : int {
    kHotkeyFullscreen,
    kHotkeyPause,
    kHotkeyTurbo,
    kHotkeyWindowBigger,
    kHotkeyWindowSmaller,
    kHotkeyVolumeUp,
    kHotkeyVolumeDown,
    kHotkeyDisplayPerf,
    kHotkeySolarBrighter,
    kHotkeySolarDimmer,
    kHotkeySolarLive,
    kHotkeyCount
};

// "config.ini" [KeyMap] names and default chords ("" = unbound).
extern const char* const kHotkeyNames[kHotkeyCount];
extern const char* const kHotkeyDefaults[kHotkeyCount];

// The ten GBA buttons in key-register bit order.
struct BindKey {
    const char* name;            // "keybinds.ini" [player1] key
    int32_t default_scancode;    // SDL scancode
    int32_t controller_button;   // SDL_GameControllerButton
};
constexpr int kBindKeyCount = 10;
extern const BindKey kBindKeys[kBindKeyCount];

// The scancode of a key name in "keybinds.ini": SDL's own names, else the
// short aliases both the game and the launcher accept ("esc", "rctrl", ...),
// compared ignoring letter case; 0 for any other name.
int32_t keybind_scancode_from_name(const std::string& name);

// SDL keycode in bits 0-31, modifier classes in bits 32-47; 0 = unbound
// (empty text, "None", an unknown key name or a bare modifier).
uint64_t parse_hotkey(const char* text);
HotkeyBinding hotkey_binding(uint64_t parsed);
// The chord fires for `keycode` pressed with modifier state `mods` when every
// class it requires is held and no other class is.
bool hotkey_matches(const HotkeyBinding& binding, int32_t keycode, uint16_t mods);

struct InputBindings {
    int32_t key_scancodes[kBindKeyCount];  // 0 = unbound
    HotkeyBinding hotkeys[kHotkeyCount];
    int32_t assist_rewind_key = 30;  // "1"
    int32_t assist_fast_key = 31;    // "2"
    int32_t assist_rewind_pad = 109;  // left trigger pulled
    int32_t assist_fast_pad = 111;    // right trigger pulled
    bool assist_tools = true;
    int32_t fast_forward_multiplier = 4;

    InputBindings();
};

// Reads "keybinds.ini" [player1] and "config.ini" [KeyMap] and [Launcher] in
// `folder` over `bindings`. Missing files are skipped; unknown key names and
// malformed lines of those sections are reported on standard error and leave
// the key unbound or unchanged. Never fails.
void read_input_config(const char* folder, bool assist_tools_default, int32_t fast_forward_default,
                       InputBindings& bindings);

// Whether the controller input named by an assist pad code is held: 1-21
// buttons 0-20, 100-111 an axis pushed past 16000 (even codes negative, odd
// codes positive).
bool assist_pad_down(_SDL_GameController* controller, int32_t code);

}  // namespace corvane
