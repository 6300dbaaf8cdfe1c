/*
 * Keeps recent runtime events in a fixed ring and stops the process when one of them meets a
 * condition set in the environment. An event from C code passes the enabled flag, is stored with a
 * register snapshot in the next slot, and is then tested against the trip-wires. Dumping and
 * copying walk the ring from oldest to newest. A reset empties the ring and decides tracing again,
 * but the trip-wire settings are read once per process. The ring and its counters are plain
 * statics without locking.
 */
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/env_switch.h"
#include "runtime/diag_logs.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/runtime_internal.h"

extern "C" {
int g_runtime_trace_enabled = 0;
int g_runtime_insn_trace = 0;
}

namespace corvane::rt {

namespace {

constexpr uint32_t kRing = 4096;
RuntimeTraceEntry s_ring[kRing];
// The slot the next event goes to. s_count stops at kRing while s_seq keeps counting: after 5,000
// events s_write is 904, s_count is 4,096 and the oldest event left has seq 905.
uint32_t s_write = 0;
uint32_t s_count = 0;
uint32_t s_seq = 0;

// Setting any one of these turns tracing on by itself, because the trip-wires are tested only when
// an event is recorded. The value, minimum frame and dump depth variables merely refine a wire, so
// they are not listed.
const char* const kTripVars[] = {"CORVANE_TRACE_ON_DISPATCH_MISS",  "CORVANE_ABORT_ON_BIOS_WRITE",
                                 "CORVANE_ABORT_ON_MEM_WRITE_ADDR", "CORVANE_ABORT_ON_MEM_READ_HIGH",
                                 "CORVANE_ABORT_AFTER_BRANCHES",    "CORVANE_ABORT_ON_BRANCH_PC"};

bool tracing_wanted() {
    if (env::on_when_nonempty_not_leading_zero("CORVANE_RUNTIME_TRACE")) return true;
    for (const char* v : kTripVars)
        if (env::on_when_set(v)) return true;
    return false;
}

// Trip-wire settings, read once.
struct TripWires {
    bool bios_write = false;
    bool has_write_addr = false;
    uint32_t write_addr = 0;
    bool has_write_value = false;
    uint64_t write_value = 0;
    uint64_t write_min_frame = 0;
    uint32_t dump_depth = 160;
    bool read_high = false;
    // Negative means no limit. A budget of 2 lets two branches through, counting down to 0, and
    // trips on the third.
    int64_t branch_budget = -1;
    bool has_branch_pc = false;
    uint32_t branch_pc = 0;
};

// The lambda runs on the first call, so later changes to the environment have no effect. The
// reference is mutable because check_trip_wires counts branch_budget down in place;
// runtime_trace_reset does not restore it.
TripWires& wires() {
    static TripWires w = [] {
        TripWires t;
        t.bios_write = env::on_when_set("CORVANE_ABORT_ON_BIOS_WRITE");
        if (const char* v = env::value("CORVANE_ABORT_ON_MEM_WRITE_ADDR")) {
            t.has_write_addr = true;
            // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal. Text without a
            // number gives 0, and the wire then watches address 0.
            t.write_addr = uint32_t(std::strtoul(v, nullptr, 0));
        }
        if (const char* v = env::value("CORVANE_ABORT_ON_MEM_WRITE_VALUE")) {
            t.has_write_value = true;
            t.write_value = std::strtoull(v, nullptr, 0);
        }
        if (const char* v = env::value("CORVANE_ABORT_ON_MEM_WRITE_MIN_FRAME"))
            t.write_min_frame = std::strtoull(v, nullptr, 0);
        if (const char* v = env::value("CORVANE_TRACE_DUMP_DEPTH")) {
            const uint32_t d = uint32_t(std::strtoul(v, nullptr, 0));
            // Zero or unparsable text keeps the default of 160 events.
            if (d != 0) t.dump_depth = d;
        }
        t.read_high = env::on_when_set("CORVANE_ABORT_ON_MEM_READ_HIGH");
        // Decimal only, unlike the addresses: "0x10" parses as 0, which trips on the first branch.
        if (const char* v = env::value("CORVANE_ABORT_AFTER_BRANCHES"))
            t.branch_budget = std::strtoll(v, nullptr, 10);
        if (const char* v = env::value("CORVANE_ABORT_ON_BRANCH_PC")) {
            t.has_branch_pc = true;
            t.branch_pc = uint32_t(std::strtoul(v, nullptr, 0));
        }
        return t;
    }();
    return w;
}

// Returns by value, so callers can pass c_str() straight to fprintf: the temporary lives until
// that full expression ends. An address without a symbol gives an empty string, and a long name is
// cut to fit the buffer.
std::string code_suffix(uint32_t addr) {
    uint32_t off = 0;
    const char* name = gba_symbol_lookup(addr, &off);
    if (!name) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf, " <%s+0x%X>", name, off);
    return buf;
}

std::string data_suffix(uint32_t addr) {
    uint32_t off = 0;
    const char* name = gba_data_symbol_lookup(addr, &off);
    if (!name) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf, " <%s+0x%X>", name, off);
    return buf;
}

