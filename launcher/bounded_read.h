// Reading a file the user picked (a cartridge image, a patch) whole into
// memory, refusing one past a size limit before anything is allocated: such
// a file can be anything, of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::launcher {

enum class BoundedRead : unsigned char {
    Ok,
    Unreadable,  // missing, not a regular file, or a read error
    TooLarge,    // larger than the limit; nothing was read
};

// On anything but Ok, `out` is empty.
BoundedRead read_file_bounded(const std::string& path, std::size_t limit,
                              std::vector<std::uint8_t>& out);

}  // namespace corvane::launcher
