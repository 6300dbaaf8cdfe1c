// Text made from numbers: printf-style formatting into a std::string and the
// fixed hexadecimal spellings the generated C and the tools' messages use.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Eight upper-case digits, no prefix: "0801D900".
std::string hex8(std::uint32_t v);
// A C unsigned constant: "0x0801D900u".
std::string hex_const(std::uint32_t v);
// "0x" and as few lower-case digits as the value needs: "0x1f".
std::string hex_short(std::uint32_t v);

}  // namespace corvane
