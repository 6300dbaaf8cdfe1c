// Formatting into the fixed text buffers of the screens' records, where a
// text longer than its buffer is cut on purpose (always terminated).
#pragma once

#include <cstddef>
#include <cstdio>

namespace qui {

template <class... Args>
void format_cut(char* out, std::size_t size, const char* format, Args... args) {
    if (size > 0 && std::snprintf(out, size, format, args...) < 0) out[0] = '\0';
}

template <std::size_t N, class... Args>
void format_cut(char (&out)[N], const char* format, Args... args) {
    format_cut(out, N, format, args...);
}

}  // namespace qui
