// corvane_gen: translates the functions of a cartridge or BIOS image into C.
//
//   corvane_gen (--cart FILE | --bios FILE) --out DIR [--config FILE]
//               [--units N] [--max-unit-bytes N]
//
// A cartridge is mapped at 0x08000000 and seeded at its entry; a BIOS is
// exactly 16,384 bytes at 0 and seeded at its reset, SWI and IRQ vectors.
// The configuration adds entries, data ranges, code copies, exclusions, the
// harvest window and resume options (see gen_config.h). Exit status 0 on
// success, 1 when the image cannot be translated, 2 for bad arguments.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "generator.h"

namespace {

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "corvane_gen: %s\n", msg.c_str());
    std::fprintf(stderr,
                 "usage: corvane_gen (--cart FILE | --bios FILE) --out DIR [--config FILE] [--units N] "
                 "[--max-unit-bytes N]\n");
    return 2;
}

bool parse_count(const char* text, uint64_t max, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || !end || *end != '\0' || text[0] == '-' || text[0] == '\0' || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane::gen;
    std::string image_path;
    std::string config_path;
    std::string out_dir;
    GenOptions opt;
    bool have_kind = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if ((a == "--cart" || a == "--bios") && has_value) {
            if (have_kind) return usage_error("give one image: --cart or --bios");
            have_kind = true;
            opt.kind = a == "--cart" ? ImageKind::Cart : ImageKind::Bios;
            image_path = argv[++i];
        } else if (a == "--config" && has_value) {
            config_path = argv[++i];
        } else if (a == "--out" && has_value) {
            out_dir = argv[++i];
        } else if (a == "--units" && has_value) {
            uint64_t n = 0;
            if (!parse_count(argv[++i], 4096, n)) return usage_error("bad unit count: " + std::string(argv[i]));
            opt.units = unsigned(n);
        } else if (a == "--max-unit-bytes" && has_value) {
            uint64_t n = 0;
            if (!parse_count(argv[++i], uint64_t(1) << 40, n) || n == 0)
                return usage_error("bad unit size: " + std::string(argv[i]));
            opt.max_unit_bytes = std::size_t(n);
        } else {
            return usage_error("unexpected argument " + a);
        }
    }
    if (!have_kind) return usage_error("no image given (--cart or --bios)");
    if (out_dir.empty()) return usage_error("no output folder given (--out)");

    std::ifstream in(image_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corvane_gen: cannot open %s\n", image_path.c_str());
        return 1;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    opt.image_label = std::filesystem::path(image_path).filename().string();

    GenConfig config;
    std::string error;
    if (!config_path.empty() && !load_gen_config(config_path, config, error)) {
        std::fprintf(stderr, "corvane_gen: %s\n", error.c_str());
        return 1;
    }

    Translation t;
    if (!build_translation(image, config, opt, t, error)) {
        std::fprintf(stderr, "corvane_gen: %s: %s\n", image_path.c_str(), error.c_str());
        return 1;
    }
    WriteReport report;
    if (!write_translation(t, opt.kind, out_dir, report, error)) {
        std::fprintf(stderr, "corvane_gen: %s\n", error.c_str());
        return 1;
    }
    const GenStats& s = t.stats;
    std::printf("corvane_gen: %s: %" PRIu64 " functions (%" PRIu64 " Thumb, %" PRIu64 " ARM), %" PRIu64
                " resume rows, %" PRIu64 " instructions, %" PRIu64 " units, %" PRIu64
                " bytes of C, %" PRIu64 " empty functions left out; %u files written, %u unchanged, %u removed\n",
                opt.image_label.c_str(), s.functions, s.thumb_functions, s.arm_functions, s.resume_rows,
                s.instructions, s.units, s.body_bytes, s.empty_functions, report.written, report.unchanged, report.removed);
    return 0;
}
