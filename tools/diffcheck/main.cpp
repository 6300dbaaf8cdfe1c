// corvane-diffcheck: runs a cartridge by its translated code and by the
// runtime's interpreter back end in lockstep, on the real machine, and
// reports the first instruction after which they disagree.
//
//   corvane-diffcheck [--bios FILE] [--boot-skip] [--limit N] [--config TOML]
//                     [--bios-config TOML] [--cc COMPILER] [--keep] [--strict] [--bios-hle] [--save-size N]
//                     [--until-verdict] CART
//
// The cartridge (and BIOS) are translated and compiled on the spot, so any
// image can be checked. With --bios the run starts at the reset vector unless
// --boot-skip is given; without it, from the state the BIOS leaves. Exit
// status: 0 when both agree up to an idle loop or the instruction limit (a
// cartridge that waits for a device never idles on a plain bus), 1 on a
// difference or when the translated code cannot go on, 2 for bad input or a failed translation.
// Code the finder did not reach runs on the interpreter and is counted;
// --strict makes any such miss a failure. --until-verdict runs on through
// idle loops until the cartridge has written its verdict.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "guest_image.h"
#include "guest_run.h"
#include "lockstep.h"
#include "translated_module.h"

namespace {

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "corvane-diffcheck: %s\n", msg.c_str());
    std::fprintf(stderr,
                 "usage: corvane-diffcheck [--bios FILE] [--boot-skip] [--limit N] [--config TOML] "
                 "[--bios-config TOML] [--cc COMPILER] [--keep] [--strict] [--bios-hle] [--save-size N] "
                 "[--until-verdict] CART\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    std::string cart_path, bios_path, config_path, bios_config_path;
    std::string compiler = CORVANE_DIFFCHECK_CC;
    bool boot_skip = false;
    bool keep = false;
    bool strict = false;
    diffcheck::LockstepOptions opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--bios" && has_value) {
            bios_path = argv[++i];
        } else if (a == "--boot-skip") {
            boot_skip = true;
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--strict") {
            strict = true;
        } else if (a == "--bios-hle") {
            opt.bios_hle = true;
        } else if (a == "--until-verdict") {
            opt.idle_needs_verdict = true;
        } else if (a == "--save-size" && has_value) {
            char* end = nullptr;
            errno = 0;
            opt.save_size = std::strtoull(argv[++i], &end, 10);
            if (errno || !end || *end || argv[i][0] == '-')
                return usage_error("bad save size: " + std::string(argv[i]));
        } else if (a == "--limit" && has_value) {
            char* end = nullptr;
            errno = 0;
            opt.max_instructions = std::strtoull(argv[++i], &end, 10);
            if (errno || !end || *end || opt.max_instructions == 0 || argv[i][0] == '-')
                return usage_error("bad instruction limit: " + std::string(argv[i]));
        } else if (a == "--config" && has_value) {
            config_path = argv[++i];
        } else if (a == "--bios-config" && has_value) {
            bios_config_path = argv[++i];
        } else if (a == "--cc" && has_value) {
            compiler = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else if (cart_path.empty()) {
            cart_path = a;
        } else {
            return usage_error("more than one cartridge given");
        }
    }
    if (cart_path.empty()) return usage_error("no cartridge image given");

    diffcheck::ModuleRequest req;
    std::string error;
    if (!load_cart_image(cart_path, req.rom, error)) {
        std::fprintf(stderr, "corvane-diffcheck: %s\n", error.c_str());
        return 2;
    }
    if (!bios_path.empty() && !load_bios_image(bios_path, req.bios, error)) {
        std::fprintf(stderr, "corvane-diffcheck: %s\n", error.c_str());
        return 2;
    }
    if ((!config_path.empty() && !gen::load_gen_config(config_path, req.cart_config, error)) ||
        (!bios_config_path.empty() && !gen::load_gen_config(bios_config_path, req.bios_config, error))) {
        std::fprintf(stderr, "corvane-diffcheck: %s\n", error.c_str());
        return 2;
    }
    opt.from_reset = !req.bios.empty() && !boot_skip;

    req.work_dir = diffcheck::make_work_dir();
    if (req.work_dir.empty()) {
        std::fprintf(stderr, "corvane-diffcheck: cannot create a work folder\n");
        return 2;
    }
    req.compiler = compiler;
    req.cart_label = std::filesystem::path(cart_path).filename().string();
    if (!bios_path.empty()) req.bios_label = std::filesystem::path(bios_path).filename().string();
    req.include_dir = CORVANE_DIFFCHECK_INCLUDE_DIR;
    req.runtime_lib = CORVANE_DIFFCHECK_RUNTIME_LIB;
    diffcheck::TranslatedModule module;
    const bool built = diffcheck::build_translated_module(req, module, error);
    if (!built) std::fprintf(stderr, "corvane-diffcheck: %s\n", error.c_str());

    int status = 2;
    if (built) {
        const diffcheck::LockstepResult r = diffcheck::run_lockstep(module.library, req.rom, req.bios, opt);
        switch (r.end) {
            case diffcheck::LockstepEnd::IdleLoop:
            case diffcheck::LockstepEnd::InstructionLimit:
                std::printf("%s: translated code and interpreter agree on %" PRIu64 " instructions, %" PRIu64
                            " cycles; stopped at 0x%08" PRIX32 " (%s)\n",
                            cart_path.c_str(), r.instructions, r.cycles, r.pc,
                            r.end == diffcheck::LockstepEnd::IdleLoop ? "idle loop" : "instruction limit");
                // The verdict says what the cartridge thinks of the machine,
                // not whether the two runs agree; it is shown, not judged.
                report_verdict(RunResult{r.end == diffcheck::LockstepEnd::IdleLoop ? RunEnd::IdleLoop
                                                                                   : RunEnd::InstructionLimit,
                                         r.instructions, r.cycles, r.pc},
                               Verdict{r.verdict_present, r.verdict});
                status = 0;
                if (r.coverage.misses > 0) {
                    std::printf("%" PRIu64 " instructions ran on the interpreter after %" PRIu64
                                " dispatches that found no translated function, first at",
                                r.coverage.bridged_instructions, r.coverage.misses);
                    for (uint32_t m : r.coverage.first_misses) std::printf(" 0x%08" PRIX32, m);
                    std::printf("\n");
                    if (strict) status = 1;
                }
                break;
            case diffcheck::LockstepEnd::Difference:
            case diffcheck::LockstepEnd::Failure:
                std::printf("%s: %s\n", cart_path.c_str(), r.report.c_str());
                status = 1;
                break;
        }
    }
    if (keep) {
        std::printf("translated code kept in %s\n", req.work_dir.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(req.work_dir, ec);
    }
    return status;
}
