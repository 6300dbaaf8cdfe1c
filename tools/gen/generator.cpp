#include "generator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "finder/finder.h"
#include "emitter/function_body_emitter.h"
#include "common/string_format.h"
#include "naming.h"

namespace corvane::gen {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kIwramStart = 0x03000000;
constexpr uint32_t kIwramEnd = 0x03008000;
constexpr std::size_t kMaxReportedProblems = 20;

const char* mode_name(CpuMode m) { return m == CpuMode::Thumb ? "thumb" : "arm"; }

// A heading and at most a screenful of its problems, one to a line.
std::string problem_list(std::string heading, const std::vector<std::string>& problems) {
    for (std::size_t i = 0; i < problems.size() && i < kMaxReportedProblems; ++i) heading += "\n  " + problems[i];
    if (problems.size() > kMaxReportedProblems)
        heading += format("\n  ... and %zu more", problems.size() - kMaxReportedProblems);
    return heading;
}

// The default name the finder gives a function it was not told a name for.
bool has_default_name(const Function& f) {
    return f.name == default_function_name(f.start, f.mode);
}

// C name of a translated function: cartridge functions carry the "kz_"
// prefix; BIOS functions keep their own names. Unnamed IWRAM code is named
// after its offset in IWRAM, which stays meaningful however it got there.
std::string wanted_name(const Function& f, ImageKind kind) {
    // The "kz_" names belong to the cartridge, whose functions link into the
    // same program as the BIOS's.
    if (kind == ImageKind::Bios) return f.name.rfind("kz_", 0) == 0 ? "bios_" + f.name : f.name;
    if (f.start >= kIwramStart && f.start < kIwramEnd && has_default_name(f))
        return format("kz_iwram_%04X", f.start - kIwramStart);
    return "kz_" + f.name;
}

}  // namespace

// An operation the emitter could not lower still compiles (into a call that
// aborts when it runs), so the build has to look for it in the text.
std::vector<std::string> find_body_problems(const Function& f, const std::string& c_name, const std::string& body,
                                            uint32_t base, uint64_t size) {
    std::vector<std::string> problems;
    const uint32_t insn = f.mode == CpuMode::Thumb ? 2u : 4u;
    const uint32_t s = f.source ? f.source : f.start;
    const int64_t first = int64_t(s) - int64_t(base);
    const int64_t last_end = first + int64_t(f.end) - int64_t(f.start);
    if (f.end <= f.start) {
        problems.push_back(format("%s (0x%08X %s): function has no instructions (end 0x%08X)", c_name.c_str(),
                                  f.start, mode_name(f.mode), f.end));
    } else if (first < 0 || last_end > int64_t(size)) {
        // The emitter stops at the first unreadable instruction, so the body
        // would end before the function does.
        const int64_t readable = first < 0 ? 0 : (int64_t(size) - first) / insn * insn;
        problems.push_back(format("%s (0x%08X %s): body ends early at 0x%08X, before the function end 0x%08X "
                                  "(its bytes run past the image)",
                                  c_name.c_str(), f.start, mode_name(f.mode), uint32_t(f.start + readable), f.end));
    }

    static const char kUnimpl[] = "runtime_unimplemented_op(\"";
    for (std::size_t at = body.find(kUnimpl); at != std::string::npos; at = body.find(kUnimpl, at + 1)) {
        const std::size_t name_begin = at + sizeof kUnimpl - 1;
        const std::size_t name_end = body.find('"', name_begin);
        std::string op = name_end == std::string::npos ? "?" : body.substr(name_begin, name_end - name_begin);
        unsigned long pc = 0;
        if (name_end != std::string::npos) {
            const char* p = body.c_str() + name_end + 1;
            while (*p == ',' || *p == ' ') ++p;
            pc = std::strtoul(p, nullptr, 0);
        }
        problems.push_back(format("%s (0x%08X %s): instruction at 0x%08lX has no lowering (%s)", c_name.c_str(),
                                  f.start, mode_name(f.mode), pc, op.c_str()));
    }

    for (uint32_t r : f.resume_points) {
        const std::string label = format("L_%08X:", r);
        if (body.rfind(label, 0) != 0 && body.find("\n" + label) == std::string::npos)
            problems.push_back(format("%s (0x%08X %s): resume point 0x%08X has no label in the body",
                                      c_name.c_str(), f.start, mode_name(f.mode), r));
    }
    return problems;
}

