// Replacing a file that holds user data without ever leaving it half
// written: the new bytes go to "<path>.tmp", are flushed to the disk and then
// renamed over the old file, so a crash leaves either the old or the new file.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// False with `error` set when any step fails; the old file is then untouched
// and the temporary file removed.
bool replace_file_atomically(const std::string& path, std::string_view bytes, std::string& error);

// Reads a whole file. A missing file reads as empty and sets `missing`; any
// other failure returns false with `error` set.
bool read_whole_file(const std::string& path, std::string& bytes, bool& missing, std::string& error);

}  // namespace corvane
