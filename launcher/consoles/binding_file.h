// The sibling consoles' binding files as their stores read and replace them.
// Each file is shared with that console's own runner, so a file that exists
// but cannot be read is never replaced (its contents would be lost), and a
// file is replaced only through a temporary file and a rename. The stores'
// operations answer nothing, so the outcome of their writes is kept here for
// the launcher to take after each operation and show when a change could not
// be saved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace consoles {

enum class FileRead : unsigned char {
    Ok,
    Missing,     // no such file: `text` is empty
    Unreadable,  // exists but cannot be read, or is too large: leave it alone
};

FileRead read_binding_file(const std::string& path, std::string* text);

// Replaces the file; false when that failed. Either way the outcome is kept
// for quarlui_binds_take_write_status.
bool write_binding_file(const std::string& path, std::string_view text);

// A change that could not be written because the file could not be read
// first counts as a failed write.
void binding_write_refused(const std::string& path);

}  // namespace consoles

extern "C" {
// The outcome of the binding-file writes since the last call, then forgotten:
// 0 nothing was written, 1 every write succeeded, -1 a write failed (its
// message, cut to size - 1 characters, goes to `message` when it is usable).
int32_t quarlui_binds_take_write_status(char* message, int32_t size);
}