namespace {

struct Row {
    uint32_t pc;
    uint8_t thumb;
    uint8_t resume;
    std::size_t fn;  // index into the function list
};

std::string header_guard(ImageKind kind) {
    return kind == ImageKind::Cart ? "CORVANE_GENERATED_CART_FUNCTIONS_H" : "CORVANE_GENERATED_BIOS_FUNCTIONS_H";
}

std::string banner(const GenOptions& o, const char* what) {
    return format("/* %s of %s %s. Generated by corvane_gen; do not edit. */\n", what,
                  o.kind == ImageKind::Cart ? "the cartridge" : "the BIOS", o.image_label.c_str());
}

// Cut points of `sizes` into units: balanced into exactly `units` pieces, or
// greedily below `max_bytes` each when `units` is 0.
std::vector<std::size_t> unit_starts(const std::vector<std::size_t>& sizes, unsigned units, std::size_t max_bytes) {
    std::vector<std::size_t> starts{0};
    if (units == 0) {
        std::size_t cur = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (cur > 0 && cur + sizes[i] > max_bytes) {
                starts.push_back(i);
                cur = 0;
            }
            cur += sizes[i];
        }
        return starts;
    }
    uint64_t total = 0;
    for (std::size_t s : sizes) total += s;
    uint64_t acc = 0;
    std::size_t i = 0;
    for (unsigned u = 1; u < units; ++u) {
        const uint64_t goal = total * u / units;
        while (i < sizes.size() && acc + sizes[i] / 2 < goal) acc += sizes[i++];
        starts.push_back(std::max(i, starts.back()));
    }
    return starts;
}

}  // namespace

std::string file_prefix(ImageKind kind) { return kind == ImageKind::Cart ? "cart" : "bios"; }

