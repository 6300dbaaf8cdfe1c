// corvane-interp: runs a cartridge image on the reference interpreter and
// prints where it stopped, the registers and the test verdict.
//
//   corvane-interp [--bios FILE] [--boot-skip] [--limit N]
//                  [--machine [--save-size N] [--bios-hle]] CART
//
// Without --bios the run starts from the state the BIOS leaves; with it, from
// the BIOS's reset vector unless --boot-skip is given. Exit status: 0 when the
// cartridge's verdict is 0, 1 when it names a failed check, 2 when there is
// no verdict or the input is bad. --machine runs on the machine bus with its
// devices instead of plain memory (machine_run.h).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "guest_image.h"
#include "guest_run.h"
#include "machine_run.h"

namespace {

constexpr uint64_t kDefaultLimit = 50'000'000;

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "corvane-interp: %s\n", msg.c_str());
    std::fprintf(stderr, "usage: corvane-interp [--bios FILE] [--boot-skip] [--limit N] "
                         "[--machine [--save-size N] [--bios-hle]] CART\n");
    return 2;
}

// A positive decimal count. strtoull alone would take "-1" as the largest
// count and clamp an overflow to it.
bool parse_count(const char* text, uint64_t& out) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && out != 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bios_path;
    std::string cart_path;
    bool boot_skip = false;
    uint64_t limit = kDefaultLimit;
    bool machine_mode = false;
    bool bios_hle = false;
    uint64_t save_size = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--bios" || a == "--limit" || a == "--save-size") && i + 1 >= argc) {
            return usage_error(a + " needs a value");
        } else if (a == "--bios") {
            bios_path = argv[++i];
        } else if (a == "--boot-skip") {
            boot_skip = true;
        } else if (a == "--limit") {
            if (!parse_count(argv[++i], limit))
                return usage_error("bad instruction limit: " + std::string(argv[i]));
        } else if (a == "--machine") {
            machine_mode = true;
        } else if (a == "--bios-hle") {
            bios_hle = true;
        } else if (a == "--save-size") {
            if (!parse_count(argv[++i], save_size))
                return usage_error("bad save size: " + std::string(argv[i]));
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else if (cart_path.empty()) {
            cart_path = a;
        } else {
            return usage_error("more than one cartridge given");
        }
    }
    if (cart_path.empty()) return usage_error("no cartridge image given");
    if (save_size != 0 && !machine_mode) return usage_error("--save-size needs --machine");
    if (bios_hle && !machine_mode) return usage_error("--bios-hle needs --machine");
    if (machine_mode)
        return corvane::machine_main(cart_path, bios_path, boot_skip, limit, save_size, bios_hle);

    std::string error;
    std::vector<uint8_t> rom;
    if (!corvane::load_cart_image(cart_path, rom, error)) {
        std::fprintf(stderr, "corvane-interp: %s\n", error.c_str());
        return 2;
    }
    corvane::GuestMachine machine;
    machine.load_rom(std::move(rom));
    bool from_reset = false;
    if (!corvane::load_bios_and_start(machine, bios_path, boot_skip, from_reset)) return 2;

    const corvane::RunResult res = machine.run(limit);
    std::printf("%s: started from %s; stopped at 0x%08" PRIX32 " (%s) after %" PRIu64
                " instructions, %" PRIu64 " cycles\n",
                cart_path.c_str(),
                from_reset ? "the BIOS reset vector" : "the state the BIOS leaves", res.pc,
                corvane::run_end_name(res.end), res.instructions, res.cycles);
    std::fputs(corvane::format_registers(machine.cpu()).c_str(), stdout);

    return corvane::report_verdict(res, machine.verdict());
}
