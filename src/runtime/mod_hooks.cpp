/*
 * Keeps a fixed table of native hooks and runs the matching ones when a guest function is entered.
 * Registration appends an entry switched off; enabling by name then sets its flag and raises a
 * shared counter. The entry check returns at once while that counter is 0, otherwise it scans the
 * table in registration order.
 */
#include "runtime/mod_hooks.h"

#include <atomic>
#include <cstring>

#include "runtime/runtime_arm.h"

namespace {

constexpr int kMaxHooks = 32;

struct Entry {
    const char* name;
    uint32_t address;
    uint32_t thumb;
    std::atomic<int> enabled;
    GbaModFunctionHook hook;
};

Entry s_entries[kMaxHooks];
int s_count = 0;
std::atomic<uint64_t> s_hits{0};

bool same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

namespace corvane {
std::atomic<int> g_mod_hooks_enabled{0};
}

using corvane::g_mod_hooks_enabled;

extern "C" {

int gba_mod_register_function_entry_plugin(const char* name, uint32_t address, uint32_t thumb,
                                           GbaModFunctionHook hook) {
    if (!name || !*name || !hook || thumb > 1) return 0;
    // Thumb entries need halfword alignment and ARM entries word alignment: 0x08000102 passes with
    // thumb 1 and is refused with thumb 0.
    if (thumb ? (address & 1u) : (address & 3u)) return 0;
    // An identical registration succeeds without a second entry, even when the table is full, and
    // leaves its enabled flag alone.
    for (int i = 0; i < s_count; ++i) {
        const Entry& e = s_entries[i];
        if (same_name(e.name, name) && e.address == address && e.thumb == thumb && e.hook == hook)
            return 1;
    }
    if (s_count == kMaxHooks) return 0;
    Entry& e = s_entries[s_count++];
    // Only the pointer is kept, so the string must outlive the table.
    e.name = name;
    e.address = address;
    e.thumb = thumb;
    e.enabled.store(0);
    e.hook = hook;
    return 1;
}

int gba_mod_set_function_hook_enabled(const char* name, int enabled) {
    if (!name) return 0;
    bool matched = false;
    const int want = enabled ? 1 : 0;
    for (int i = 0; i < s_count; ++i) {
        Entry& e = s_entries[i];
        if (!same_name(e.name, name)) continue;
        matched = true;
        // The old value decides whether the counter moves, so enabling twice adds 1 once. Entries
        // sharing a name count separately.
        if (e.enabled.exchange(want) != want) g_mod_hooks_enabled.fetch_add(want ? 1 : -1);
    }
    return matched ? 1 : 0;
}

void gba_mod_disable_all_function_hooks(void) {
    for (int i = 0; i < s_count; ++i) s_entries[i].enabled.store(0);
    g_mod_hooks_enabled.store(0);
}

int gba_mod_function_hook_enabled(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].enabled.load() && same_name(s_entries[i].name, name)) return 1;
    return 0;
}

int gba_mod_function_entry(uint32_t pc, int thumb, ArmCpuState* cpu) {
    if (!cpu || g_mod_hooks_enabled.load(std::memory_order_relaxed) == 0) return 0;
    const uint32_t address = pc & ~1u;
    const uint32_t t = thumb ? 1u : 0u;
    for (int i = 0; i < s_count; ++i) {
        Entry& e = s_entries[i];
        if (!e.enabled.load(std::memory_order_relaxed) || e.address != address || e.thumb != t)
            continue;
        // An observing hook leaves no trace: what it changed is undone.
        const ArmCpuState before = *cpu;
        // The first hook to return true ends the scan; its register changes stay and later entries
        // are not called.
        if (e.hook(address, t, cpu)) {
            s_hits.fetch_add(1);
            return 1;
        }
        *cpu = before;
    }
    return 0;
}

uint64_t gba_mod_function_hook_hits(void) { return s_hits.load(); }

}  // extern "C"
