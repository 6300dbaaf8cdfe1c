// Environment switches. Each variable has one stated rule for when it counts
// as on; there is one helper per rule, named after the rule, so a reader can
// see at the call site which rule a variable follows.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>

namespace corvane::env {

// The raw value, or nullptr when the variable is not set.
inline const char* value(const char* name) { return std::getenv(name); }

// On when set at all, whatever the value (even empty or "0").
inline bool on_when_set(const char* name) { return value(name) != nullptr; }

// On when set, non-empty and not exactly "0" (the project's default rule).
inline bool on_when_nonempty_not_zero(const char* name) {
    const char* v = value(name);
    return v && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// On when set and non-empty, whatever the value.
inline bool on_when_nonempty(const char* name) {
    const char* v = value(name);
    return v && v[0] != '\0';
}

// On when set, non-empty and neither exactly "0" nor exactly "false".
inline bool on_when_nonempty_not_zero_or_false(const char* name) {
    const char* v = value(name);
    return v && v[0] != '\0' && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

// On when set, non-empty and its first character is not '0'.
inline bool on_when_nonempty_not_leading_zero(const char* name) {
    const char* v = value(name);
    return v && v[0] != '\0' && v[0] != '0';
}

// On when set and its first character is not '0' (an empty value is on).
inline bool on_when_set_not_leading_zero(const char* name) {
    const char* v = value(name);
    return v && v[0] != '0';
}

// On when set and not exactly "0" (an empty value is on; unset is off).
inline bool on_when_set_not_exactly_zero(const char* name) {
    const char* v = value(name);
    return v && std::strcmp(v, "0") != 0;
}

// On unless set to exactly "0" (unset is on).
inline bool on_unless_exactly_zero(const char* name) {
    const char* v = value(name);
    return !v || std::strcmp(v, "0") != 0;
}

// Three states: unset gives nullopt (the caller decides); set to exactly "0"
// gives false; any other value, the empty one included, gives true.
inline std::optional<bool> tristate_unless_exactly_zero(const char* name) {
    const char* v = value(name);
    if (!v) return std::nullopt;
    return std::strcmp(v, "0") != 0;
}

}  // namespace corvane::env
