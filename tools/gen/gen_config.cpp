/*
 * Checks configuration text table by table and collects it into a GenConfig. The TOML parser first
 * splits the text into tables; the loop then wraps each one in a TableReader, picks a branch by
 * table name and bracket style, rejects unknown keys, reads the values and tests their ranges. All
 * helpers share one error string and return false on failure, so the first problem stops the
 * parse. Results gather in a local object that replaces the caller's only once every table has
 * passed.
 */
#include "gen_config.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "common/string_format.h"
#include "naming.h"
#include "toml_reader.h"

namespace corvane::gen {

namespace {

// A view of one parsed table that holds references only, so it must not outlive the document, the
// source name or the error string.
struct TableReader {
    const TomlTable& t;
    const std::string& source;
    std::string& error;

    std::string where(int line) const { return source + ":" + std::to_string(line ? line : t.line) + ": "; }
    std::string label() const { return t.array_element ? "[[" + t.name + "]]" : "[" + t.name + "]"; }

    // Returns false in every case, so that a caller can report and leave in one statement.
    bool fail(int line, const std::string& why) {
        error = where(line) + why;
        return false;
    }

    // Each branch calls this before reading values, so a misspelt 'adr' is reported as an unknown
    // key and not as a missing 'addr'.
    bool only_keys(std::initializer_list<const char*> allowed) {
        for (const auto& [key, v] : t.values) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || key == a;
            if (!ok) return fail(v.line, "unknown key '" + key + "' in " + label());
        }
        return true;
    }

    // An absent optional key leaves the output as the caller set it; an absent required one is an
    // error.
    bool u32(const char* key, bool required, uint32_t& out) {
        auto it = t.values.find(key);
        if (it == t.values.end()) {
            if (required) return fail(0, label() + " needs '" + key + "'");
            return true;
        }
        const TomlValue& v = it->second;
        if (v.kind != TomlValue::Kind::Integer) return fail(v.line, std::string("'") + key + "' must be an integer");
        // The range is tested before narrowing: 0x100000000 would otherwise turn into 0 and pass
        // as an address.
        if (v.integer < 0 || v.integer > int64_t(UINT32_MAX))
            return fail(v.line, std::string("'") + key + "' is not a 32-bit address or size");
        out = uint32_t(v.integer);
        return true;
    }

    // An absent key is not an error and keeps the caller's value, so a string that must be present
    // has to be checked by the caller, as is done for 'mode'.
    bool text(const char* key, std::string& out) {
        auto it = t.values.find(key);
        if (it == t.values.end()) return true;
        if (it->second.kind != TomlValue::Kind::String)
            return fail(it->second.line, std::string("'") + key + "' must be a string");
        out = it->second.text;
        return true;
    }

    bool flag(const char* key, bool& out) {
        auto it = t.values.find(key);
        if (it == t.values.end()) return true;
        if (it->second.kind != TomlValue::Kind::Boolean)
            return fail(it->second.line, std::string("'") + key + "' must be true or false");
        out = it->second.boolean;
        return true;
    }
};

std::string hex(uint32_t v) {
    return "0x" + hex8(v);
}

}  // namespace

