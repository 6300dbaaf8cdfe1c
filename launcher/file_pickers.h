// The launcher's file, save-file and folder pickers over the desktop's
// dialogs. Each copies the chosen path into the caller's buffer, and the
// open-file pickers enforce the caller's file-type filter on the answer,
// which the dialogs themselves do not. When no dialog can be shown the
// screens use their built-in browser instead.
#pragma once

#include <cstddef>

namespace corvane::launcher {

// Each picker empties the buffer first. The try_ forms return 1 (chosen),
// 0 (cancelled, refused or no dialog) or -1 (null buffer or size 0); the
// plain forms return whether a path was chosen. A chosen path that does not
// fit the buffer is refused rather than cut short.
int launcher_try_pick_file(const char* title, const char* const* patterns, int count,
                           const char* description, char* buffer, std::size_t size);
bool launcher_pick_file(const char* title, const char* const* patterns, int count,
                        const char* description, char* buffer, std::size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buffer, std::size_t size);
bool launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                             const char* description, char* buffer, std::size_t size);
int launcher_try_pick_folder(const char* title, char* buffer, std::size_t size);
bool launcher_pick_folder(const char* title, char* buffer, std::size_t size);
// Any file, titled "Select game file".
bool launcher_pick_rom(char* buffer, std::size_t size);

// Whether native dialogs can be shown (a display and zenity or kdialog).
bool launcher_native_file_picker_available();

// Whether `path` passes the patterns: "*" or "*.*" take any file; "*.ext"
// takes a file whose extension (from the last "." of its base name) is
// ".ext", ignoring letter case; other patterns take nothing. With no patterns
// (count 0 or below) every path passes.
bool launcher_file_matches_filter(const char* path, const char* const* patterns, int count);

// With QUARL_UI_PICKER_SELFTEST on: opens one dialog, prints the outcome as
// "[picker-selftest] " lines on standard output and returns true, after
// which the launcher ends without opening its window.
bool launcher_file_picker_selftest();

}  // namespace corvane::launcher
