// A reader for the small part of TOML that generator configuration files use:
// comments, `[table]` and `[[array.of.tables]]` headers and `key = value`
// lines whose value is an integer (decimal, 0x, 0o or 0b, with underscores),
// a basic or literal string on one line, or a boolean. Anything else (arrays,
// inline tables, floats, dates, multi-line strings, dotted keys) is refused
// with a message that names the line, so a configuration is never half read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane::gen {

struct TomlValue {
    enum class Kind : uint8_t { Integer, String, Boolean };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    std::string text;
    bool boolean = false;
    int line = 0;
};

// One table: a `[name]`, one element of a `[[name]]`, or the root table
// (empty name) holding the keys before the first header.
struct TomlTable {
    std::string name;
    bool array_element = false;
    int line = 0;  // of the header; 0 for the root table
    std::map<std::string, TomlValue> values;
};

struct TomlDocument {
    std::vector<TomlTable> tables;  // root first, then in file order
};

// Parses `text`. On failure returns false and sets `error` to
// "<source>:<line>: <reason>"; `doc` is left unchanged then.
// The bodies of `[name]` tables named in `passed_over` are not read at all
// (and such a header may repeat): they belong to another reader whose
// grammar is looser than TOML, and they do not appear in `doc`.
bool parse_toml(const std::string& text, const std::string& source, TomlDocument& doc,
                std::string& error, const std::set<std::string>& passed_over = {});

}  // namespace corvane::gen
