// The event trace: a ring of the last 4,096 control transfers, calls and
// returns, software interrupts, interrupts, memory writes and high memory
// reads, each with a register snapshot, recorded while tracing is on. Aborts
// print it; the hang dump and the debug server copy it. Recording an event
// also runs the trip-wires chosen in the environment.
#pragma once

#include <cstdint>

extern "C" {

struct RuntimeTraceEntry {
    uint32_t seq;
    uint64_t cycles;
    uint32_t kind;
    uint32_t pc;
    uint32_t cpsr;
    uint32_t addr;
    uint32_t value;
    uint32_t aux;
    uint32_t r0, r1, r2, r3, r4, r5;
    uint32_t r12, sp, lr;
};

// Empties the ring, zeroes the cycle counter, decides tracing and
// instruction fingerprints from the environment; returns the latter.
int runtime_trace_reset(void);
void runtime_trace_dump_recent(uint32_t n);
uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* out, uint32_t n);

}  // extern "C"

static_assert(sizeof(RuntimeTraceEntry) == 80, "the debug server copies 80-byte events");

namespace corvane::rt {

// Records an event while tracing is on (callers test trace_enabled first).
void trace_record(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
const char* trace_kind_name(uint32_t kind);
// The ring's events, oldest first, for the hang dump.
uint32_t trace_copy_all(RuntimeTraceEntry* out, uint32_t n);

}  // namespace corvane::rt