// The dump has to come first, since the ring is lost with the process.
[[noreturn]] void trip(uint32_t depth) {
    trace_dump(depth);
    std::abort();
}

// The kind numbers are those of trace_kind_name: 4 is a memory write, 5 a branch, 8 a memory read.
// The first wire that matches ends the process, so a write meeting both write conditions is
// reported as a BIOS-region write.
void check_trip_wires(const RuntimeTraceEntry& e) {
    TripWires& w = wires();
    if (e.kind == 4 && e.addr < 0x4000u && w.bios_write) {
        std::fprintf(stderr,
                     "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X "
                     "value=0x%08X width=%u\n",
                     e.pc, e.addr, e.value, e.aux);
        trip(96);
    }
    // Only the start address of the write is compared: a 32-bit write at 0x02000000 does not trip
    // a wire set on 0x02000002. The value test is made in 64 bits, so a wanted value above
    // 0xFFFFFFFF matches nothing.
    if (e.kind == 4 && w.has_write_addr && e.addr == w.write_addr &&
        g_runtime_vblank_starts >= w.write_min_frame &&
        (!w.has_write_value || uint64_t(e.value) == w.write_value)) {
        std::fprintf(stderr,
                     "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X "
                     "width=%u (vblanks=%llu)\n",
                     e.pc, code_suffix(e.pc).c_str(), e.addr, data_suffix(e.addr).c_str(), e.value,
                     e.aux, static_cast<unsigned long long>(g_runtime_vblank_starts));
        trip(w.dump_depth);
    }
    if (e.kind == 8 && e.addr >= 0x0E000000u && w.read_high) {
        std::fprintf(stderr,
                     "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X "
                     "width=%u\n",
                     e.pc, e.addr, e.value, e.aux);
        trip(160);
    }
    if (e.kind == 5 && w.branch_budget >= 0) {
        if (w.branch_budget == 0) {
            std::fprintf(stderr, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n", e.pc,
                         e.addr);
            trip(96);
        }
        --w.branch_budget;
    }
    if (e.kind == 5 && w.has_branch_pc && e.pc == w.branch_pc) {
        std::fprintf(stderr, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", e.pc,
                     e.addr);
        trip(160);
    }
}

}  // namespace

const char* trace_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"dispatch", "exchange", "swi",  "mem_w",
                                         "branch",   "irq",      "call", "mem_r"};
    // Kinds start at 1, so kind 4 picks kNames[3], "mem_w"; 0 and anything above 8 are "unknown".
    return (kind >= 1 && kind <= 8) ? kNames[kind - 1] : "unknown";
}

