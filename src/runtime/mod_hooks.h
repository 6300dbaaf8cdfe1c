// Function-entry hooks for mods: a native hook registered for a guest
// function's entry address may observe the function or run in its place.
// The interpreter's steps and runtime-compiled overlays ask at each function
// entry; the flags and counters are atomic so a mod's own thread may switch
// hooks while the game runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/cpu_state.h"

extern "C" {

typedef bool (*GbaModFunctionHook)(uint32_t address, uint32_t thumb, ArmCpuState* cpu);

int gba_mod_register_function_entry_plugin(const char* name, uint32_t address, uint32_t thumb,
                                           GbaModFunctionHook hook);
int gba_mod_set_function_hook_enabled(const char* name, int enabled);
void gba_mod_disable_all_function_hooks(void);
int gba_mod_function_hook_enabled(const char* name);
uint64_t gba_mod_function_hook_hits(void);

}  // extern "C"

namespace corvane {

// Hooks switched on; while it is 0 no entry needs asking, which a caller on
// the per-instruction path tests before it calls gba_mod_function_entry.
extern std::atomic<int> g_mod_hooks_enabled;

inline bool mod_hooks_enabled() { return g_mod_hooks_enabled.load(std::memory_order_relaxed) != 0; }

}  // namespace corvane
