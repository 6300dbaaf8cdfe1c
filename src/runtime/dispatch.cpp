// Static dispatch and the call-return stack. Every control transfer that
// translated code could not bind at build time finds its translated
// function here, through a direct-mapped cache over the two sorted tables.
// Guest calls nest as host calls, so the stack of return addresses whose host
// frames are live tells a guest return how far the host frames unwind.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "runtime/runtime_internal.h"
#include "runtime/trace.h"

extern "C" {
uint64_t g_runtime_call_return_evictions = 0;
bool (*g_runtime_force_interp_hook)(uint32_t, bool) = nullptr;
int (*g_runtime_ram_dispatch_hook)(uint32_t, bool) = nullptr;
}

// Self-heal's answers: a compiled overlay for the address, or nothing.
extern "C" int overlay_try_dispatch(uint32_t pc, int thumb);

namespace corvane::rt {

uint32_t g_call_return_floor = 0;
uint32_t g_call_return_depth = 0;
uint32_t g_call_return_hostless = 0;

namespace {

constexpr uint32_t kStackSize = kCallReturnStackSize;
uint32_t s_stack[kStackSize];

// A slot keys its row by pc | thumb (pc has bit 0 clear), so a hit needs
// no look at the row itself. A slot also remembers that a table has no row
// for an address (row null): code in RAM that no translation covers is
// dispatched to over and over (interrupt handlers), and the tables do not
// change while they are installed.
struct CacheSlot {
    uint32_t key;
    const DispatchEntry* table;
    const DispatchEntry* row;
};
CacheSlot s_cache[4096];

[[gnu::noinline]] const DispatchEntry* lookup_miss(CacheSlot& slot, const DispatchEntry* table,
                                                 uint32_t count, uint32_t pc, uint32_t thumb) {
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].pc < pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < count && table[lo].pc == pc; ++lo) {
        if (uint32_t(table[lo].thumb != 0) == thumb) {
            slot = {pc | thumb, table, &table[lo]};
            return &table[lo];
        }
    }
    slot = {pc | thumb, table, nullptr};
    return nullptr;
}

inline const DispatchEntry* lookup(const DispatchEntry* table, uint32_t count, uint32_t pc,
                                   uint32_t thumb) {
    if (!table) return nullptr;
    CacheSlot& slot = s_cache[((pc >> 1) ^ (pc >> 12) ^ thumb) & 0xFFFu];
    if (slot.key == (pc | thumb) && slot.table == table) return slot.row;
    return lookup_miss(slot, table, count, pc, thumb);
}

struct Tables {
    const DispatchEntry* cart = nullptr;
    uint32_t cart_len = 0;
    const DispatchEntry* bios = nullptr;
    uint32_t bios_len = 0;
    // Whether the cartridge's table has any row for code in RAM: most
    // translations have none, and code in RAM (interrupt handlers, copied
    // routines) is asked about at every interpreted instruction.
    bool cart_has_ram_rows = false;
};
Tables s_tables;

inline bool in_ram(uint32_t pc) { return pc >= 0x02000000u && pc <= 0x03FFFFFFu; }

inline const DispatchEntry* find_entry(uint32_t pc, uint32_t thumb) {
    if (pc <= 0x3FFFu) return lookup(s_tables.bios, s_tables.bios_len, pc, thumb);
    if (in_ram(pc) && !s_tables.cart_has_ram_rows) return nullptr;
    return lookup(s_tables.cart, s_tables.cart_len, pc, thumb);
}

void lower_hostless() {
    if (g_call_return_hostless > g_call_return_depth) g_call_return_hostless = g_call_return_depth;
}

// A dispatch to an address that a live call pushed as its return address
// continues that caller: the frames above it are finished, whichever way
// the guest left them (a branch back to the continuation, a jump table).
// Returns true when the host chain is to unwind to that caller.
bool dispatch_is_return(uint32_t pc) {
    for (uint32_t i = g_call_return_depth; i-- > g_call_return_floor;) {
        if (s_stack[i] == pc) {
            if (trace_enabled()) trace_record(7, pc, pc, g_call_return_depth, 5);
            g_call_return_depth = i;
            lower_hostless();
            return true;
        }
    }
    return false;
}

// No translated function at pc: a compiled overlay, or self-heal.
[[gnu::noinline]] void dispatch_unmapped(uint32_t pc, uint32_t thumb, uint32_t target) {
    if (overlay_try_dispatch(pc, int(thumb)) != 0) return;
    if (g_context) {
        char text[96];
        std::snprintf(text, sizeof text, "multiplayer native dispatch entry is missing: %08x (%s)",
                      pc, thumb ? "Thumb" : "ARM");
        throw std::logic_error(text);
    }
    runtime_dispatch_miss(target);
}

[[gnu::always_inline]] inline void dispatch_at(uint32_t pc, uint32_t thumb, uint32_t target) {
    if (trace_enabled()) trace_record(1, pc, target, 0, 0);
    if (g_context && context_pre_dispatch(pc, thumb != 0)) return;
    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb != 0)) {
        if (g_context) throw std::logic_error("multiplayer requires native dispatch coverage");
        runtime_bridge_interpret(pc, int(thumb), 0, 0);
        return;
    }
    if (g_call_return_depth > g_call_return_floor && dispatch_is_return(pc)) {
        // The caller that pushed the address sees r15 equal to it and goes
        // on; every frame above it returns.
        g_cpu.R[15] = pc;
        return;
    }
    if (in_ram(pc) && g_runtime_ram_dispatch_hook && context_ram_dispatch(pc, thumb != 0)) return;
    const DispatchEntry* row = find_entry(pc, thumb);
    if (row) {
        g_runtime_resume_pc = row->resume ? pc : 0u;
        row->fn();
        return;
    }
    dispatch_unmapped(pc, thumb, target);
}

