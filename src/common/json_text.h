// JSON text out of any bytes: the one string escaper of every JSON document
// the program writes (debug server replies, coverage reports) and the
// printf-style appender they are built with. Below everything else, so that
// any layer that writes JSON uses the same rule.
#pragma once

#include <string>
#include <string_view>

namespace corvane::json {

// Appends `text` as a JSON string, quotes included. Quote, backslash and
// control characters are escaped, and a byte that is not part of
// well-formed UTF-8 becomes U+FFFD, so that any text (paths, symbol names,
// guest bytes, cartridge titles) yields a valid document.
void append_quoted(std::string& out, std::string_view text);

// Appends printf-formatted text, however long.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace corvane::json
