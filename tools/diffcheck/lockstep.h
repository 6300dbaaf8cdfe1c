// The differential check: one cartridge run twice on the real runtime and
// machine, once by its translated code and once by the interpreter back end,
// each in its own copy of the runtime, compared at the start of every guest
// instruction (registers, banked registers, status registers, the cycle
// counter, the stores to memory and registers since the previous
// instruction, the interrupts taken there, and how many interrupt handlers
// the runtime holds open). Interrupts, DMA, halts and BIOS calls happen on
// both sides as the program would run them. The first difference stops the
// run and is described with the instruction's address and disassembly, both
// sides' values and the instructions that led to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::diffcheck {

struct LockstepOptions {
    bool from_reset = false;  // start at the BIOS reset vector (needs a BIOS)
    uint64_t max_instructions = 50'000'000;
    // Leaves the function row of this address out of the translated side's
    // table (0: none), to see code without a translation handled.
    uint32_t drop_function_pc = 0;
    // Both sides answer the BIOS's arithmetic and decompression calls natively.
    bool bios_hle = false;
    // Bytes of the save chip (0: the usual size of the kind the cartridge names).
    uint64_t save_size = 0;
    // An idle loop ends the run only once the cartridge has left its
    // verdict: a program whose main loop is a branch to itself does all its
    // work in interrupt handlers, after main has reached that loop.
    bool idle_needs_verdict = false;
};

enum class LockstepEnd : uint8_t {
    IdleLoop,          // both reached a branch to itself in agreement
    InstructionLimit,  // agreed up to the limit
    Difference,        // the first disagreement is in `report`
    Failure,           // the run could not go on (an undefined instruction...)
};

// What the translated side ran on the interpreter because no translated
// function was there.
struct Coverage {
    uint64_t misses = 0;                 // dispatches that found no function
    uint64_t distinct_misses = 0;
    uint64_t bridged_instructions = 0;   // instructions the bridge ran
    std::vector<uint32_t> first_misses;  // the lowest missed addresses
    uint32_t symbols = 0;                // entries of the registered code-symbol map
};

struct LockstepResult {
    LockstepEnd end = LockstepEnd::Failure;
    uint64_t instructions = 0;  // compared
    uint64_t cycles = 0;
    uint32_t pc = 0;
    std::string report;  // what differed or failed; empty otherwise
    bool verdict_present = false;
    uint32_t verdict = 0;
    Coverage coverage;
};

// Runs the image pair in lockstep. `translated_library` is the compiled
// translated code of `rom` and `bios` (linked against the check's runtime
// library); each side loads its own copy of it.
LockstepResult run_lockstep(const std::string& translated_library, const std::vector<uint8_t>& rom,
                            const std::vector<uint8_t>& bios, const LockstepOptions& options);

}  // namespace corvane::diffcheck
