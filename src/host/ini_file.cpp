/*
 * Reads INI text line by line and replaces single sections in it. Scanning passes each section
 * header, entry and malformed line to a callback, while rewriting copies the other sections as raw
 * text and appends the new one at the end. Both recognise headers through the same function, so
 * they agree on where a section starts. Nothing is kept between calls, and a rewrite builds the
 * complete new content in memory before the file is replaced.
 */
#include "host/ini_file.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>

#include "platform/atomic_file.h"

namespace corvane {
namespace {

std::string describe_io(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// A missing file reads as empty and sets `missing`.
bool read_whole_file(const std::string& path, std::string& bytes, bool& missing, std::string& error) {
    // There are three outcomes: false with `error` set, true with `missing` set and no bytes, or
    // true with the content. The caller must check `missing` if an absent file matters to it.
    bytes.clear();
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return true;
        }
        error = describe_io("cannot open", path, errno);
        return false;
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal can interrupt read before any data arrives; that is no failure, so the read
            // is repeated.
            if (errno == EINTR) continue;
            // The message is built before the file is closed, because close may change errno.
            error = describe_io("cannot read", path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}


bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Line ends are removed only at the back, so lines with CR LF work too. The result is a view into
// the caller's text and lives no longer than that.
std::string_view trim_line(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trailing(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Text after the bracket is ignored, so "[video] x" gives "video". Without a closing bracket the
// rest of the line is the name. "[]" gives an empty name, which is still a header and not nullopt.
std::optional<std::string_view> ini_section_header(std::string_view line) {
    line = trim_line(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    const size_t close = line.find(']');
    return close == std::string_view::npos ? line : line.substr(0, close);
}

bool ini_same_name(std::string_view a, std::string_view b) {
    // The lengths are compared first because views need not end in a zero byte, and so that a mere
    // prefix does not match.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Returns false only if the file cannot be opened. Key, value and line are cut from `raw`, which
// the next line overwrites, so a visitor should use them during the call or copy them. Entries
// before the first header come with an empty section name.
bool ini_scan(const std::string& path, const std::function<void(const IniLine&)>& visit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string raw, section;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string_view line = trim_line(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (const auto name = ini_section_header(line)) {
            section.assign(*name);
            visit(IniLine{IniLine::Section, number, section, {}, {}, line});
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            visit(IniLine{IniLine::Malformed, number, section, {}, {}, line});
            continue;
        }
        // The first '=' splits the line, and '#' ends the value while ';' does not: "name = a ; b
        // # c" gives the key "name" and the value "a ; b". A value can therefore not contain '#'.
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
        if (const size_t hash = value.find('#'); hash != std::string_view::npos)
            value = value.substr(0, hash);
        while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
        visit(IniLine{IniLine::Entry, number, section, key, value, line});
    }
    return true;
}

bool ini_rewrite_section(const std::string& path, std::string_view section, std::string_view body,
                         std::string& error) {
    std::string old;
    bool missing = false;
    if (!read_whole_file(path, old, missing, error)) return false;

    std::string kept;
    kept.reserve(old.size() + body.size() + 16);
    bool dropping = false;
    size_t kept_content_end = 0;  // end of the last kept line that is not empty
    for (size_t at = 0; at < old.size();) {
        size_t end = old.find('\n', at);
        // The line keeps its newline so that it can be copied unchanged; a last line without one
        // ends at the end of the file.
        end = end == std::string::npos ? old.size() : end + 1;
        const std::string_view line(old.data() + at, end - at);
        at = end;
        if (const auto name = ini_section_header(line)) {
            // Each header decides anew, so every section with this name is removed, duplicates and
            // comments inside included. Lines before the first header are kept.
            dropping = ini_same_name(*name, section);
            if (dropping) continue;
        } else if (dropping) {
            continue;
        }
        kept += line;
        std::string_view content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
            content.remove_suffix(1);
        if (!content.empty()) kept_content_end = kept.size();
    }
    // Empty lines at the end are cut and exactly one is put back: "a=1" followed by three newlines
    // ends up with two. Without this, each rewrite could widen the gap before the section.
    kept.resize(kept_content_end);
    if (!kept.empty()) {
        if (kept.back() != '\n') kept += '\n';
        kept += '\n';
    }
    kept += '[';
    kept += section;
    kept += "]\n";
    // The body is written as it stands, so the caller supplies its line breaks, including the last
    // one.
    kept += body;
    const platform::FileReplaceResult written =
        platform::replace_file(path, kept.data(), kept.size(), platform::Durability::Sync);
    if (!written.ok()) {
        using Stage = platform::FileReplaceResult::Stage;
        // Creating and writing concern the temporary file, so the message names that path; later
        // stages name the target.
        const bool at_temp = written.stage == Stage::Open || written.stage == Stage::Write;
        error = std::string(written.stage == Stage::Open    ? "cannot create "
                            : written.stage == Stage::Write ? "cannot write "
                                                            : "cannot replace ") +
                (at_temp ? written.temp_path : path) + ": " + written.reason();
        return false;
    }
    return true;
}

}  // namespace corvane
