/*
 * Holds the text handling behind the binding stores: trimming, number parsing, splitting a file
 * into lines, editing those lines and joining them again. A store splits its text, passes the
 * lines to the editor with its own header and key rules, and joins the result. The editor first
 * overwrites lines in place and marks duplicates, and only then builds a new list, so line indices
 * stay valid throughout the first pass. No state is kept between calls.
 */
#include "launcher/consoles/line_editor.h"

#include <climits>

#include "launcher/fixed_text.h"

namespace consoles {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool is_blank_line(std::string_view line) { return skip_blanks(line).empty(); }

}  // namespace

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

std::string_view trim_leading_space(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view trim_trailing_space(std::string_view text) {
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trim_space(std::string_view text) { return trim_trailing_space(trim_leading_space(text)); }

std::string lower_cut(std::string_view text, std::size_t max) {
    std::string out(text.substr(0, max));
    for (char& c : out) c = launcher_text::fold(c);
    return out;
}

bool parse_decimal_prefix(std::string_view text, int32_t* value) {
    text = trim_leading_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Digits stop being added once v exceeds 2147483648, so v never passes 21474836489 and
        // cannot overflow. The limit is one above INT32_MAX so that "-2147483648" is still read
        // exactly; "99999999999" ends up as 2147483647.
        if (v <= static_cast<long long>(INT32_MAX) + 1) v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    return true;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        // Only one carriage return goes, and only before a line feed; joining therefore turns CRLF
        // files into LF files.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

void put_lines(std::vector<std::string>& lines, const LineRules& rules, int section,
               std::string_view header, const std::vector<KeyedLine>& entries) {
    const bool flat = header.empty();
    std::vector<bool> placed(entries.size(), false);
    std::vector<bool> dropped(lines.size(), false);
    // Lines before the first header belong to no section, unless the file is flat and the whole of
    // it counts.
    int current = flat ? section : kOtherSection;
    bool found = flat;       // the section's first occurrence has begun
    bool in_first = flat;    // ... and has not ended yet
    std::size_t anchor = 0;  // missing entries go after this line
    bool anchored = false;
    std::string key;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int opened = rules.section_of(lines[i]);
        if (opened != kNotHeader) {
            // Any header ends the first occurrence, even one that reopens the same section. Keys
            // in a later occurrence are still replaced, but the anchor for missing entries no
            // longer moves.
            in_first = false;
            current = opened;
            if (opened == section && !found) {
                found = in_first = anchored = true;
                anchor = i;
            }
            continue;
        }
        if (current != section) continue;
        // Blank lines do not move the anchor, so new entries go above the gap that separates this
        // section from the next.
        if (in_first && !flat && !is_blank_line(lines[i])) anchor = i;
        if (!rules.key_of(lines[i], &key)) continue;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (entries[e].key != key) continue;
            if (placed[e]) {
                // For an entry A=9, the lines A=1, B=2, A=3 become A=9, B=2. Keeping the second A
                // would let the old value win on the next read.
                dropped[i] = true;
            } else {
                lines[i] = entries[e].text;
                placed[e] = true;
            }
            break;
        }
    }

    std::vector<std::string> missing;
    for (std::size_t e = 0; e < entries.size(); ++e)
        if (!placed[e]) missing.push_back(entries[e].text);

    std::vector<std::string> out;
    out.reserve(lines.size() + missing.size() + 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!dropped[i]) out.push_back(std::move(lines[i]));
        // This test is separate from the one for dropped lines because the anchor may itself be a
        // removed duplicate, and the missing entries must still be added there.
        if (anchored && i == anchor) out.insert(out.end(), missing.begin(), missing.end());
    }
    if (!found) {
        if (!out.empty() && !out.back().empty()) out.emplace_back();
        out.emplace_back(header);
        out.insert(out.end(), missing.begin(), missing.end());
    } else if (!anchored) {
        out.insert(out.end(), missing.begin(), missing.end());
    }
    lines = std::move(out);
}

}  // namespace consoles
