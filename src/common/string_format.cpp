/*
 * Formats into stack buffers sized for the usual case; only format() may need a second pass, and
 * the fixed-width hex spellings skip printf altogether.
 */
#include "common/string_format.h"

#include <cstdarg>
#include <cstdio>

namespace corvane {

namespace {

// The emitter writes dozens of these per instruction; snprintf dominated
// emission time.
void put_hex8(char* out, std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Fills from the last digit back, since v gives up its lowest four bits first; small values
    // keep their leading zeros.
    for (int i = 7; i >= 0; --i) {
        out[i] = kDigits[v & 0xFu];
        v >>= 4;
    }
}

}  // namespace

std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return {};
    if (std::size_t(n) < sizeof buf) return std::string(buf, std::size_t(n));
    std::string big(std::size_t(n) + 1, '\0');
    // The first pass used up ap, so the arguments are started afresh for the second.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(std::size_t(n));
    return big;
}

std::string hex8(std::uint32_t v) {
    char buf[8];
    put_hex8(buf, v);
    return std::string(buf, sizeof buf);
}

std::string hex_const(std::uint32_t v) {
    char buf[11] = {'0', 'x'};
    put_hex8(buf + 2, v);
    buf[10] = 'u';
    return std::string(buf, sizeof buf);
}

std::string hex_short(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(v));
    return buf;
}

}  // namespace corvane
