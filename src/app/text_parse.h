// Small text helpers shared by the command-line parser and the per-game
// configuration reader, so that a value means the same in both places.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// Without leading and trailing space, tab, line feed, vertical tab, form feed
// and carriage return.
std::string trim(std::string_view text);

// Only the letters A to Z change.
std::string lower_ascii(std::string text);

// The whole text as an integer: base from the text (decimal, "0x"/"0X"
// hexadecimal, a leading "0" octal), leading white space and a sign allowed,
// no trailing characters; the result saturates at the 32-bit limits. False,
// with `out` unchanged, when the text does not qualify.
bool parse_int(std::string_view text, int32_t* out);

// The whole text as an unsigned 64-bit number with the base taken from the
// text; leading white space and a sign are accepted (a minus sign wraps the
// value around). False, with `out` unchanged, when the text does not qualify
// or does not fit.
bool parse_u64(std::string_view text, uint64_t* out);

// Hexadecimal with an optional "0x"/"0X" prefix; 0 when there are no digits,
// trailing characters or a value above 0xFFFFFFFF.
uint32_t parse_hex_u32(std::string_view text);

}  // namespace corvane
