// Writes the overlay header, overlay_runtime_arm.h, from the runtime's
// contract header at build time. Overlay libraries are compiled apart from
// the program and may see no other header, so this one must stand alone; it
// is produced from the contract rather than kept by hand so that the
// callback table and the names routed through it exist once.
//
// The callback table and its routing come from the slot list of
// runtime_arm.h, compiled into this tool; the plain C blocks that overlays
// share word for word (the CPU record, the hook type, the names the emitted
// template presumes) are copied from the headers given on the command line,
// between "overlay header: <kind>" and "overlay header: end" comment lines.
//
// usage: corvane_overlay_header <out> <header>...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/runtime_arm.h"

namespace {

struct Blocks {
    std::string types;
    std::string helpers;
};

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool collect(const std::string& path, Blocks& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::string prefix = "/* overlay header: ";
    std::string* into = nullptr;
    std::string kind;
    int line_no = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_no;
        const std::string t = trim(line);
        const bool marker = t.rfind(prefix, 0) == 0 && t.size() > prefix.size() + 3 &&
                            t.compare(t.size() - 3, 3, " */") == 0;
        if (!marker) {
            if (into) *into += line + "\n";
            continue;
        }
        const std::string word = t.substr(prefix.size(), t.size() - prefix.size() - 3);
        const std::string where = path + ":" + std::to_string(line_no);
        if (word == "end") {
            if (!into) {
                error = where + ": block end without a start";
                return false;
            }
            into = nullptr;
        } else if (into) {
            error = where + ": block \"" + word + "\" starts inside block \"" + kind + "\"";
            return false;
        } else if (word == "types" || word == "helpers") {
            kind = word;
            into = word == "types" ? &out.types : &out.helpers;
            if (!into->empty()) *into += "\n";
        } else {
            error = where + ": unknown block \"" + word + "\"";
            return false;
        }
    }
    if (into) {
        error = path + ": block \"" + kind + "\" never ends";
        return false;
    }
    return true;
}

struct Routing {
    std::string members;
    std::string routes;
    int slots = 0;
};

Routing routing() {
    Routing r;
    std::ostringstream m, x;
    // Data slots hold the global's address; the name reads through it.
#define OVL_DATA(type, slot, global)                                        \
    m << "    " #type "* " #slot ";\n";                                     \
    x << "#define " #global " (*g_ovl->" #slot ")\n";                       \
    ++r.slots;
    // Function slots hold the entry point; the name calls through it.
#define OVL_FN(ret, name, entry, params, args)                                                   \
    m << "    " #ret " (*" #name ")" #params ";\n";                                              \
    x << "static inline " #ret " " #name #params " { " << (std::string(#ret) == "void" ? "" : "return ") \
      << "g_ovl->" #name #args "; }\n";                                                          \
    ++r.slots;
    GBA_OVERLAY_SLOTS(OVL_DATA, OVL_FN)
#undef OVL_DATA
#undef OVL_FN
    r.members = m.str();
    r.routes = x.str();
    return r;
}

std::string header_text(const Blocks& b, const Routing& r) {
    std::string s;
    s += "/* Included by every self-heal overlay source. Generated at build time from\n"
         " * the runtime's contract header (src/runtime/runtime_arm.h); do not edit.\n"
         " *\n"
         " * An overlay library reaches the runtime only through the callback table\n"
         " * that the loader hands to its overlay_init (kept in g_ovl, which the\n"
         " * overlay text defines); this header gives every name the emitted text uses\n"
         " * its runtime meaning by routing it through that table. It stands alone and\n"
         " * compiles as C (gcc, tcc) and as C++ (g++). */\n"
         "#ifndef OVERLAY_RUNTIME_ARM_H\n"
         "#define OVERLAY_RUNTIME_ARM_H\n\n"
         "#include <stdint.h>\n\n"
         "#ifdef __cplusplus\n"
         "extern \"C\" {\n"
         "#endif\n\n";
    s += b.types;
    s += "\n#define GBA_OVERLAY_ABI_VERSION " + std::to_string(GBA_OVERLAY_ABI_VERSION) + "u\n\n";
    s += "typedef struct GbaOverlayCallbacks {\n    uint32_t version;\n" + r.members +
         "} GbaOverlayCallbacks;\n\n";
    s += "/* A version word padded to a pointer, then one pointer per slot. */\n"
         "typedef char gba_overlay_callbacks_size_check[sizeof(GbaOverlayCallbacks) == " +
         std::to_string(r.slots + 1) + " * sizeof(void*) ? 1 : -1];\n\n";
    s += "#ifdef __cplusplus\n"
         "}  /* extern \"C\" */\n"
         "#endif\n\n"
         "/* Hidden so that every overlay library keeps its own table pointer and\n"
         " * exports only overlay_abi, overlay_init and its function. */\n"
         "extern const GbaOverlayCallbacks* g_ovl __attribute__((visibility(\"hidden\")));\n\n";
    s += r.routes;
    s += "\n" + b.helpers;
    s += "\n#endif /* OVERLAY_RUNTIME_ARM_H */\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out> <header>...\n", argv[0]);
        return 2;
    }
    Blocks blocks;
    for (int i = 2; i < argc; ++i) {
        std::string error;
        if (!collect(argv[i], blocks, error)) {
            std::fprintf(stderr, "corvane_overlay_header: %s\n", error.c_str());
            return 1;
        }
    }
    if (blocks.types.empty() || blocks.helpers.empty()) {
        std::fprintf(stderr, "corvane_overlay_header: the headers hold no %s block\n",
                     blocks.types.empty() ? "types" : "helpers");
        return 1;
    }
    const Routing r = routing();
    if (r.slots != GBA_OVERLAY_SLOT_COUNT) {
        std::fprintf(stderr, "corvane_overlay_header: the slot list has %d slots, not %d\n", r.slots,
                     GBA_OVERLAY_SLOT_COUNT);
        return 1;
    }
    const std::string text = header_text(blocks, r);
    const std::string out = argv[1];
    {
        // An unchanged header keeps its time stamp, so nothing rebuilds.
        std::ifstream old(out, std::ios::binary);
        if (old && std::string(std::istreambuf_iterator<char>(old), {}) == text) return 0;
    }
    const std::string tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f.flush()) {
            std::fprintf(stderr, "corvane_overlay_header: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "corvane_overlay_header: cannot replace %s\n", out.c_str());
        return 1;
    }
    return 0;
}
