/*
 * Changes one setting in INI text by splitting the text into lines, altering or adding a single
 * line and joining the lines again. The write function reads the whole file, passes the text
 * through the apply function and hands the result to the settings writer. Within the first section
 * whose name matches, an active line is replaced if there is one, else a commented-out one, else a
 * new line is inserted. A section that is not found is appended at the end.
 */
#include "launcher/ini_kv_writer.h"

#include <vector>

#include "launcher/fixed_text.h"
#include "launcher/settings_io.h"

namespace {

// Limits in characters, the line feed not counted. Longer text is cut, not refused.
constexpr std::size_t kMaxEntry = 767;
constexpr std::size_t kMaxHeader = 95;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

// The section name of a header line, or false when the line is none.
bool header_name(std::string_view line, std::string_view* name) {
    line = skip_blanks(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    // A header without "]" still counts and takes the rest of the line as its name. Text after "]"
    // is ignored, so "[snes] x" gives "snes".
    const std::size_t close = line.find(']');
    *name = close == std::string_view::npos ? line : line.substr(0, close);
    return true;
}

// The line sets `key`: the key (any letter case) then blanks and "=".
bool sets_key(std::string_view text, std::string_view key) {
    if (text.size() < key.size() || !launcher_text::equal_ci(text.substr(0, key.size()), key))
        return false;
    // Requiring "=" next keeps longer keys apart: for the key "a", the line "ab = 1" leaves "b =
    // 1" and does not match.
    text = skip_blanks(text.substr(key.size()));
    return !text.empty() && text.front() == '=';
}

bool has_content(std::string_view line) {
    return !skip_blanks(line).empty();
}

}  // namespace

std::string launcher_ini_kv_apply(std::string_view contents, std::string_view section,
                                  std::string_view key, std::string_view value) {
    std::string entry = std::string(key) + " = " + std::string(value);
    if (entry.size() > kMaxEntry) entry.resize(kMaxEntry);
    std::string header = "[" + std::string(section) + "]";
    if (header.size() > kMaxHeader) header.resize(kMaxHeader);

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = contents.size();
        std::string_view line = contents.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // An unterminated tail holding only a carriage return adds no line, so "a\n\r" gives one
        // line.
        if (terminated || !line.empty()) lines.emplace_back(line);
        at = terminated ? end + 1 : end;
    }

    if (lines.empty()) return header + "\n" + entry + "\n";

    std::size_t start = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (header_name(lines[i], &name) && launcher_text::equal_ci(name, section)) {
            start = i;
            break;
        }
    }
    if (start == lines.size()) {
        if (!lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        // The section ends at the next header of any name or at the end of the text.
        std::size_t end = start + 1;
        std::string_view ignored;
        while (end < lines.size() && !header_name(lines[end], &ignored)) ++end;
        bool done = false;
        // The whole section is searched for an active line first, so a commented sample above it
        // is not turned into a second setting.
        for (std::size_t i = start + 1; i < end && !done; ++i) {
            const std::string_view text = skip_blanks(lines[i]);
            if (!text.empty() && text.front() == '#') continue;
            if (sets_key(text, key)) {
                lines[i] = entry;
                done = true;
            }
        }
        for (std::size_t i = start + 1; i < end && !done; ++i) {
            std::string_view text = skip_blanks(lines[i]);
            if (text.empty() || text.front() != '#') continue;
            if (sets_key(skip_blanks(text.substr(1)), key)) {
                lines[i] = entry;
                done = true;
            }
        }
        if (!done) {
            // Inserting after the last line with content keeps trailing blank lines in front of
            // the next header. With the header at 4, text at 5 and a blank at 6, the entry goes to
            // 6.
            std::size_t insert_at = start + 1;
            for (std::size_t i = start + 1; i < end; ++i)
                if (has_content(lines[i])) insert_at = i + 1;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
        }
    }
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

bool launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value) {
    if (launcher_text::empty(path) || !section || !key) return false;
    std::string old;
    // Going on with empty text after a failed read would replace the file with this one section.
    if (!read_settings_file(path, &old)) return false;
    const std::string updated =
        launcher_ini_kv_apply(old, section, key, launcher_text::or_empty(value));
    return write_settings_file(path, updated);
}
