/*
 * Keeps controller mappings per layout, in memory and in an INI file. The exported calls that take
 * a layout go through store_for, which finds or claims the layout's store and loads its file when
 * needed. A store holds one shared map and up to 16 gamepads, found by GUID, whose maps begin as
 * the layout's defaults overlaid with the shared map. Calls that change a gamepad edit its entry
 * and then have write_ini rebuild the store's own sections around the lines it does not manage.
 * The stores are static and unlocked, so calls must not overlap between threads.
 */
#include "launcher/consoles/pad_bind_store.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/line_editor.h"
#include "launcher/fixed_text.h"

namespace {

using consoles::lower_cut;
using consoles::trim_leading_space;
using consoles::trim_space;
using consoles::trim_trailing_space;

constexpr int kMaxPads = 16;
constexpr int kMaxActions = 24;
// Includes the terminator, so a source name holds at most 47 characters.
constexpr int kSourceSize = 48;
constexpr std::size_t kGuidChars = 39;
constexpr std::size_t kNameChars = 63;

using SourceMap = char[kMaxActions][kSourceSize];

// One remembered gamepad. An empty string in map means no source is set for that action.
// name_custom marks a name the user chose, which qui_pad_binds_remember must not replace.
struct PadBindEntry {
    char guid[kGuidChars + 1];
    char name[kNameChars + 1];
    int32_t name_custom;
    int32_t deadzone;
    SourceMap map;
    int32_t in_use;
};

// The layout's address is the store's identity, and a null layout marks a free store. The layout
// is borrowed, so it must stay alive and unmoved while the program uses the store. path is the
// file last loaded and the one write_ini writes.
struct PadBindStore {
    const PadBindLayout* layout;
    SourceMap global_map;
    PadBindEntry pads[kMaxPads];
    int32_t loaded;
    char path[1024];
};

PadBindStore s_stores[QUI_PAD_MAX_STORES];

// Bounds a layout's own count to the fixed map size: 30 becomes 24 and a negative count becomes 0.
// Loops over actions rely on this to stay inside SourceMap.
int action_count(const PadBindLayout* layout) { return std::clamp(layout->count, 0, kMaxActions); }

const char* default_of(const PadBindLayout* layout, int action) {
    const char* d = layout->defaults ? layout->defaults[action] : nullptr;
    return d ? d : "";
}

bool valid_action(const PadBindLayout* layout, int32_t action) { return action >= 0 && action < action_count(layout); }

// GUIDs are compared as the store keeps them: cut to their field.
std::string_view guid_key(std::string_view guid) { return guid.substr(0, kGuidChars); }

// Also empties the slots past the layout's count, so nothing from an earlier mapping remains
// there.
void fill_defaults(const PadBindLayout* layout, SourceMap& map) {
    for (int i = 0; i < kMaxActions; ++i)
        launcher_text::copy(map[i], kSourceSize, i < action_count(layout) ? default_of(layout, i) : "");
}

// The comparison is exact, and GUIDs read from the file arrive in lower case, so a caller's GUID
// has to be lower case to match them.
int find_entry(const PadBindStore& s, std::string_view guid) {
    const std::string_view key = guid_key(guid);
    for (int i = 0; i < kMaxPads; ++i)
        if (s.pads[i].in_use && key == s.pads[i].guid) return i;
    return -1;
}

// The entry of a GUID, created from the default mapping as loaded; -1 when
// every slot is taken. An empty GUID always takes a new slot.
int alloc_map(PadBindStore& s, const char* guid) {
    const std::string_view g = guid_key(launcher_text::or_empty(guid));
    if (!g.empty())
        if (const int found = find_entry(s, g); found >= 0) return found;
    for (int i = 0; i < kMaxPads; ++i) {
        PadBindEntry& e = s.pads[i];
        if (e.in_use) continue;
        // Clears what a deleted gamepad left in the slot before the new values go in.
        e = PadBindEntry{};
        e.in_use = 1;
        e.deadzone = s.layout->default_deadzone;
        launcher_text::copy(e.guid, g);
        fill_defaults(s.layout, e.map);
        // Only sources that are set override the defaults: with default "a", a shared "b" gives
        // "b" and an empty shared entry leaves "a". The result is a copy, so later changes to the
        // shared map do not reach this gamepad.
        for (int a = 0; a < kMaxActions; ++a)
            if (s.global_map[a][0]) launcher_text::copy(e.map[a], s.global_map[a]);
        return i;
    }
    return -1;
}

// The action a file key names, or -1.
int action_of(const PadBindLayout* layout, std::string_view key) {
    const std::string k = lower_cut(key, 31);
    for (int i = 0; i < action_count(layout); ++i)
        if (layout->names && layout->names[i] && k == layout->names[i]) return i;
    return -1;
}

void parse_mapping_line(const PadBindLayout* layout, SourceMap& map, std::string_view key,
                        std::string_view value) {
    const int action = action_of(layout, key);
    if (action < 0) return;
    // Cuts to the field size, then keeps only the first of a comma-separated list: "Back, x"
    // becomes "back". "none", "disabled" and an empty value all store an empty source.
    std::string_view v = value.substr(0, kSourceSize - 1);
    v = v.substr(0, v.find(','));
    std::string source = lower_cut(trim_space(v), kSourceSize - 1);
    if (source == "none" || source == "disabled") source.clear();
    launcher_text::copy(map[action], source);
}

// Undoes a d-pad direction bound to another direction's default source while
// that direction still has it ("up" on "dpdown" while "down" is "dpdown").
bool heal_cardinals(const PadBindLayout* layout, SourceMap& map) {
    const int first = std::max(layout->cardinal_first, 0);
    // Added as long long so that a large cardinal_first plus cardinal_count cannot overflow. The
    // range also stops at the action count, and a count of 0 gives an empty range.
    const int end = static_cast<int>(std::min<long long>(
        {static_cast<long long>(action_count(layout)), static_cast<long long>(first) + layout->cardinal_count}));
    bool changed = false;
    for (int i = first; i < end; ++i) {
        // An unbound direction and one on its own default are left alone. A full swap also
        // survives: with "up" on "dpdown" and "down" on "dpup", neither direction holds its
        // default, so the inner loop finds no conflict.
        if (!map[i][0] || !std::strcmp(map[i], default_of(layout, i))) continue;
        for (int j = first; j < end; ++j) {
            if (j == i || std::strcmp(map[j], default_of(layout, j)) != 0 ||
                std::strcmp(map[i], default_of(layout, j)) != 0)
                continue;
            launcher_text::copy(map[i], kSourceSize, default_of(layout, i));
            changed = true;
            break;
        }
    }
    return changed;
}

// A header's section name: the text after "[" up to "]", lower case.
std::string section_name(std::string_view line, std::size_t max) {
    line.remove_prefix(1);
    return lower_cut(line.substr(0, line.find(']')), max);
}

// A key line's key and value; false for a line without "=".
bool split_entry(std::string_view line, std::string_view* key, std::string_view* value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = trim_trailing_space(line.substr(0, eq));
    *value = trim_leading_space(line.substr(eq + 1));
    return true;
}

void parse_file(PadBindStore& s, std::string_view text) {
    enum class Section { None, Mapping, Pad, Gamepads } section = Section::None;
    int pad = -1;
    for (const std::string& raw : consoles::split_lines(text)) {
        const std::string_view line = trim_space(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::string name = section_name(line, 95);
            // Reset on each header, so lines under an unknown section, or under "[mapping.]" with
            // no GUID, are ignored instead of falling to the section before.
            section = Section::None;
            if (name == "mapping") {
                section = Section::Mapping;
            } else if (name.compare(0, 8, "mapping.") == 0) {
                const std::string guid = name.substr(8);
                if (!guid.empty()) {
                    // alloc_map creates the entry if it is new. When all slots are taken, pad
                    // becomes -1 and the section's lines are skipped below; write_ini later keeps
                    // them as a gamepad beyond the store.
                    alloc_map(s, guid.c_str());
                    pad = find_entry(s, guid);
                    section = Section::Pad;
                }
            } else if (name == "gamepads") {
                section = Section::Gamepads;
            }
            continue;
        }
        std::string_view key, value;
        if (!split_entry(line, &key, &value)) continue;
        switch (section) {
            case Section::Mapping:
                parse_mapping_line(s.layout, s.global_map, key, value);
                break;
            case Section::Pad: {
                if (pad < 0) break;
                PadBindEntry& e = s.pads[pad];
                const std::string k = lower_cut(key, 31);
                int32_t number = 0;
                if (k == "deadzone") {
                    consoles::parse_decimal_prefix(value, &number);
                    // Held to 0..100, so a line with 250 loads as 100.
                    e.deadzone = std::clamp(number, 0, 100);
                } else if (k == "name_custom") {
                    consoles::parse_decimal_prefix(value, &number);
                    e.name_custom = number != 0 ? 1 : 0;
                } else if (k == "name") {
                    // Fills only an empty name, while a [gamepads] line always overwrites. The
                    // [gamepads] name therefore wins whichever section comes first.
                    if (!e.name[0]) launcher_text::copy(e.name, value);
                } else {
                    parse_mapping_line(s.layout, e.map, key, value);
                }
                break;
            }
            case Section::Gamepads: {
                // A name line alone is enough to create the gamepad, with the mapping known at
                // that point.
                const int slot = alloc_map(s, lower_cut(key, kGuidChars).c_str());
                if (slot >= 0) launcher_text::copy(s.pads[slot].name, value);
                break;
            }
            case Section::None:
                break;
        }
    }
}

// A file that names none of the probe prefixes is from before the actions
// they stand for existed.
bool earlier_layout(const PadBindLayout* layout, std::string_view text) {
    // The probe list ends with a null pointer. A layout without one, or with an empty list, never
    // counts a file as earlier.
    if (!layout->legacy_probe || !layout->legacy_probe[0]) return false;
    for (const std::string& raw : consoles::split_lines(text)) {
        const std::string_view line = trim_leading_space(raw);
        // Empty prefixes are skipped because they would match the first line of any file.
        for (const char* const* p = layout->legacy_probe; *p; ++p)
            if (**p && line.substr(0, std::strlen(*p)) == *p) return false;
    }
    return true;
}

int key_width(const PadBindLayout* layout) {
    if (layout->key_width >= 1) return layout->key_width;
    // 11 is the length of "name_custom", the longest of the store's own keys, so the "=" signs
    // line up even when the action names are shorter.
    int width = 11;
    for (int i = 0; i < action_count(layout); ++i)
        if (layout->names && layout->names[i]) width = std::max(width, static_cast<int>(std::strlen(layout->names[i])));
    return width;
}

// Pads the key to the width: 11, "deadzone" and "15" give "deadzone    = 15". Text past 255
// characters is cut by the buffer.
std::string format_line(int width, const char* key, const char* value) {
    char line[256];
    std::snprintf(line, sizeof line, "%-*s = %s", width, key, value);
    return line;
}

// An unset source is written as "none" rather than left out, because on loading an absent line
// would leave the default in place.
void append_map(std::string& out, const PadBindLayout* layout, int width, const SourceMap& map) {
    for (int i = 0; i < action_count(layout); ++i) {
        out += format_line(width, layout->names && layout->names[i] ? layout->names[i] : "", map[i][0] ? map[i] : "none");
        out += '\n';
    }
}

// A line of a managed section that the store itself writes: the ones whose
// key it reads there. Every other line of such a section stays with it.
bool managed_key(const PadBindLayout* layout, std::string_view line, bool pad_section) {
    line = trim_leading_space(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return false;
    std::string_view key, value;
    if (!split_entry(line, &key, &value)) return false;
    // These keys are read only in a gamepad's section; under [mapping] they are unknown and so
    // kept. "name" counts as managed although it is not written back there, since the name moves
    // to [gamepads].
    if (pad_section) {
        const std::string k = lower_cut(key, 31);
        if (k == "deadzone" || k == "name_custom" || k == "name") return true;
    }
    return action_of(layout, key) >= 0;
}

// Writes the store into its file. The sections the store owns ([gamepads],
// [mapping] and the [mapping.<guid>] of the gamepads it holds) are written
// anew at the end; every other line stays, in order: other sections,
// comments, lines of the owned sections that the store does not read, and
// gamepads the file remembers beyond the store's 16 slots. `forget` names a
// gamepad just deleted, whose lines go too.
void write_ini(PadBindStore& s, const char* forget = nullptr) {
    const PadBindLayout* layout = s.layout;
    std::string old;
    // Reads the file again so that lines changed since loading are carried over.
    const consoles::FileRead read = consoles::read_binding_file(s.path, &old);
    if (read == consoles::FileRead::Unreadable) {
        consoles::binding_write_refused(s.path);
        return;
    }
    const std::string forgotten(guid_key(launcher_text::or_empty(forget)));
    const bool forgetting = forget != nullptr;
    // A gamepad being deleted has already left the store, so without the second test its section
    // would pass for one beyond the 16 slots and be written back.
    auto owned_guid = [&](std::string_view guid) {
        return find_entry(s, guid) >= 0 || (forgetting && guid_key(guid) == forgotten);
    };

    std::vector<std::string> kept, mapping_extra, gamepads_extra, beyond;
    std::vector<std::string> pad_extra[kMaxPads];
    enum class Section { Kept, Mapping, Pad, Gamepads, Beyond } section = Section::Kept;
    int pad = -1;
    for (const std::string& line : consoles::split_lines(old)) {
        // Empty lines are dropped and the separators written anew; keeping them would add more
        // with each write.
        if (line.empty()) continue;
        const std::string_view start = consoles::skip_blanks(line);
        if (!start.empty() && start.front() == '[') {
            const std::string name = section_name(start, 95);
            if (name == "mapping") {
                section = Section::Mapping;
            } else if (name.compare(0, 8, "mapping.") == 0 && owned_guid(name.substr(8))) {
                section = Section::Pad;
                // -1 for the gamepad being deleted, which makes the Pad case below drop all its
                // lines, extras included.
                pad = find_entry(s, name.substr(8));
            } else if (name.compare(0, 8, "mapping.") == 0) {
                section = Section::Beyond;
                // The header is kept with its lines, unlike those of the owned sections, which are
                // generated again below.
                beyond.push_back(line);
            } else if (name == "gamepads") {
                section = Section::Gamepads;
            } else {
                section = Section::Kept;
                kept.push_back(line);
            }
            continue;
        }
        switch (section) {
            case Section::Kept:
                kept.push_back(line);
                break;
            case Section::Beyond:
                beyond.push_back(line);
                break;
            case Section::Mapping:
                if (!managed_key(layout, line, false)) mapping_extra.push_back(line);
                break;
            case Section::Pad:
                if (pad >= 0 && !managed_key(layout, line, true)) pad_extra[pad].push_back(line);
                break;
            case Section::Gamepads: {
                std::string_view key, value;
                const std::string_view text = trim_leading_space(line);
                const bool entry = !text.empty() && text.front() != '#' && text.front() != ';' &&
                                   split_entry(text, &key, &value);
                // Keeps comments, lines without "=" and the names of gamepads not in the store.
                // Owned names are dropped here because they are written from memory.
                if (!entry || !owned_guid(lower_cut(key, kGuidChars))) gamepads_extra.push_back(line);
                break;
            }
        }
    }

    const int width = key_width(layout);
    std::string out;
    for (const std::string& line : kept) out += line + "\n";
    // The layout's seed text opens a file that has no outside lines, such as a new one. Once there
    // are kept lines, they stand in its place, so it is not added twice.
    if (kept.empty() && layout->seed) out += layout->seed;

    // [gamepads] is left out when there is neither a name nor an extra line to put in it.
    bool named = false;
    for (const PadBindEntry& e : s.pads) named = named || (e.in_use && e.name[0]);
    if (named || !gamepads_extra.empty()) {
        out += "[gamepads]\n";
        for (const PadBindEntry& e : s.pads)
            if (e.in_use && e.name[0]) out += std::string(e.guid) + " = " + e.name + "\n";
        for (const std::string& line : gamepads_extra) out += line + "\n";
        out += "\n";
    }

    out += "[mapping]\n";
    append_map(out, layout, width, s.global_map);
    for (const std::string& line : mapping_extra) out += line + "\n";
    out += "\n";

    for (int i = 0; i < kMaxPads; ++i) {
        const PadBindEntry& e = s.pads[i];
        if (!e.in_use) continue;
        out += "[mapping." + std::string(e.guid) + "]\n";
        char number[16];
        // Clamped here as well, because alloc_map copies the layout's default deadzone as it is.
        std::snprintf(number, sizeof number, "%d", std::clamp(e.deadzone, 0, 100));
        out += format_line(width, "deadzone", number) + "\n";
        out += format_line(width, "name_custom", e.name_custom ? "1" : "0") + "\n";
        append_map(out, layout, width, e.map);
        for (const std::string& line : pad_extra[i]) out += line + "\n";
        out += "\n";
    }
    for (std::size_t i = 0; i < beyond.size(); ++i) {
        const std::string_view start = consoles::skip_blanks(beyond[i]);
        // Separates the sections with a blank line. The first needs none, since the [mapping]
        // block or the last gamepad already ended with one.
        if (i > 0 && !start.empty() && start.front() == '[') out += "\n";
        out += beyond[i] + "\n";
    }
    if (!beyond.empty()) out += "\n";
    consoles::write_binding_file(s.path, out);
}

// The order matters: defaults and empty slots first, then the file over them, then the repair, and
// only then a possible rewrite, which saves the finished state. If the file is unreadable, the
// defaults stay in use.
void load(PadBindStore& s) {
    fill_defaults(s.layout, s.global_map);
    for (PadBindEntry& e : s.pads) e = PadBindEntry{};
    std::string text;
    const consoles::FileRead read = consoles::read_binding_file(s.path, &text);
    if (read == consoles::FileRead::Ok) parse_file(s, text);
    bool repaired = heal_cardinals(s.layout, s.global_map);
    // heal_cardinals stands first in the "||" so that it runs for every gamepad even after an
    // earlier repair has set the flag.
    for (PadBindEntry& e : s.pads)
        if (e.in_use) repaired = heal_cardinals(s.layout, e.map) || repaired;
    // A file that exists but cannot be read is never replaced.
    const bool rewrite = read == consoles::FileRead::Missing ||
                         (read == consoles::FileRead::Ok && (repaired || earlier_layout(s.layout, text)));
    if (rewrite) write_ini(s);
    s.loaded = 1;
}

PadBindStore* ensure_init(const PadBindLayout* layout, const char* path) {
    if (!layout) return nullptr;
    PadBindStore* store = nullptr;
    for (PadBindStore& s : s_stores)
        if (s.layout == layout) store = &s;
    // Claims a free store only when the layout has none yet.
    for (PadBindStore& s : s_stores) {
        if (store) break;
        if (s.layout) continue;
        s = PadBindStore{};
        s.layout = layout;
        store = &s;
    }
    // Callers get null once QUI_PAD_MAX_STORES layouts are in use, and must handle it.
    if (!store) {
        std::fprintf(stderr, "[pad_binds] no free store for layout %p \u2014 raise QUI_PAD_MAX_STORES\n",
                     static_cast<const void*>(layout));
        return nullptr;
    }
    const bool given = !launcher_text::empty(path);
    // The loaded data is reused only for the same, explicitly given path. Another path replaces
    // the store's contents with that file's, and a call without a path reads "input.ini" again.
    if (store->loaded && given && store->path[0] && !std::strcmp(store->path, path)) return store;
    launcher_text::copy(store->path, given ? path : "input.ini");
    load(*store);
    return store;
}

PadBindStore* store_for(const PadBindLayout* layout, const char* path, bool force_reload = false) {
    // Clearing the flag makes ensure_init load the file even when the path has not changed.
    if (force_reload && layout)
        for (PadBindStore& s : s_stores)
            if (s.layout == layout) s.loaded = 0;
    return ensure_init(layout, path);
}

// Rejects a negative length before put_text turns it into size_t, where it would become a huge
// size.
bool usable(const char* dst, int32_t len) { return dst && len > 0; }

void put_text(char* dst, int32_t len, const char* text) {
    if (usable(dst, len)) launcher_text::copy(dst, static_cast<std::size_t>(len), text);
}

}  // namespace

void qui_pad_binds_init(const PadBindLayout* layout, const char* path) { store_for(layout, path, true); }

void qui_pad_binds_remember(const PadBindLayout* layout, const char* path, const char* guid,
                            const char* name, int32_t deadzone) {
    PadBindStore* s = store_for(layout, path);
    if (!s || launcher_text::empty(guid)) return;
    const int slot = alloc_map(*s, guid);
    if (slot < 0) return;
    PadBindEntry& e = s->pads[slot];
    // A name the user chose stays, and an empty name or the generic "Gamepad" never replaces what
    // is stored.
    const bool keep_name = (e.name_custom && e.name[0]) || launcher_text::empty(name) || !std::strcmp(name, "Gamepad");
    if (!keep_name) launcher_text::copy(e.name, name);
    // A negative deadzone leaves the stored one unchanged; 130 is stored as 100.
    if (deadzone >= 0) e.deadzone = std::min(deadzone, 100);
    write_ini(*s);
}

void qui_pad_binds_save_profile(const PadBindLayout* layout, const char* path, const char* guid,
                                const char* name, int32_t name_custom, int32_t deadzone) {
    PadBindStore* s = store_for(layout, path);
    if (!s) return;
    const int slot = alloc_map(*s, guid);
    if (slot < 0) return;
    PadBindEntry& e = s->pads[slot];
    if (!launcher_text::empty(name)) launcher_text::copy(e.name, name);
    e.name_custom = name_custom ? 1 : 0;
    // Here a negative deadzone selects the layout's default, whereas qui_pad_binds_remember would
    // keep the stored value.
    e.deadzone = std::clamp(deadzone < 0 ? layout->default_deadzone : deadzone, 0, 100);
    write_ini(*s);
}

void qui_pad_binds_rename(const PadBindLayout* layout, const char* path, const char* guid, const char* name) {
    PadBindStore* s = store_for(layout, path);
    if (!s || launcher_text::empty(guid) || launcher_text::empty(name)) return;
    const int slot = alloc_map(*s, guid);
    if (slot < 0) return;
    launcher_text::copy(s->pads[slot].name, name);
    // Keeps qui_pad_binds_remember from replacing this name when the gamepad is reported again.
    s->pads[slot].name_custom = 1;
    write_ini(*s);
}

void qui_pad_binds_delete(const PadBindLayout* layout, const char* path, const char* guid) {
    PadBindStore* s = store_for(layout, path);
    if (!s) return;
    // Only looks the gamepad up, so deleting an unknown one neither creates an entry nor touches
    // the file.
    const int slot = find_entry(*s, launcher_text::or_empty(guid));
    if (slot < 0) return;
    // The slot must be cleared before writing, and the GUID passed along, so that write_ini drops
    // the section instead of keeping it.
    s->pads[slot] = PadBindEntry{};
    write_ini(*s, guid);
}

void qui_pad_binds_label(const PadBindLayout* layout, const char* path, const char* guid, int32_t action,
                         char* dst, int32_t len) {
    put_text(dst, len, "");
    PadBindStore* s = store_for(layout, path);
    if (!s || !valid_action(layout, action)) {
        put_text(dst, len, "(unbound)");
        return;
    }
    // Takes the first source that is not empty: the gamepad's own, the shared map's, then the
    // layout's default. An unknown GUID goes straight to the shared map.
    if (!launcher_text::empty(guid))
        if (const int slot = find_entry(*s, guid); slot >= 0 && s->pads[slot].map[action][0]) {
            put_text(dst, len, s->pads[slot].map[action]);
            return;
        }
    const char* text = s->global_map[action][0] ? s->global_map[action] : default_of(layout, action);
    put_text(dst, len, *text ? text : "(unbound)");
}

void qui_pad_binds_set(const PadBindLayout* layout, const char* path, const char* guid, int32_t action,
                       int32_t kind, int32_t code, int32_t sign) {
    PadBindStore* s = store_for(layout, path);
    if (!s || launcher_text::empty(guid) || !valid_action(layout, action)) return;
    const int slot = alloc_map(*s, guid);
    if (slot < 0) return;
    // A reference to the array keeps its size known to the copy calls below.
    char(&value)[kSourceSize] = s->pads[slot].map[action];
    // Cleared first, so a kind other than 1 or 2, or a button SDL has no name for, leaves the
    // action unbound.
    value[0] = '\0';
    if (kind == 1) {
        const char* button = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
        if (button) launcher_text::copy(value, button);
    } else if (kind == 2) {
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code));
        char text[32];
        // The sign selects half of the axis: "leftx" with sign -1 gives "leftx-", while 0 or more
        // gives "leftx+".
        std::snprintf(text, sizeof text, "%s%s", axis ? axis : "axis", sign < 0 ? "-" : "+");
        launcher_text::copy(value, text);
    }
    write_ini(*s);
}

