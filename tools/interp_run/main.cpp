// corvane-interp: runs a cartridge image on the reference interpreter and
// prints where it stopped, the registers and the test verdict.
//
//   corvane-interp [--bios FILE] [--boot-skip] [--limit N] CART
//
// Without --bios the run starts from the state the BIOS leaves; with it, from
// the BIOS's reset vector unless --boot-skip is given. Exit status: 0 when the
// cartridge's verdict is 0, 1 when it names a failed check, 2 when there is
// no verdict or the input is bad.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guest_image.h"
#include "guest_run.h"

namespace {

constexpr uint64_t kDefaultLimit = 50'000'000;

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "corvane-interp: %s\n", msg.c_str());
    std::fprintf(stderr, "usage: corvane-interp [--bios FILE] [--boot-skip] [--limit N] CART\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bios_path;
    std::string cart_path;
    bool boot_skip = false;
    uint64_t limit = kDefaultLimit;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bios" && i + 1 < argc) {
            bios_path = argv[++i];
        } else if (a == "--boot-skip") {
            boot_skip = true;
        } else if (a == "--limit" && i + 1 < argc) {
            char* end = nullptr;
            limit = std::strtoull(argv[++i], &end, 10);
            if (!end || *end != '\0' || limit == 0)
                return usage_error("bad instruction limit: " + std::string(argv[i]));
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else if (cart_path.empty()) {
            cart_path = a;
        } else {
            return usage_error("more than one cartridge given");
        }
    }
    if (cart_path.empty()) return usage_error("no cartridge image given");

    std::string error;
    std::vector<uint8_t> rom;
    if (!corvane::load_cart_image(cart_path, rom, error)) {
        std::fprintf(stderr, "corvane-interp: %s\n", error.c_str());
        return 2;
    }
    corvane::GuestMachine machine;
    machine.load_rom(std::move(rom));
    if (!bios_path.empty()) {
        std::vector<uint8_t> bios;
        if (!corvane::load_bios_image(bios_path, bios, error)) {
            std::fprintf(stderr, "corvane-interp: %s\n", error.c_str());
            return 2;
        }
        machine.load_bios(bios);
    }
    const bool from_reset = machine.has_bios() && !boot_skip;
    if (from_reset) {
        machine.start_from_reset();
    } else {
        machine.start_boot_skip();
    }

    const corvane::RunResult res = machine.run(limit);
    std::printf("%s: started from %s; stopped at 0x%08" PRIX32 " (%s) after %" PRIu64
                " instructions, %" PRIu64 " cycles\n",
                cart_path.c_str(),
                from_reset ? "the BIOS reset vector" : "the state the BIOS leaves", res.pc,
                corvane::run_end_name(res.end), res.instructions, res.cycles);
    std::fputs(corvane::format_registers(machine.cpu()).c_str(), stdout);

    const corvane::Verdict v = machine.verdict();
    if (res.end != corvane::RunEnd::IdleLoop || !v.present) {
        std::printf("verdict: none (the cartridge did not finish)\n");
        return 2;
    }
    if (v.value == 0) {
        std::printf("verdict: 0 (all checks passed)\n");
        return 0;
    }
    std::printf("verdict: %" PRIu32 " (first failed check)\n", v.value);
    return 1;
}
