#include "naming.h"

#include <cstdio>

namespace corvane::gen {

namespace {

// C11 and C++20 keywords and the alternative tokens; any of them as a function
// name breaks one of the two languages the generated text must compile as.
const char* const kKeywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
    "catch", "char", "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield",
    "compl", "concept", "const", "consteval", "constexpr", "constinit", "const_cast", "continue",
    "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit",
    "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq",
    "private", "protected", "public", "register", "reinterpret_cast", "requires", "restrict",
    "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
    "xor", "xor_eq", "main", "_Alignas", "_Alignof", "_Atomic", "_Bool", "_Complex", "_Generic",
    "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local",
};

// Functions of the C and POSIX libraries the program links against. A BIOS
// function keeps the name its configuration gives it, and one called "div" or
// "sqrt" would take the place of the library's for the whole program.
const char* const kLibraryNames[] = {
    "abort", "abs", "acos", "asin", "atan", "atan2", "atexit", "atof", "atoi", "atol", "bsearch", "calloc",
    "ceil", "clock", "close", "cos", "cosh", "div", "exit", "_exit", "exp", "fabs", "fclose", "fflush", "floor",
    "fmod", "fopen", "fork", "fprintf", "fputs", "fread", "free", "frexp", "fwrite", "getc", "getchar", "getenv",
    "gets", "isalpha", "isdigit", "isspace", "labs", "ldexp", "ldiv", "log", "log10", "longjmp", "lseek",
    "malloc", "memchr", "memcmp", "memcpy", "memmove", "memset", "modf", "open", "perror", "poll", "pow",
    "printf", "putc", "putchar", "puts", "qsort", "raise", "rand", "read", "realloc", "recv", "remove",
    "rename", "round", "select", "send", "setjmp", "signal", "sin", "sinh", "sleep", "snprintf", "sprintf",
    "sqrt", "srand", "sscanf", "stat", "strcat", "strchr", "strcmp", "strcpy", "strlen", "strncmp",
    "strncpy", "strrchr", "strstr", "strtol", "strtoul", "system", "tan", "tanh", "time", "tolower",
    "toupper", "trunc", "usleep", "write",
};

// Prefixes of the runtime contract's names (entry points, globals, tables)
// and of the helpers the emitted template presumes in scope.
const char* const kReservedPrefixes[] = {
    "runtime_", "bus_", "arm_", "g_", "gba_", "overlay_", "cpsr_", "kDispatch", "kBiosDispatch",
    "kGbaSymbol", "RUNTIME_", "CPSR_", "GBA_", "func_",
};

}  // namespace

std::string sanitize_c_identifier(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out += ok ? c : '_';
    }
    if (!out.empty() && out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
    return out;
}

bool is_reserved_identifier(const std::string& name) {
    if (name.empty()) return true;
    for (const char* k : kKeywords)
        if (name == k) return true;
    for (const char* k : kLibraryNames)
        if (name == k) return true;
    for (const char* p : kReservedPrefixes)
        if (name.rfind(p, 0) == 0) return true;
    if (name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return true;
    return false;
}

std::string NameRegistry::claim(const std::string& wanted, uint32_t address, CpuMode mode) {
    std::string name = sanitize_c_identifier(wanted);
    if (!name.empty() && !is_reserved_identifier(name) && used_.insert(name).second) return name;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%08X_%c", address, mode == CpuMode::Thumb ? 't' : 'a');
    // A reserved stem stays reserved whatever follows it, so such names move
    // under a neutral stem.
    std::string stem = name.empty() || is_reserved_identifier(name + suffix) ? "fn" : name;
    std::string candidate = stem + suffix;
    for (unsigned n = 2; !used_.insert(candidate).second; ++n) candidate = stem + suffix + "_" + std::to_string(n);
    return candidate;
}

}  // namespace corvane::gen
