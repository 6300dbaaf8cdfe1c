// The text rules the sibling consoles' binding files share: trimming, whole
// lines, decimal numbers, and the in-place edit that replaces the lines a
// store manages where they stand, adds the missing ones and leaves every
// other line of the file as it was. The edit is driven by the store's own
// reader rules, so it changes exactly the lines that the reader would take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace consoles {

// Without leading spaces and tabs.
std::string_view skip_blanks(std::string_view text);
// Without leading, or trailing, or surrounding white space (space, tab, line
// feed, carriage return, vertical tab, form feed).
std::string_view trim_leading_space(std::string_view text);
std::string_view trim_trailing_space(std::string_view text);
std::string_view trim_space(std::string_view text);
// ASCII letters folded to lower case, cut to `max` characters.
std::string lower_cut(std::string_view text, std::size_t max);

// The decimal number at the start of `text` (leading white space and a sign
// allowed, anything after the digits ignored), saturated at the 32-bit
// limits; false when no digit follows.
bool parse_decimal_prefix(std::string_view text, int32_t* value);

// Lines split at line feeds, a carriage return before a line feed dropped;
// a last line without a line feed counts, an empty rest after the last line
// feed does not. Lines are never cut, however long.
std::vector<std::string> split_lines(std::string_view text);
// Every line followed by a line feed.
std::string join_lines(const std::vector<std::string>& lines);

// How a store's reader sees a line.
constexpr int kNotHeader = -2;
constexpr int kOtherSection = -1;
struct LineRules {
    // For a section header: the number of the store's section it opens (0 and
    // up), or kOtherSection; for any other line: kNotHeader.
    int (*section_of)(std::string_view line);
    // The key the line sets, in the form the reader compares keys in; false
    // when the reader takes no key from the line (comments among them).
    bool (*key_of)(std::string_view line, std::string* key);
};

struct KeyedLine {
    std::string key;   // as key_of gives it
    std::string text;  // the whole line to write
};

// Puts every line of `entries` into section `section` of `lines`. In that
// section (wherever a header opens it) the first line that sets an entry's
// key is replaced by the entry, and later lines setting the same key are
// removed, as the reader would let them win. An entry that no line sets is
// added after the last non-blank line of the section's first occurrence.
// A file without the section gets it at the end: an empty line when the
// last line is not empty, `header`, then the entries. With an empty
// `header` the file has no sections (the whole file is the section) and
// missing entries are added at the end.
void put_lines(std::vector<std::string>& lines, const LineRules& rules, int section,
               std::string_view header, const std::vector<KeyedLine>& entries);

}  // namespace consoles