bool build_translation(const std::vector<uint8_t>& image, const GenConfig& config, const GenOptions& options,
                       Translation& out, std::string& error) {
    const bool cart = options.kind == ImageKind::Cart;
    if (cart) {
        if (image.empty() || image.size() > kCartMaxSize) {
            error = format("a cartridge image must hold 1 byte to 32 MiB; %s has %zu bytes", options.image_label.c_str(),
                           image.size());
            return false;
        }
    } else if (image.size() != kBiosSize) {
        error = format("a BIOS image must be exactly 16384 bytes; %s has %zu", options.image_label.c_str(), image.size());
        return false;
    }
    const uint32_t base = cart ? kCartBase : 0u;

    FunctionFinder finder(image.data(), image.size(), base);
    for (const DataRange& d : config.data_ranges) finder.add_data_range(d.start, d.end, d.name);
    for (const CodeCopy& k : config.code_copies) finder.add_code_copy(k.dest, k.src, k.size, k.name);
    for (const auto& [addr, reason] : config.excludes) finder.add_exclude(addr, reason);
    finder.harvest_code_start = config.harvest_start;
    finder.harvest_code_end = config.harvest_end;
    finder.resume_every_instruction = config.resume_every_instruction;
    if (options.worklist_brake) finder.worklist_brake = options.worklist_brake;

    auto seed = [&](uint32_t addr, CpuMode mode, std::string name, bool pinned) {
        FunctionSeed s;
        s.address = addr;
        s.mode = mode;
        s.name = std::move(name);
        s.pinned = pinned;
        finder.add_seed(std::move(s));
    };
    if (cart) {
        seed(kCartBase, CpuMode::Arm, "", false);
    } else {
        seed(0x00, CpuMode::Arm, "reset_vector", false);
        seed(0x08, CpuMode::Arm, "swi_vector", false);
        seed(0x18, CpuMode::Arm, "irq_vector", false);
    }
    for (const ExtraFunc& f : config.extra_funcs) seed(f.address, f.mode, f.name, f.pinned);

    finder.run(std::numeric_limits<uint64_t>::max());
    if (finder.partial_result) {
        error = format("the function finder braked after queueing more than %zu entries: discovery did not "
                       "converge and its result is incomplete; check the data ranges and code copies",
                       finder.worklist_brake);
        return false;
    }
    // A requested entry that yields nothing would drop out of the build
    // without a word, and the code it names would stay untranslated.
    {
        std::unordered_set<uint64_t> covered;
        for (const Function& f : finder.functions) {
            if (f.end > f.start) covered.insert(function_key(f.start, f.mode));
            for (uint32_t r : f.resume_points) covered.insert(function_key(r, f.mode));
        }
        std::vector<std::string> lost;
        for (const ExtraFunc& x : config.extra_funcs) {
            if (covered.count(function_key(x.address, x.mode))) continue;
            uint32_t mapped = 0;
            const DataRange* range = finder.find_data_range(x.address);
            std::string why;
            if (finder.excludes.count(x.address)) {
                why = "it is also excluded";
            } else if (!finder.map_addr_to_source(x.address, &mapped)) {
                why = "it lies outside the image and no [[code_copy]] maps it there";
            } else if (range) {
                why = format("it lies in the data range 0x%08X-0x%08X%s%s", range->start, range->end,
                             range->name.empty() ? "" : " ", range->name.c_str());
            } else {
                why = format("its first instruction is not %s code", mode_name(x.mode));
            }
            lost.push_back(format("[[extra_func]] 0x%08X (%s) gives no function: %s", x.address, mode_name(x.mode),
                                  why.c_str()));
            covered.insert(function_key(x.address, x.mode));  // one line per entry
        }
        if (!lost.empty()) {
            error = problem_list(format("%zu configured entr%s cannot be translated:", lost.size(),
                                        lost.size() == 1 ? "y" : "ies"),
                                 lost);
            return false;
        }
    }
    // A seed whose first instruction does not decode leaves a function with
    // no instructions. Its body would only dispatch its own address again, so
    // it is left out: a jump there then misses, as it should.
    std::vector<Function> fns;
    fns.reserve(finder.functions.size());
    uint64_t empty = 0;
    for (Function& f : finder.functions) {
        if (f.end > f.start) {
            fns.push_back(std::move(f));
        } else {
            ++empty;
        }
    }
    if (fns.empty()) {
        error = "the function finder found no functions in " + options.image_label;
        return false;
    }

    // Names, in address order so that a clash always renames the later one.
    NameRegistry registry;
    for (const char* helper : {"kz_register_symbol_map", "kz_symbol_map_registered", "kz_symbol_map_init"})
        registry.reserve(helper);
    std::vector<std::string> names;
    names.reserve(fns.size());
    std::unordered_map<uint64_t, std::string> symbols;
    symbols.reserve(fns.size() * 2);
    for (const Function& f : fns) {
        names.push_back(registry.claim(wanted_name(f, options.kind), f.start, f.mode));
        symbols.emplace(function_key(f.start, f.mode), names.back());
    }

    Translation t;
    GenStats& st = t.stats;
    std::vector<std::string> problems;
    std::vector<std::string> defs;
    defs.reserve(fns.size());
    std::vector<std::size_t> sizes;
    sizes.reserve(fns.size());
    for (std::size_t i = 0; i < fns.size(); ++i) {
        const Function& f = fns[i];
        std::string body = emit_function_body_str(f, image.data(), image.size(), base, symbols, nullptr, nullptr);
        for (std::string& p : find_body_problems(f, names[i], body, base, image.size())) problems.push_back(std::move(p));
        const uint32_t insn = f.mode == CpuMode::Thumb ? 2u : 4u;
        st.instructions += (f.end - f.start + insn - 1) / insn;
        st.body_bytes += body.size();
        std::string def = format("/* 0x%08X %s, ends 0x%08X */\nvoid %s(void) {\n", f.start, mode_name(f.mode), f.end,
                                 names[i].c_str());
        def += body;
        def += "}\n\n";
        sizes.push_back(def.size());
        defs.push_back(std::move(def));
        if (f.mode == CpuMode::Thumb) {
            ++st.thumb_functions;
        } else {
            ++st.arm_functions;
        }
        st.resume_rows += f.resume_points.size();
    }
    st.functions = fns.size();
    st.empty_functions = empty;
    if (!problems.empty()) {
        error = problem_list(format("%zu function(s) cannot be translated:", problems.size()), problems);
        return false;
    }

    const std::string prefix = file_prefix(options.kind);
    const std::string header_name = prefix + "_functions.h";

    // Header of prototypes.
    {
        std::string h = banner(options, "Prototypes of the translated functions");
        h += "#ifndef " + header_guard(options.kind) + "\n#define " + header_guard(options.kind) + "\n\n";
        h += "#include \"runtime/runtime_arm.h\"\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
        for (const std::string& n : names) h += "void " + n + "(void);\n";
        h += "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
        t.files.push_back({header_name, std::move(h)});
    }

    // Units.
    const std::vector<std::size_t> starts = unit_starts(sizes, options.units, options.max_unit_bytes);
    for (std::size_t u = 0; u < starts.size(); ++u) {
        const std::size_t end = u + 1 < starts.size() ? starts[u + 1] : defs.size();
        std::size_t bytes = 0;
        for (std::size_t i = starts[u]; i < end; ++i) bytes += defs[i].size();
        std::string text = banner(options, "Translated functions");
        text += "#include \"" + header_name + "\"\n\n";
        text.reserve(text.size() + bytes);
        for (std::size_t i = starts[u]; i < end; ++i) text += defs[i];
        t.files.push_back({format("%s_unit_%03zu.c", prefix.c_str(), u), std::move(text)});
    }
    st.units = starts.size();

    // Dispatch table: function rows, then resume rows, sorted by pc with a
    // function's own row ahead of any resume row at the same pc.
    std::vector<Row> rows;
    rows.reserve(fns.size() + st.resume_rows);
    for (std::size_t i = 0; i < fns.size(); ++i) {
        const uint8_t thumb = fns[i].mode == CpuMode::Thumb ? 1 : 0;
        rows.push_back({fns[i].start, thumb, 0, i});
        for (uint32_t r : fns[i].resume_points) rows.push_back({r, thumb, 1, i});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.pc != b.pc) return a.pc < b.pc;
        if (a.resume != b.resume) return a.resume < b.resume;
        return a.thumb < b.thumb;
    });
    {
        const char* table = cart ? "kDispatchTable" : "kBiosDispatchTable";
        std::string text = banner(options, "Static dispatch table");
        text += "#include \"" + header_name + "\"\n";
        if (cart) text += "#include \"runtime/gba_symbol_map.h\"\n";
        text += format("\nconst DispatchEntry %s[] = {\n", table);
        for (const Row& r : rows)
            text += format("    {0x%08Xu, %uu, %uu, %s},\n", r.pc, unsigned(r.thumb), unsigned(r.resume),
                           names[r.fn].c_str());
        text += format("};\nconst uint32_t %sLen = %zuu;\n", table, rows.size());
        if (cart) {
            // Same addresses and names as the function rows, in address order.
            text += "\nconst GbaSymbolEntry kGbaSymbolMap[] = {\n";
            for (std::size_t i = 0; i < fns.size(); ++i)
                text += format("    {0x%08Xu, 0u, \"%s\"},\n", fns[i].start, names[i].c_str());
            text += "};\n\n";
            // The registration lives beside the dispatch table, which the
            // runtime always references, so a static link never drops it.
            text += format("static void kz_register_symbol_map(void) { gba_symbol_register_cart(kGbaSymbolMap, %zuu); }\n",
                           fns.size());
            // Spelt "__attribute": the C library's headers define
            // "__attribute__" away for compilers that do not claim to be gcc
            // (tcc), which would silently drop the registration.
            text += "#ifdef __cplusplus\nstatic const int kz_symbol_map_registered = (kz_register_symbol_map(), 0);\n"
                    "#else\n__attribute((constructor)) static void kz_symbol_map_init(void) { kz_register_symbol_map(); }\n"
                    "#endif\n";
        }
        t.files.push_back({prefix + "_tables.c", std::move(text)});
    }

    out = std::move(t);
    return true;
}

