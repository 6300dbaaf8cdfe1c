/*
 * Keeps the ignored and blocked players in one list for the process and mirrors it in
 * moderation.ini. Loading replaces the list and fixes the path that saving writes to, so it has to
 * come first; each later change to an entry rewrites the file at once. Lookups go by id alone, and
 * a blocked player also counts as ignored. The list is shared without a lock, so callers must keep
 * their calls from overlapping.
 */
#include "launcher/moderation_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace corvane::launcher {

namespace {

constexpr std::size_t kMaxId = 39;
constexpr std::size_t kMaxName = 63;
constexpr std::size_t kMaxLine = 511;

struct Entry {
    std::string id;
    std::string name;
    int level = kModerationNone;
};

struct ModerationList {
    std::vector<Entry> entries;
    std::string path;
    bool loaded = false;
};

ModerationList& list() {
    static ModerationList l;
    return l;
}

constexpr const char* kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

std::string trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

void copy_text(const std::string& text, char* out, std::size_t size) {
    if (!out || size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The pointer leads into the vector, so it is good only until an entry is added or removed or the
// list is loaded again.
Entry* find(const char* id) {
    if (!id || !*id) return nullptr;
    for (Entry& e : list().entries)
        if (e.id == id) return &e;
    return nullptr;
}

// Accepts hand-edited text. A line without "=" is an id with an empty name, and only the first "="
// splits, so "a1 = x=y" gives the id a1 and the name x=y. A file that cannot be opened yields no
// lines and leaves the list empty.
void read_file(ModerationList& l) {
    std::ifstream in(l.path);
    std::string raw;
    int level = -1;  // no section yet
    while (std::getline(in, raw)) {
        if (raw.size() > kMaxLine) raw.resize(kMaxLine);
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            level = line == "[ignored]"   ? kModerationIgnored
                    : line == "[blocked]" ? kModerationBlocked
                                          : kModerationNone;
            continue;
        }
        // Skips lines ahead of the first section as well as those under an unknown heading, which
        // was mapped to kModerationNone above.
        if (level <= kModerationNone) continue;
        if (l.entries.size() >= static_cast<std::size_t>(kModerationCapacity)) break;
        const std::size_t eq = line.find('=');
        const std::string id = trim(eq == std::string::npos ? line : line.substr(0, eq));
        std::string name = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        // An overlong id is dropped, since a shortened one would no longer match its account; a
        // name is only a label and may be cut.
        if (id.empty() || id.size() > kMaxId) continue;
        if (name.size() > kMaxName) name.resize(kMaxName);
        l.entries.push_back({id, name, level});
    }
}

}  // namespace

void quarl_moderation_load(const char* folder) {
    ModerationList& l = list();
    l.entries.clear();
    l.path = std::string(folder && *folder ? folder : ".") + "/moderation.ini";
    // Set even when no file exists yet, so that the first save can create it.
    l.loaded = true;
    read_file(l);
}

int quarl_moderation_save() {
    const ModerationList& l = list();
    // Before a load there is no path to write to.
    if (!l.loaded) return -1;
    std::string text = kHeader;
    for (const auto& [level, section] : {std::pair{kModerationIgnored, "ignored"},
                                         std::pair{kModerationBlocked, "blocked"}}) {
        bool any = false;
        for (const Entry& e : l.entries) {
            if (e.level != level) continue;
            // The heading waits for the first entry of its level, so an empty section is left out
            // of the file.
            if (!any) text += std::string("\n[") + section + "]\n";
            any = true;
            text += e.id + " = " + e.name + "\n";
        }
    }
    const platform::FileReplaceResult r =
        platform::replace_file(l.path, text.data(), text.size(), platform::Durability::Sync);
    if (r.ok()) return 0;
    std::fprintf(stderr, "[launcher] could not save %s: %s\n", l.path.c_str(), r.reason().c_str());
    return -1;
}

void quarl_moderation_set(const char* id, const char* name, int level) {
    if (!id || !*id) return;
    ModerationList& l = list();
    const bool named = name && *name;
    if (Entry* e = find(id)) {
        // Setting kModerationNone removes the entry. Order is not kept, so an index used with
        // quarl_moderation_get may name another player afterwards.
        if (level == kModerationNone) {
            // The last entry takes the removed one's place.
            *e = std::move(l.entries.back());
            l.entries.pop_back();
        } else {
            e->level = level;
            // An empty name keeps the label already stored.
            if (named) e->name = std::string(name).substr(0, kMaxName);
        }
        quarl_moderation_save();
        return;
    }
    // Removing an unknown player is a no-op, and a full list turns a new one away without
    // rewriting the file.
    if (level == kModerationNone || l.entries.size() >= static_cast<std::size_t>(kModerationCapacity))
        return;
    l.entries.push_back({std::string(id).substr(0, kMaxId),
                         named ? std::string(name).substr(0, kMaxName) : std::string(), level});
    quarl_moderation_save();
}

int quarl_moderation_level(const char* id) {
    const Entry* e = find(id);
    return e ? e->level : kModerationNone;
}

bool quarl_moderation_is_ignored(const char* id) { return quarl_moderation_level(id) != kModerationNone; }

bool quarl_moderation_is_blocked(const char* id) {
    return quarl_moderation_level(id) == kModerationBlocked;
}

int quarl_moderation_count() { return static_cast<int>(list().entries.size()); }

bool quarl_moderation_get(int index, char* id, std::size_t id_size, char* name,
                          std::size_t name_size, int* level) {
    const std::vector<Entry>& entries = list().entries;
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return false;
    const Entry& e = entries[static_cast<std::size_t>(index)];
    copy_text(e.id, id, id_size);
    copy_text(e.name, name, name_size);
    if (level) *level = e.level;
    return true;
}

// Joins the blocked ids with ";" and returns the full length, without the terminator, even if the
// buffer is null or too small, so a caller can measure first. Only whole ids are written: for ab
// and cd with size 5, "ab;cd" needs 6 bytes, so the buffer gets "ab" and the result is 5.
std::size_t quarl_moderation_blocked_list(char* buffer, std::size_t size) {
    std::string all;
    std::size_t visible = 0;  // how much of `all` fits with its terminator
    bool stopped = false;
    for (const Entry& e : list().entries) {
        if (e.level != kModerationBlocked) continue;
        if (!all.empty()) all += ';';
        all += e.id;
        if (!stopped && all.size() < size)
            visible = all.size();
        else
            stopped = true;
    }
    if (buffer && size > 0) copy_text(all.substr(0, visible), buffer, size);
    return all.size();
}

}  // namespace corvane::launcher
