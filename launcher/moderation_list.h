// The players the user chose to ignore (their chat is hidden) or block
// (hidden everywhere, and the matchmaker is asked not to pair them), kept in
// "moderation.ini" and keyed by the lobby server's opaque account id; the
// name beside an id is only a label. One list per process; every change is
// saved at once.
#pragma once

#include <cstddef>

namespace corvane::launcher {

inline constexpr int kModerationNone = 0;
inline constexpr int kModerationIgnored = 1;
inline constexpr int kModerationBlocked = 2;
inline constexpr int kModerationCapacity = 512;

// Forgets the list and reads "<folder>/moderation.ini" ("." for a null or
// empty folder); a missing or unreadable file gives an empty list.
void quarl_moderation_load(const char* folder);

// Rewrites the whole file (temporary file, then rename). -1 before any load,
// so a list never overwrites a file it did not read, or when the write fails
// (one "[launcher] " line on standard error says why).
int quarl_moderation_save();

// Sets the level of an id (level 0 removes it), replacing the label when
// `name` is not empty, and saves. Ids are compared exactly.
void quarl_moderation_set(const char* id, const char* name, int level);

int quarl_moderation_level(const char* id);
bool quarl_moderation_is_ignored(const char* id);  // ignored or blocked
bool quarl_moderation_is_blocked(const char* id);

int quarl_moderation_count();
// Copies entry `index`; each output is optional (null or size 0 skips it).
bool quarl_moderation_get(int index, char* id, std::size_t id_size, char* name,
                          std::size_t name_size, int* level);

// The blocked ids joined by ";": the buffer gets the leading ids that fit;
// the result is always the length of the whole list.
std::size_t quarl_moderation_blocked_list(char* buffer, std::size_t size);

}  // namespace corvane::launcher
