// Setting one "key = value" line in one section of a shared INI file while
// every other line (comments, unknown keys, other owners' sections) stays as
// it was. The launcher writes hotkeys, SNES settings and sibling bindings this
// way into files that other programs also read and write.
#pragma once

#include <string>
#include <string_view>

// Sets `key` in `section` of the file at `path` (a null value is empty). The
// file is replaced through a temporary file, so a failed write leaves the old
// file whole; a file that exists but cannot be read is left alone. Failures
// print one "[corvane:launcher] " line on standard error. False when the
// change did not reach the file.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value);

// The same change on file contents in memory: the new contents, every line
// ending in a line feed, carriage returns before line feeds dropped.
std::string launcher_ini_kv_apply(std::string_view contents, std::string_view section,
                                  std::string_view key, std::string_view value);
