// Replacing a file so that readers see either the old contents or the new,
// never a half-written file: the data goes to "<path>.tmp", which is then
// renamed over the old file. With durability on, the temporary file is synced
// before the rename and the folder after it, so a crash or power loss cannot
// leave a file that names no complete image.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::platform {

enum class Durability : unsigned char {
    Rename,  // atomic against failed writes, not against power loss
    Sync,    // also fsync the temporary file and the folder
};

struct FileReplaceResult {
    // Which step failed; None on success.
    enum class Stage : unsigned char { None, Open, Write, Rename, SyncFolder };
    Stage stage = Stage::None;
    int error_number = 0;  // errno of the failing call
    std::string detail;    // set instead when no system call failed
    std::string temp_path;

    bool ok() const { return stage == Stage::None; }
    // The detail, or else the system's message for error_number.
    std::string reason() const;
};

// Writes `size` bytes to "<path>.tmp" and renames it over `path`. The folder
// must exist. On any failure the old file is untouched. A partly written
// temporary file is removed; one that failed only to be renamed is kept, as
// it is then the one complete copy of the new data on disk.
//
// When `path` is a symbolic link, the file it leads to is replaced (through
// "<target>.tmp" beside it) and the link stays, so that the data goes where
// the link points. The temporary file must be a regular file or absent: a
// link or a FIFO found at its name is refused, since writing through it
// would put the data elsewhere or block.
FileReplaceResult replace_file(const std::string& path, const void* data, std::size_t size,
                               Durability durability);

}  // namespace corvane::platform
