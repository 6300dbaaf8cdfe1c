// The differential check: one cartridge run twice on two copies of the same
// plain bus, once by its translated code over the test runtime and once by
// the reference interpreter, compared after every instruction (registers,
// banked registers, status registers, the memory writes and the cycles the
// instruction cost). The first difference stops the run and is described
// with the instruction's address and disassembly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "armv4t/bus.h"
#include "runtime/runtime_arm.h"
#include "test_runtime.h"

namespace corvane::diffcheck {

struct Write {
    uint32_t address;
    uint8_t width;
    uint32_t value;
    bool operator==(const Write&) const = default;
};

// Forwards to a backing bus, records every write, and prices accesses with
// the machine bus's fixed wait states (slow cartridge ROM with cheaper
// sequential reads, 16-bit EWRAM and video memory), so that a wrong access
// width or sequential flag changes the cycle count.
class RecordingBus final : public armv4t::Bus {
public:
    explicit RecordingBus(armv4t::Bus& backing) : backing_(backing) {}

    uint8_t read8(uint32_t a) override { return backing_.read8(a); }
    uint16_t read16(uint32_t a) override { return backing_.read16(a); }
    uint32_t read32(uint32_t a) override { return backing_.read32(a); }
    void write8(uint32_t a, uint8_t v) override;
    void write16(uint32_t a, uint16_t v) override;
    void write32(uint32_t a, uint32_t v) override;
    uint32_t access_cycles(uint32_t addr, uint8_t width, bool sequential) const override;

    std::vector<Write>& writes() { return writes_; }

private:
    armv4t::Bus& backing_;
    std::vector<Write> writes_;
};

struct LockstepOptions {
    bool from_reset = false;  // start at the BIOS reset vector (needs a BIOS)
    uint64_t max_instructions = 50'000'000;
};

enum class LockstepEnd : uint8_t {
    IdleLoop,          // both reached a branch to itself in agreement
    InstructionLimit,  // agreed up to the limit
    Difference,        // the first disagreement is in `report`
    Failure,           // the translated side could not go on (dispatch miss...)
};

struct LockstepResult {
    LockstepEnd end = LockstepEnd::Failure;
    uint64_t instructions = 0;  // compared
    uint64_t cycles = 0;
    uint32_t pc = 0;
    std::string report;  // what differed or failed; empty otherwise
    bool verdict_present = false;
    uint32_t verdict = 0;
    // Transfers through the dispatch tables, and the code without a
    // translation that ran on the interpreter (and so agrees by
    // construction): how much, and where it was entered.
    testrt::Coverage coverage;
};

// Runs `rom` (and `bios`, which may be empty) in lockstep. The translated
// functions are reached through `tables`, which must come from the same
// images. Runs on a thread of its own with a large stack, since guest calls
// nest as host calls.
LockstepResult run_lockstep(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& bios,
                            const DispatchEntry* cart_table, uint32_t cart_len, const DispatchEntry* bios_table,
                            uint32_t bios_len, const LockstepOptions& options);

}  // namespace corvane::diffcheck
