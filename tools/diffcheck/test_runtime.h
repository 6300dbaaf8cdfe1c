// A minimal guest CPU runtime for checking translated code: it defines every
// entry point and global that generated units name (g_cpu, runtime_*, bus_*,
// arm_*, the symbol-map registration) over one armv4t::Bus, with static
// dispatch through tables the caller installs, a plain call-return stack, and
// the reference interpreter for code that has no translation (as the real
// runtime's miss path does).
// There are no devices, interrupts or yields of its own; an observer decides
// at the start of every instruction whether the translated code goes on.
// All entry points live in test_runtime.cpp, one object, so that linking any
// of it links all of it, and a program that exports its symbols can serve
// translated code loaded as a shared library.
#pragma once

#include <cstdint>
#include <vector>

#include "armv4t/bus.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/runtime_arm.h"

namespace corvane::testrt {

class Observer {
public:
    virtual ~Observer() = default;
    // r15 holds the address of the instruction about to run; true makes the
    // translated code return to its caller at once.
    virtual bool before_instruction() = 0;
    // Something the translated code cannot go on from; the runtime has
    // already asked for a stop, so before_instruction should answer true.
    virtual void fail(const char* message) = 0;
};

struct Tables {
    const DispatchEntry* cart = nullptr;
    uint32_t cart_len = 0;
    const DispatchEntry* bios = nullptr;
    uint32_t bios_len = 0;
};

// Installs the bus, tables and observer and empties the call-return stack,
// the cycle counter and the counters. The symbol map stays: translated code
// registers it when it is loaded, before any run. The bus and the observer
// must outlive the run.
void install(armv4t::Bus* bus, const Tables& tables, Observer* observer);

// Cycles charged through runtime_tick since the last take.
uint64_t take_cycles();

// Memory-write trace events (kind 4) recorded while g_runtime_trace_enabled
// is set; the caller empties the list.
struct TraceWrite {
    uint32_t pc, address, value, width;
    bool operator==(const TraceWrite&) const = default;
};
std::vector<TraceWrite>& trace_writes();

// The table that generated code registered at start-up (null when none).
const GbaSymbolEntry* registered_symbols(uint32_t* count);
// Forgets it, before other translated code is loaded or once its library is
// unloaded.
void forget_registered_symbols();

// Transfers guest control to r15 in the current instruction set, as the run
// loop of the real runtime does.
void dispatch_at_pc();

uint32_t call_stack_depth();

// What ran on the interpreter because no translated function was there.
struct Coverage {
    uint64_t dispatches = 0;  // runtime_dispatch calls, whatever they found
    uint64_t bridged_instructions = 0;  // also counts while a run goes on
    uint64_t misses = 0;                 // dispatches that found no function
    std::vector<uint32_t> first_misses;  // their targets, the first few
};
Coverage coverage();
uint64_t bridged_count();

}  // namespace corvane::testrt