// Does not test the enabled flag itself. Once the ring is full, the slot at s_write holds the
// oldest event, which is overwritten.
void trace_record(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux) {
    RuntimeTraceEntry& e = s_ring[s_write];
    e.seq = ++s_seq;
    e.cycles = g_runtime_cycles;
    e.kind = kind;
    e.pc = pc;
    e.cpsr = g_cpu.cpsr;
    e.addr = addr;
    e.value = value;
    e.aux = aux;
    e.r0 = g_cpu.R[0];
    e.r1 = g_cpu.R[1];
    e.r2 = g_cpu.R[2];
    e.r3 = g_cpu.R[3];
    e.r4 = g_cpu.R[4];
    e.r5 = g_cpu.R[5];
    e.r12 = g_cpu.R[12];
    e.sp = g_cpu.R[13];
    e.lr = g_cpu.R[14];
    s_write = (s_write + 1) % kRing;
    if (s_count < kRing) ++s_count;
    // Must follow the advance of s_write and s_count: the dump counts back from s_write and would
    // otherwise leave out the very event that tripped.
    check_trip_wires(e);
}

// Copies the newest min(n, s_count) events, and out must have room for them. Adding kRing before
// subtracting k keeps the unsigned index from wrapping below zero: with s_write 2 and k 5 the
// slots are 4093, 4094, 4095, 0, 1.
uint32_t trace_copy_all(RuntimeTraceEntry* out, uint32_t n) {
    const uint32_t k = n < s_count ? n : s_count;
    for (uint32_t i = 0; i < k; ++i) out[i] = s_ring[(s_write + kRing - k + i) % kRing];
    return k;
}

void trace_dump(uint32_t n) {
    const uint32_t k = n < s_count ? n : s_count;
    std::fprintf(stderr, "runtime_trace: last %u event(s)\n", k);
    for (uint32_t i = 0; i < k; ++i) {
        const RuntimeTraceEntry& e = s_ring[(s_write + kRing - k + i) % kRing];
        std::fprintf(stderr,
                     "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X "
                     "r0=0x%08X r1=0x%08X r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X "
                     "sp=0x%08X lr=0x%08X\n",
                     e.seq, trace_kind_name(e.kind), e.pc, code_suffix(e.pc).c_str(), e.cpsr, e.addr,
                     data_suffix(e.addr).c_str(), e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4,
                     e.r5, e.r12, e.sp, e.lr);
    }
}

}  // namespace corvane::rt

extern "C" {

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux) {
    if (g_runtime_trace_enabled) corvane::rt::trace_record(kind, pc, addr, value, aux);
}

int runtime_trace_reset(void) {
    using namespace corvane;
    // The slots keep their old contents; a zero s_count is what puts them out of reach.
    rt::s_write = 0;
    rt::s_count = 0;
    rt::s_seq = 0;
    rt::rebase_cycles(0, runtime_pending_cycles());
    g_runtime_trace_enabled = rt::tracing_wanted() ? 1 : 0;
    // Goes through the setter because it also refreshes the attention bits. The return value below
    // reads the flag it has just set.
    runtime_set_insn_trace(env::on_when_nonempty_not_leading_zero("CORVANE_INSN_TRACE"));
    runtime_fp_reset();
    return g_runtime_insn_trace;
}

void runtime_trace_dump_recent(uint32_t n) { corvane::rt::trace_dump(n); }

uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* out, uint32_t n) {
    // With tracing off this gives 0 even if the ring still holds events, whereas the dump prints
    // them regardless.
    if (!out || n == 0 || !g_runtime_trace_enabled) return 0;
    return corvane::rt::trace_copy_all(out, n);
}

}  // extern "C"

// Tracing can be asked for before any run is set up.
static const int s_trace_init = [] {
    // Runs during static initialisation, so events can be recorded before the first
    // runtime_trace_reset, which then discards them and reads the environment again.
    g_runtime_trace_enabled = corvane::rt::tracing_wanted() ? 1 : 0;
    return 0;
}();