// ARM code is fetched from word boundaries whatever bit 1 says (a Thumb
// "bx pc" at a halfword address lands there), as the interpreter does.
uint32_t aligned_target(uint32_t target, uint32_t thumb) {
    return target & (thumb ? ~1u : ~3u);
}

}  // namespace

void call_stack_all_hostless() { g_call_return_hostless = g_call_return_depth; }

void set_dispatch_tables(const DispatchEntry* cart, uint32_t cart_len, const DispatchEntry* bios,
                         uint32_t bios_len) {
    s_tables = {cart, cart_len, bios, bios_len, false};
    for (uint32_t i = 0; i < cart_len; ++i)
        if (in_ram(cart[i].pc)) s_tables.cart_has_ram_rows = true;
    for (CacheSlot& slot : s_cache) slot = {0, nullptr, nullptr};
}

void reset_call_stack() {
    g_call_return_depth = 0;
    g_call_return_hostless = 0;
}

}  // namespace corvane::rt

namespace corvane {
using namespace rt;
}

extern "C" {

uint32_t g_runtime_resume_pc = 0;

void runtime_dispatch(uint32_t target) {
    using namespace corvane::rt;
    if (g_unwinding || dispatch_suspended()) return;
    const uint32_t thumb = (g_cpu.cpsr >> 5) & 1u;
    dispatch_at(aligned_target(target, thumb), thumb, target);
}

void runtime_dispatch_with_exchange(uint32_t target) {
    using namespace corvane::rt;
    if (target & 1u)
        g_cpu.cpsr |= ARM_CPSR_T;
    else
        g_cpu.cpsr &= ~ARM_CPSR_T;
    if (trace_enabled()) trace_record(2, target & ~1u, target, 0, 0);
    if (g_unwinding || dispatch_suspended()) return;
    const uint32_t thumb = target & 1u;
    dispatch_at(aligned_target(target, thumb), thumb, target);
}

int runtime_has_static_entry(uint32_t pc, int thumb) {
    return corvane::rt::find_entry(pc & ~1u, thumb ? 1u : 0u) != nullptr;
}

void runtime_call_push_return(uint32_t return_pc) {
    using namespace corvane::rt;
    const uint32_t r = return_pc & ~1u;
    if (g_call_return_depth == kStackSize) {
        if (g_call_return_floor >= g_call_return_hostless) {
            // Every entry still has a live host frame: guest code that calls
            // deeper than the stack holds (a runaway recursion, or calls that
            // never return through their return address). Nothing is lost by
            // starting the host chain afresh: unwind to the run slice, which
            // continues at the callee, with the whole stack then host-less.
            if (!g_unwinding) corvane::runtime_request_unwind(g_cpu.R[15]);
            return;
        }
        const uint32_t n = (g_call_return_hostless - g_call_return_floor + 1) / 2;
        for (uint32_t i = g_call_return_floor; i + n < g_call_return_depth; ++i)
            s_stack[i] = s_stack[i + n];
        g_call_return_depth -= n;
        g_call_return_hostless -= n;
        ++g_runtime_call_return_evictions;
        if (is_power_of_two(g_runtime_call_return_evictions)) {
            std::fprintf(stderr,
                         "runtime_arm: evicted %u host-less call-return entries at "
                         "return_pc=0x%08X (eviction #%llu)\n",
                         n, r, static_cast<unsigned long long>(g_runtime_call_return_evictions));
        }
        if (trace_enabled()) trace_record(7, r, n, g_call_return_depth, 6);
    }
    s_stack[g_call_return_depth++] = r;
    if (trace_enabled()) trace_record(7, r, r, g_call_return_depth, 1);
}

int runtime_call_should_return(uint32_t target) {
    using namespace corvane::rt;
    const uint32_t t = target & ~1u;
    if (g_unwinding) return 1;
    for (uint32_t i = g_call_return_depth; i-- > g_call_return_floor;) {
        if (s_stack[i] == t) {
            if (trace_enabled())
                trace_record(7, t, t, g_call_return_depth, i + 1 == g_call_return_depth ? 2 : 5);
            g_call_return_depth = i;
            lower_hostless();
            return 1;
        }
    }
    if (trace_enabled())
        trace_record(7, t, g_call_return_depth ? s_stack[g_call_return_depth - 1] : 0xFFFFFFFFu,
                     g_call_return_depth, 3);
    return 0;
}

void runtime_call_cancel_return(uint32_t return_pc) {
    using namespace corvane::rt;
    if (dispatch_suspended()) return;
    const uint32_t r = return_pc & ~1u;
    if (g_call_return_depth > g_call_return_floor && s_stack[g_call_return_depth - 1] == r) {
        if (trace_enabled()) trace_record(7, r, r, g_call_return_depth, 4);
        --g_call_return_depth;
        lower_hostless();
    }
}

uint32_t runtime_call_stack_depth(void) { return corvane::rt::g_call_return_depth; }

const uint32_t* runtime_call_stack_data(void) { return corvane::rt::s_stack; }

void runtime_call_stack_restore(const uint32_t* values, uint32_t count) {
    using namespace corvane::rt;
    const uint32_t n = count < kStackSize ? count : kStackSize;
    for (uint32_t i = 0; i < n; ++i) s_stack[i] = values[i];
    g_call_return_depth = n;
    g_call_return_hostless = n;
}

}  // extern "C"
