// How the debug protocol reads its request lines and writes its replies. A
// request is not parsed as JSON: arguments are found by their quoted keys
// anywhere in the line. Replies are one JSON object each, without spaces;
// byte data travel as strings of lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::debug {

// The number after the first occurrence of `key` (given with its quotes,
// such as "\"n\"") and the colon after it: decimal, or hexadecimal after
// "0x"; quotes and spaces before it are skipped. 64-bit, wrapping. False,
// `out` untouched, when the key is absent or no digit follows.
bool extract_uint(std::string_view line, std::string_view key, std::uint64_t& out);

// The quoted text after the key and its colon; a backslash takes the next
// character literally. False, `out` untouched, without a closing quote.
bool extract_string(std::string_view line, std::string_view key, std::string& out);

// Appends the bytes as a quoted string, two digits per byte.
void json_emit_hex(std::string& reply, const std::uint8_t* data, std::size_t n);

// The reply becomes {"ok":false,"error":"<message, escaped>"}.
void emit_error(std::string& reply, std::string_view message);

// A request line or a status line of HTTP: a web page that posts to the
// port must not reach the commands.
bool looks_like_http(std::string_view line);

}  // namespace corvane::debug
