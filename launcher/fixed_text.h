// The launcher's records hold their texts in fixed inline arrays, so every
// copy into one is cut to fit and always terminated; these helpers are the one
// way the launcher does that.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace launcher_text {

// Copies at most `capacity` - 1 bytes of `src` (null counts as empty).
inline void copy(char* dst, std::size_t capacity, const char* src) {
    if (!dst || capacity == 0) return;
    std::size_t n = src ? std::strlen(src) : 0;
    if (n > capacity - 1) n = capacity - 1;
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
}

inline void copy(char* dst, std::size_t capacity, std::string_view src) {
    if (!dst || capacity == 0) return;
    std::size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
    if (n) std::memmove(dst, src.data(), n);
    dst[n] = '\0';
}

template <std::size_t N>
void copy(char (&dst)[N], const char* src) {
    copy(dst, N, src);
}

template <std::size_t N>
void copy(char (&dst)[N], std::string_view src) {
    copy(dst, N, src);
}

inline bool empty(const char* text) { return !text || !*text; }

// Null reads as the empty text.
inline const char* or_empty(const char* text) { return text ? text : ""; }

// ASCII letters only are folded.
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equal_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The file-name part: after the last "/" or "\".
inline std::string_view file_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace launcher_text
