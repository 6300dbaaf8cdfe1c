// Counts the guest instructions a run executes, one by one through the
// runtime's instruction observer. The benchmarks price a span this way once
// (on the interpreter) and then time it on each back end.
#pragma once

#include <cstdint>

#include "runtime/diag_logs.h"
#include "runtime/runtime.h"

namespace corvane_test {

inline std::uint64_t& counted_guest_instructions() {
    static std::uint64_t count = 0;
    return count;
}

inline void count_guest_instruction() { ++counted_guest_instructions(); }

template <class Run>
std::uint64_t count_guest_instructions(Run&& run) {
    counted_guest_instructions() = 0;
    g_runtime_insn_observer = count_guest_instruction;
    corvane::runtime_set_insn_trace(true);
    run();
    corvane::runtime_set_insn_trace(false);
    g_runtime_insn_observer = nullptr;
    return counted_guest_instructions();
}

}  // namespace corvane_test
