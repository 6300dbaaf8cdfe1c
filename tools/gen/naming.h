// C names of translated functions. Names may come from a hand-written
// configuration, so they are turned into identifiers that compile as C and
// C++ and cannot capture a name the runtime or the language owns; clashes
// are resolved deterministically.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "finder/finder.h"

namespace corvane::gen {

// Every character outside [A-Za-z0-9_] becomes '_', a leading digit gets a
// '_' in front; an empty text stays empty.
std::string sanitize_c_identifier(const std::string& text);

// True for C and C++ keywords, common C and POSIX library functions, and
// names the runtime contract or the C implementation reserve (runtime_*, bus_*, arm_*, g_*, gba_*, k*Table...,
// names beginning with "__" or "_" and an upper-case letter).
bool is_reserved_identifier(const std::string& name);

// Hands out unique names in the order asked.
class NameRegistry {
public:
    // Takes a name out of use, for helpers the generated files define.
    void reserve(const std::string& name) { used_.insert(name); }

    // `wanted` is used when free and not reserved; otherwise
    // "<wanted>_<ADDR>_<t|a>", then that with "_2", "_3", ... appended.
    std::string claim(const std::string& wanted, uint32_t address, CpuMode mode);

private:
    std::unordered_set<std::string> used_;
};

}  // namespace corvane::gen
