// The line rules shared by every reader of the user's "keybinds.ini" and
// "config.ini", and the rewrite of one section that leaves every other
// section as it was. Section names compare ignoring letter case, the same way
// when reading and when rewriting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct IniLine {
    enum Kind { Section, Entry, Malformed };  // Malformed: a line without "="
    Kind kind;
    int number;                // 1-based line number
    std::string_view section;  // the section the line is in ("" before any header)
    std::string_view key;      // Entry: text before the first "=", trimmed
    std::string_view value;    // Entry: after "=", trimmed, cut at the first "#"
    std::string_view text;     // the whole trimmed line
};

// The name of a section header line ("[name]" after optional blanks), or
// nothing when the line is no header.
std::optional<std::string_view> ini_section_header(std::string_view line);
bool ini_same_name(std::string_view a, std::string_view b);

// Calls `visit` for every header, entry and malformed line of the file.
// False when the file cannot be opened (a missing file among them).
bool ini_scan(const std::string& path, const std::function<void(const IniLine&)>& visit);

// Rewrites `path` with the section `section` removed wherever it appears and
// appended at the end as "[section]\n" followed by `body` (lines ending in
// "\n"), after one blank line. Every other line keeps its bytes; blank lines
// at the very end are dropped. A missing file is created. Nothing is written
// when the existing file cannot be read, so its other sections are never lost.
bool ini_rewrite_section(const std::string& path, std::string_view section, std::string_view body,
                         std::string& error);

}  // namespace corvane