void qui_pad_binds_reset(const PadBindLayout* layout, const char* path, const char* guid) {
    PadBindStore* s = store_for(layout, path);
    if (!s) return;
    const int slot = alloc_map(*s, guid);
    if (slot < 0) return;
    // Restores the layout's defaults, not the shared map, and leaves name and deadzone as they
    // are. A gamepad not yet known is created first.
    fill_defaults(layout, s->pads[slot].map);
    write_ini(*s);
}

int32_t qui_pad_binds_known_count(const PadBindLayout* layout, const char* path) {
    PadBindStore* s = store_for(layout, path);
    if (!s) return 0;
    int32_t n = 0;
    for (const PadBindEntry& e : s->pads) n += e.in_use ? 1 : 0;
    return n;
}

int32_t qui_pad_binds_known_at(const PadBindLayout* layout, const char* path, int32_t index,
                               char* guid_dst, int32_t guid_len, char* name_dst, int32_t name_len) {
    PadBindStore* s = store_for(layout, path);
    if (!s || index < 0) return 0;
    for (const PadBindEntry& e : s->pads) {
        // Free slots do not use up the index. With slots 0, 2 and 5 in use, index 1 passes slot 0,
        // skips slot 1 and stops at slot 2.
        if (!e.in_use || index-- > 0) continue;
        put_text(guid_dst, guid_len, e.guid);
        std::string shown = e.name;
        // A gamepad without a real name is shown by the last 8 characters of its GUID, which helps
        // tell several apart; a GUID shorter than 8 gives plain "Controller". The stored name does
        // not change.
        if (shown.empty() || shown == "Gamepad") {
            const std::size_t n = std::strlen(e.guid);
            shown = n >= 8 ? std::string("Controller \u2026") + (e.guid + n - 8) : std::string("Controller");
        }
        put_text(name_dst, name_len, shown.c_str());
        return 1;
    }
    return 0;
}