bool write_translation(const Translation& t, ImageKind kind, const std::string& out_dir, WriteReport& report,
                       std::string& error) {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) {
        error = "cannot create output folder " + out_dir + ": " + ec.message();
        return false;
    }
    for (const GeneratedFile& f : t.files) {
        const fs::path path = fs::path(out_dir) / f.name;
        {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                std::ostringstream ss;
                ss << in.rdbuf();
                if (ss.str() == f.text) {
                    ++report.unchanged;
                    continue;
                }
            }
        }
        const fs::path tmp = path.string() + ".tmp";
        {
            std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
            o.write(f.text.data(), std::streamsize(f.text.size()));
            o.close();
            if (!o) {
                error = "cannot write " + tmp.string();
                fs::remove(tmp, ec);
                return false;
            }
        }
        fs::rename(tmp, path, ec);
        if (ec) {
            error = "cannot replace " + path.string() + ": " + ec.message();
            fs::remove(tmp, ec);
            return false;
        }
        ++report.written;
    }

    // Units left by an earlier run that split the code into more pieces.
    const std::string unit_stem = file_prefix(kind) + "_unit_";
    std::vector<fs::path> stale;
    for (const fs::directory_entry& e : fs::directory_iterator(out_dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(unit_stem, 0) != 0 || e.path().extension() != ".c") continue;
        bool current = false;
        for (const GeneratedFile& f : t.files) current = current || f.name == name;
        if (!current) stale.push_back(e.path());
    }
    std::sort(stale.begin(), stale.end());
    for (const fs::path& p : stale) {
        if (fs::remove(p, ec)) ++report.removed;
    }
    return true;
}

}  // namespace corvane::gen
