/*
 * Holds one key and one pad input for each button of four players in memory, and writes changes
 * through to a settings file with one section per player. Loading sets every player's defaults and
 * then overlays the file's lines; getters, setters and reset load on demand. A change rewrites the
 * lines of that one player through the shared line editor. The tables are not tied to a path: once
 * loaded, a different path changes only where writes go, until init runs again. One key may serve
 * several buttons, as setting it takes it from no other.
 */
#include "launcher/consoles/genesis_bindings.h"

#include <string>
#include <string_view>
#include <vector>

#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/line_editor.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kButtons = 12;

// The index is the button number used by callers, and the three default arrays below follow the
// same order. The names are also the file's keys, as in "key.Up" and "pad.Up", so renaming one
// orphans lines already saved.
constexpr const char* kGenKeyName[kButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                               "C",  "Start", "X",   "Y",     "Z", "Mode"};
constexpr int32_t kGenDefaultKeyP1[kButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[kButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int32_t kGenDefaultPad[kButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct PadInput {
    int32_t kind;  // 0 none, 1 button, 2 axis
    int32_t code;
    int32_t direction;  // +1 / -1 for an axis, else 0
};

int32_t s_key[kPlayers][kButtons];
PadInput s_pad[kPlayers][kButtons];
bool s_init = false;

// Null and empty both select "settings.ini" in the working directory, so unlike the Game Boy
// store, a null path here still reads and writes a file.
std::string file_path(const char* path) { return path && *path ? path : "settings.ini"; }

bool valid(int32_t player, int32_t button) {
    return player >= 0 && player < kPlayers && button >= 0 && button < kButtons;
}

void set_player_defaults(int player) {
    for (int b = 0; b < kButtons; ++b) {
        // Only players 0 and 1 have default keys. Players 2 and 3 start with none, though all four
        // get the same default pad buttons.
        s_key[player][b] = player == 0 ? kGenDefaultKeyP1[b] : player == 1 ? kGenDefaultKeyP2[b] : 0;
        s_pad[player][b] = {1, kGenDefaultPad[b], 0};
    }
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view clean(std::string_view line) {
    line = consoles::skip_blanks(line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// "[input.p1]" to "[input.p4]" open that player's section; a line starting
// with "[" but without "]" is no header and is ignored.
int section_of(std::string_view raw) {
    const std::string_view line = clean(raw);
    if (line.empty() || line.front() != '[') return consoles::kNotHeader;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return consoles::kNotHeader;
    const std::string_view name = line.substr(1, close - 1);
    // The file counts players from 1 and the tables from 0, so "[input.p3]" gives 2.
    for (int p = 0; p < kPlayers; ++p)
        if (name == "input.p" + std::to_string(p + 1)) return p;
    // A section of some other kind still ends the player's section before it, so its lines are not
    // taken for that player's.
    return consoles::kOtherSection;
}

bool split_key_line(std::string_view raw, std::string_view* key, std::string_view* value) {
    const std::string_view line = clean(raw);
    // A line starting with "[" is never a key line, even when it lacks the "]" that would make it
    // a header.
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = clean(line.substr(0, eq));
    *value = clean(line.substr(eq + 1));
    return true;
}

bool key_of(std::string_view line, std::string* key) {
    std::string_view k, v;
    if (!split_key_line(line, &k, &v)) return false;
    *key = k;
    return true;
}

constexpr consoles::LineRules kRules{section_of, key_of};

int button_of(std::string_view name) {
    for (int b = 0; b < kButtons; ++b)
        if (name == kGenKeyName[b]) return b;
    return -1;
}

PadInput parse_pad(std::string_view value) {
    int32_t code = 0;
    if (value.substr(0, 7) == "button:") {
        consoles::parse_decimal_prefix(value.substr(7), &code);
        return {1, code, 0};
    }
    if (value.substr(0, 5) == "axis:") {
        consoles::parse_decimal_prefix(value.substr(5), &code);
        // The prefix contains a colon, so rfind always finds one. "axis:1:-" gives axis 1 with
        // direction -1; in "axis:1" the last colon is the prefix's own and is followed by "1", so
        // the direction is +1.
        const std::size_t colon = value.rfind(':');
        const bool negative = colon + 1 < value.size() && value[colon + 1] == '-';
        return {2, code, negative ? -1 : 1};
    }
    // Any other text, "none" included, means no pad input.
    return {0, 0, 0};
}

void load(const std::string& path) {
    std::string text;
    if (consoles::read_binding_file(path, &text) != consoles::FileRead::Ok) return;
    int player = -1;
    for (const std::string& line : consoles::split_lines(text)) {
        const int opened = section_of(line);
        if (opened != consoles::kNotHeader) {
            player = opened;
            continue;
        }
        std::string_view key, value;
        // A negative player covers the lines before the first header as well as those of other
        // sections; this needs kOtherSection to be negative, since the value indexes the tables
        // below.
        if (player < 0 || !split_key_line(line, &key, &value)) continue;
        if (key.substr(0, 4) == "key.") {
            const int b = button_of(key.substr(4));
            int32_t scancode = 0;
            // An unknown button name is skipped, and the button tables stay as they were.
            if (b < 0) continue;
            consoles::parse_decimal_prefix(value, &scancode);
            s_key[player][b] = scancode;
        } else if (key.substr(0, 4) == "pad.") {
            const int b = button_of(key.substr(4));
            if (b >= 0) s_pad[player][b] = parse_pad(value);
        }
    }
}

// Writes the form that parse_pad reads back: {2, 1, -1} becomes "axis:1:-". A kind other than 1 or
// 2 is saved as "none".
std::string pad_text(const PadInput& in) {
    if (in.kind == 1) return "button:" + std::to_string(in.code);
    if (in.kind == 2) return "axis:" + std::to_string(in.code) + ":" + (in.direction < 0 ? "-" : "+");
    return "none";
}

void write_player(const std::string& path, int player) {
    std::string old;
    // The current text is read again before each write so that the other sections keep what was
    // changed since loading. If it cannot be read, the change stays in memory only and is recorded
    // as a failed write.
    if (consoles::read_binding_file(path, &old) == consoles::FileRead::Unreadable) {
        consoles::binding_write_refused(path);
        return;
    }
    std::vector<consoles::KeyedLine> entries;
    for (int b = 0; b < kButtons; ++b) {
        const std::string key = std::string("key.") + kGenKeyName[b];
        // Every button gets its line, with 0 for an unbound key; a line left out would let the
        // default return at the next load.
        entries.push_back({key, key + " = " + std::to_string(s_key[player][b])});
    }
    for (int b = 0; b < kButtons; ++b) {
        const std::string key = std::string("pad.") + kGenKeyName[b];
        entries.push_back({key, key + " = " + pad_text(s_pad[player][b])});
    }
    std::vector<std::string> lines = consoles::split_lines(old);
    // The section index and the header text must name the same player: index 0 goes with
    // "[input.p1]".
    consoles::put_lines(lines, kRules, player, "[input.p" + std::to_string(player + 1) + "]", entries);
    consoles::write_binding_file(path, consoles::join_lines(lines));
}

void ensure_loaded(const char* path) {
    if (!s_init) qui_genesis_binds_init(path);
}

}  // namespace

void qui_genesis_binds_init(const char* path) {
    // Defaults come first because the file may lack lines or whole sections, and whatever it does
    // not set keeps its default.
    for (int p = 0; p < kPlayers; ++p) set_player_defaults(p);
    load(file_path(path));
    s_init = true;
}

int32_t qui_genesis_binds_get_key(const char* path, int32_t player, int32_t button) {
    ensure_loaded(path);
    return valid(player, button) ? s_key[player][button] : 0;
}

void qui_genesis_binds_get_pad(const char* path, int32_t player, int32_t button, int32_t* kind, int32_t* code,
                               int32_t* direction) {
    ensure_loaded(path);
    // Out-of-range arguments yield kind 0 with zeros, so a caller's variables are set in either
    // case; an output that is null is skipped.
    const PadInput in = valid(player, button) ? s_pad[player][button] : PadInput{0, 0, 0};
    if (kind) *kind = in.kind;
    if (code) *code = in.code;
    if (direction) *direction = in.direction;
}

void qui_genesis_binds_set_key(const char* path, int32_t player, int32_t button, int32_t key) {
    ensure_loaded(path);
    if (!valid(player, button)) return;
    s_key[player][button] = key;
    write_player(file_path(path), player);
}

void qui_genesis_binds_set_pad(const char* path, int32_t player, int32_t button, int32_t kind, int32_t code,
                               int32_t sign) {
    ensure_loaded(path);
    if (!valid(player, button)) return;
    // Only the sign of an axis direction is kept: -5 becomes -1, while 0 and above become +1. For
    // other kinds the direction is stored as 0, whatever the caller passed.
    s_pad[player][button] = {kind, code, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    write_player(file_path(path), player);
}

void qui_genesis_binds_reset(const char* path, int32_t player) {
    ensure_loaded(path);
    if (player < 0 || player >= kPlayers) return;
    // Both the keys and the pad inputs of this player go back to their defaults; the other players
    // keep theirs in memory and in the file.
    set_player_defaults(player);
    write_player(file_path(path), player);
}
