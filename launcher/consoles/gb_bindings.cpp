/*
 * Holds the Game Boy key bindings in one table in memory and writes changes through to the
 * preferences file. Loading sets the defaults, overlays the file's binding lines and then removes
 * duplicate keys; the getters, setters and reset trigger it when it has not happened yet. A setter
 * changes the table first and then merges the binding lines into the file's current text. The
 * table is not tied to a path: once loaded, a different path changes only where writes go, until
 * init runs again.
 */
#include "launcher/consoles/gb_bindings.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/line_editor.h"

namespace {

constexpr int kActions = 8;
constexpr int kSlots = 2;
constexpr int32_t kKeyLimit = 512;

constexpr const char* kGbActionName[kActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kGbActionName and columns are the slots; 0 leaves a slot unbound, as in slot 1 of
// start. The nonzero keys must all differ, because a reset does not run repair_duplicates.
constexpr int32_t kGbDefaults[kActions][kSlots] = {{82, 26}, {81, 22}, {80, 4},  {79, 7},
                                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[kActions][kSlots];
bool s_gb_binds_init = false;

std::string key_of_slot(int action, int slot) {
    return "keyboard." + std::string(kGbActionName[action]) + "." + std::to_string(slot);
}

// The binding lines are flat, so no line counts as a section header; write_file accordingly passes
// section 0 with an empty header text.
int no_sections(std::string_view) { return consoles::kNotHeader; }

// The key before "=", leading blanks and trailing white space removed;
// comments set none.
bool key_of(std::string_view line, std::string* key) {
    line = consoles::skip_blanks(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return false;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = consoles::trim_trailing_space(line.substr(0, eq));
    return true;
}

constexpr consoles::LineRules kRules{no_sections, key_of};

void set_defaults() {
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < kSlots; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
}

void read_file(const std::string& path) {
    std::string text;
    // A missing or unreadable file leaves the defaults in place.
    if (consoles::read_binding_file(path, &text) != consoles::FileRead::Ok) return;
    for (const std::string& line : consoles::split_lines(text)) {
        std::string key;
        if (!key_of(line, &key)) continue;
        // The search for "=" cannot fail here, since key_of accepts a line only after finding one.
        const std::string_view value =
            consoles::trim_trailing_space(consoles::skip_blanks(std::string_view(line).substr(line.find('=') + 1)));
        for (int a = 0; a < kActions; ++a)
            for (int s = 0; s < kSlots; ++s) {
                // "keyboard.up.1=key:30" puts 30 in slot 1 of action 0. When a key appears twice
                // the later line wins, and a value that is neither "key:" nor "none" leaves the
                // slot as it was.
                if (key != key_of_slot(a, s)) continue;
                if (value.substr(0, 4) == "key:") {
                    int32_t code = 0;
                    consoles::parse_decimal_prefix(value.substr(4), &code);
                    s_gb_binds[a][s] = code;
                } else if (value == "none") {
                    s_gb_binds[a][s] = 0;
                }
            }
    }
}

// One slot keeps a key that several hold: a slot the user changed from its
// default beats one at its default, then slot 0 beats slot 1, then the
// earlier action wins.
void repair_duplicates() {
    struct Holder {
        int action, slot;
    };
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < kSlots; ++s) {
            const int32_t key = s_gb_binds[a][s];
            // Any number of slots may be unbound, so 0 is not a duplicate.
            if (key == 0) continue;
            std::vector<Holder> holders;
            for (int b = 0; b < kActions; ++b)
                for (int t = 0; t < kSlots; ++t)
                    if (s_gb_binds[b][t] == key) holders.push_back({b, t});
            if (holders.size() < 2) continue;
            auto rank = [](const Holder& h) {
                const bool at_default = s_gb_binds[h.action][h.slot] == kGbDefaults[h.action][h.slot];
                // Tuples compare from left to right and false sorts before true. If the file gives
                // key 82 to a's slot 0, up's slot 0 still holds 82 by default: a ranks (false, 0,
                // 4), up ranks (true, 0, 0), so a keeps the key and up is unbound.
                return std::tuple(at_default, h.slot, h.action);
            };
            const Holder keeper = *std::min_element(holders.begin(), holders.end(),
                                                    [&](const Holder& x, const Holder& y) { return rank(x) < rank(y); });
            for (const Holder& h : holders)
                if (h.action != keeper.action || h.slot != keeper.slot) s_gb_binds[h.action][h.slot] = 0;
        }
}

void write_file(const char* path) {
    if (!path) return;
    std::string old;
    // The file is read afresh for each write, so other preferences changed since loading are kept.
    // An unreadable file stops the write and counts as a failure.
    if (consoles::read_binding_file(path, &old) == consoles::FileRead::Unreadable) {
        consoles::binding_write_refused(path);
        return;
    }
    std::vector<consoles::KeyedLine> entries;
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < kSlots; ++s) {
            const std::string key = key_of_slot(a, s);
            const int32_t code = s_gb_binds[a][s];
            // An unbound slot is written as "none" rather than left out; without its line the next
            // load would bring the default back.
            entries.push_back({key, key + (code ? "=key:" + std::to_string(code) : std::string("=none"))});
        }
    std::vector<std::string> lines = consoles::split_lines(old);
    consoles::put_lines(lines, kRules, 0, "", entries);
    consoles::write_binding_file(path, consoles::join_lines(lines));
}

void ensure_loaded(const char* path) {
    if (!s_gb_binds_init) qui_gb_binds_init(path);
}

}  // namespace

void qui_gb_binds_init(const char* path) {
    set_defaults();
    if (path) read_file(path);
    repair_duplicates();
    s_gb_binds_init = true;
}

int32_t qui_gb_binds_get_slot(const char* path, int32_t action, int32_t slot) {
    ensure_loaded(path);
    if (action < 0 || action >= kActions || slot < 0 || slot >= kSlots) return 0;
    return s_gb_binds[action][slot];
}

int32_t qui_gb_binds_get(const char* path, int32_t action) { return qui_gb_binds_get_slot(path, action, 0); }

void qui_gb_binds_set_slot(const char* path, int32_t action, int32_t slot, int32_t key) {
    ensure_loaded(path);
    if (action < 0 || action >= kActions || slot < 0 || slot >= kSlots || key < 0 || key >= kKeyLimit) return;
    // Taking the key from its present holder keeps it on one slot: giving 82 to a unbinds up's
    // slot 0 if that held it. This must come before the assignment below, or the loop would wipe
    // the new binding too.
    if (key != 0)
        for (int a = 0; a < kActions; ++a)
            for (int s = 0; s < kSlots; ++s)
                if (s_gb_binds[a][s] == key) s_gb_binds[a][s] = 0;
    s_gb_binds[action][slot] = key;
    write_file(path);
}

void qui_gb_binds_set(const char* path, int32_t action, int32_t key) { qui_gb_binds_set_slot(path, action, 0, key); }

void qui_gb_binds_reset(const char* path) {
    // Marks the store as loaded before the defaults go in. Otherwise a later call would load the
    // file over them if the write was skipped or refused.
    ensure_loaded(path);
    set_defaults();
    write_file(path);
}