bool parse_gen_config(const std::string& text, const std::string& source, GenConfig& out, std::string& error) {
    // The sections the game reads from the same file at start-up. Their
    // grammar accepts values TOML does not (an unquoted TBD, bare hex), so
    // they are passed over unread rather than refused.
    static const std::set<std::string> kRunSections = {"game", "bios", "rom", "save", "video", "audio"};
    TomlDocument doc;
    if (!parse_toml(text, source, doc, error, kRunSections)) return false;

    GenConfig cfg;
    for (const TomlTable& t : doc.tables) {
        TableReader r{t, source, error};
        // The table without a name holds keys written ahead of the first heading. It may exist as
        // long as it is empty.
        if (t.name.empty()) {
            if (!t.values.empty()) {
                const auto& [key, v] = *t.values.begin();
                return r.fail(v.line, "key '" + key + "' stands outside any table");
            }
            continue;
        }
        // The bracket style is part of the match: a single-bracket [extra_func] falls through to
        // the unknown-table error at the end of the chain.
        if (t.name == "extra_func" && t.array_element) {
            // A 'note' is accepted here but never read, so its type is not checked either.
            if (!r.only_keys({"addr", "mode", "name", "note", "pinned"})) return false;
            ExtraFunc f;
            std::string mode;
            std::string name;
            if (!r.u32("addr", true, f.address) || !r.text("mode", mode) || !r.text("name", name) ||
                !r.flag("pinned", f.pinned))
                return false;
            if (mode == "thumb") {
                f.mode = CpuMode::Thumb;
            } else if (mode == "arm") {
                f.mode = CpuMode::Arm;
            } else {
                auto it = t.values.find("mode");
                // A missing mode is reported at the table's line, a wrong one at its own.
                return r.fail(it == t.values.end() ? 0 : it->second.line,
                              "[[extra_func]] needs mode = \"thumb\" or \"arm\"");
            }
            // The mask holds the low bits that must be clear: 0x08001236 passes as Thumb (& 1 is
            // 0) but is refused as ARM (& 3 is 2).
            const uint32_t align = f.mode == CpuMode::Thumb ? 1u : 3u;
            if (f.address & align)
                return r.fail(t.values.at("addr").line,
                              "address " + hex(f.address) + " is not aligned for " + mode + " code");
            f.name = sanitize_c_identifier(name);
            cfg.extra_funcs.push_back(std::move(f));
        } else if (t.name == "data_range" && t.array_element) {
            if (!r.only_keys({"start", "end", "name"})) return false;
            DataRange d;
            if (!r.u32("start", true, d.start) || !r.u32("end", true, d.end) || !r.text("name", d.name)) return false;
            // The end is exclusive, so equal bounds describe no bytes at all.
            if (d.end <= d.start)
                return r.fail(0, "data range " + hex(d.start) + "-" + hex(d.end) + " is empty or reversed");
            cfg.data_ranges.push_back(std::move(d));
        } else if (t.name == "code_copy" && t.array_element) {
            if (!r.only_keys({"dest", "src", "size", "name"})) return false;
            CodeCopy k;
            if (!r.u32("dest", true, k.dest) || !r.u32("src", true, k.src) || !r.u32("size", true, k.size) ||
                !r.text("name", k.name))
                return false;
            if (k.size == 0) return r.fail(0, "code copy to " + hex(k.dest) + " has size 0");
            // The sums are made in 64 bits, since 32-bit ones would wrap. With dest 0xFFFFFF00,
            // size 0x100 ends exactly at 0x100000000 and is accepted, while 0x101 is refused.
            if (uint64_t(k.dest) + k.size > 0x100000000ull || uint64_t(k.src) + k.size > 0x100000000ull)
                return r.fail(0, "code copy to " + hex(k.dest) + " runs past the end of the address space");
            cfg.code_copies.push_back(std::move(k));
        } else if (t.name == "exclude" && t.array_element) {
            if (!r.only_keys({"addr", "reason"})) return false;
            uint32_t a = 0;
            std::string reason;
            if (!r.u32("addr", true, a) || !r.text("reason", reason)) return false;
            cfg.excludes.emplace_back(a, std::move(reason));
        } else if (t.name == "harvest" && !t.array_element) {
            if (!r.only_keys({"start", "end"})) return false;
            // Both bounds are required once the table is present; without the table both stay 0.
            if (!r.u32("start", true, cfg.harvest_start) || !r.u32("end", true, cfg.harvest_end)) return false;
            if (cfg.harvest_end <= cfg.harvest_start)
                return r.fail(0, "harvest window " + hex(cfg.harvest_start) + "-" + hex(cfg.harvest_end) +
                                     " is empty or reversed");
        } else if (t.name == "resume" && !t.array_element) {
            if (!r.only_keys({"every_instruction"})) return false;
            // The key is optional, so an empty [resume] table leaves the setting false.
            if (!r.flag("every_instruction", cfg.resume_every_instruction)) return false;
        } else {
            return r.fail(0, "unknown table " + r.label());
        }
    }
    out = std::move(cfg);
    return true;
}

// Binary mode passes the bytes to the parser unchanged, and the path serves as the source name, so
// parse errors from the checks above start with the path and line.
bool load_gen_config(const std::string& path, GenConfig& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open configuration " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        error = "cannot read configuration " + path;
        return false;
    }
    return parse_gen_config(ss.str(), path, out, error);
}

}  // namespace corvane::gen