void qui_pad_binds_name(const PadBindLayout* layout, const char* path, const char* guid, char* dst, int32_t len) {
    put_text(dst, len, "");
    PadBindStore* s = store_for(layout, path);
    if (!s || launcher_text::empty(guid)) return;
    // Gives the stored name as it is, with no substitute text; an unknown gamepad leaves dst
    // empty.
    if (const int slot = find_entry(*s, guid); slot >= 0) put_text(dst, len, s->pads[slot].name);
}

int32_t qui_pad_binds_name_is_custom(const PadBindLayout* layout, const char* path, const char* guid) {
    PadBindStore* s = store_for(layout, path);
    if (!s || launcher_text::empty(guid)) return 0;
    const int slot = find_entry(*s, guid);
    return slot >= 0 && s->pads[slot].name_custom ? 1 : 0;
}

int32_t qui_pad_binds_deadzone(const PadBindLayout* layout, const char* path, const char* guid) {
    PadBindStore* s = store_for(layout, path);
    // Reached with a valid layout when no store is free, so its default still applies; without a
    // layout the answer is 0.
    if (!s) return layout ? layout->default_deadzone : 0;
    const int slot = launcher_text::empty(guid) ? -1 : find_entry(*s, guid);
    return slot >= 0 ? std::clamp(s->pads[slot].deadzone, 0, 100) : layout->default_deadzone;
}

void qui_pad_binds_sibling_path(const char* base, const char* name, char* dst, int32_t len) {
    if (!usable(dst, len)) return;
    dst[0] = '\0';
    if (launcher_text::empty(name)) return;
    const std::string_view b = launcher_text::or_empty(base);
    // Accepts both separators and keeps the last one: "cfg/input.ini" with "pads.ini" gives
    // "cfg/pads.ini". A base without a separator gives the name alone.
    const std::size_t cut = b.find_last_of("/\\");
    const std::string path =
        cut == std::string_view::npos ? std::string(name) : std::string(b.substr(0, cut + 1)) + name;
    put_text(dst, len, path.c_str());
}
