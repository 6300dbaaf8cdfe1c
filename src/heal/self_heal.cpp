#include "heal/self_heal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter/cpu_bridge.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bus.h"
#include "heal/overlay_loader.h"
#include "runtime/env_switch.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

extern "C" int gba_mod_function_entry(uint32_t pc, int thumb, ArmCpuState* cpu);

namespace corvane {

namespace {

constexpr uint64_t kBridgeCap = 200000000;

std::map<uint32_t, MissRec> g_misses;
uint64_t g_interp_insns = 0;
std::string g_prog_title;
std::string g_prog_code;
std::string g_prog_sha1;
bool s_ewram_captured = false;
bool s_iwram_captured = false;
bool s_notice_logged = false;

bool verbose() { return env::on_when_nonempty_not_leading_zero("CORVANE_SELFHEAL_VERBOSE"); }

// The interpreter's view of memory: the runtime's bus entry points, so an
// interpreted access gets exactly what a translated one gets (device
// catch-up around I/O, idle-loop bookkeeping, the read override).
class ForceInterpBus final : public armv4t::Bus {
  public:
    explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
    uint8_t read8(uint32_t a) override { return uint8_t(rt_read_u8(a)); }
    uint16_t read16(uint32_t a) override { return uint16_t(rt_read_u16(a)); }
    uint32_t read32(uint32_t a) override { return rt_read_u32(a); }
    void write8(uint32_t a, uint8_t v) override { rt_write_u8(a, v); }
    void write16(uint32_t a, uint16_t v) override { rt_write_u16(a, v); }
    void write32(uint32_t a, uint32_t v) override { rt_write_u32(a, v); }
    uint32_t access_cycles(uint32_t a, uint8_t width, bool seq) const override {
        return bus_->access_cycles(a, width, seq);
    }

  private:
    gba::GbaBus* bus_;
};

// Decoded instructions by address. Code is fetched every time (it may have
// been rewritten); the decode is reused when the fetched bits are the ones
// decoded before.
struct DecodeCache {
    struct Slot {
        uint32_t pc = 1;  // never a valid key: bit 0 marks an empty slot
        uint32_t raw = 0;
        armv4t::Instr ins{};
    };
    static constexpr uint32_t kSlots = 1u << 14;
    std::vector<Slot> slots = std::vector<Slot>(kSlots);

    const armv4t::Instr& get(uint32_t pc, bool thumb, uint32_t raw) {
        Slot& s = slots[((pc >> 1) ^ (thumb ? 0x2000u : 0u)) & (kSlots - 1)];
        const uint32_t key = pc | (thumb ? 0u : 0u);
        if (s.pc != key || s.raw != raw || s.ins.thumb != thumb) {
            s.pc = key;
            s.raw = raw;
            s.ins = thumb ? armv4t::ThumbDecoder::decode(uint16_t(raw), pc)
                          : armv4t::ArmDecoder::decode(raw, pc);
        }
        return s.ins;
    }
};

DecodeCache& decode_cache() {
    static DecodeCache cache;
    return cache;
}

// Fetches through the machine bus itself (the BIOS is readable while it runs).
const armv4t::Instr& fetch_decode(gba::GbaBus& bus, uint32_t pc, bool thumb) {
    const uint32_t raw = thumb ? bus.load16(pc) : bus.load32(pc);
    return decode_cache().get(pc, thumb, raw);
}

enum class StepEnd { Done, Unrunnable };

// One interpreted instruction on g_cpu: executes, then performs what the
// status asks for (a software interrupt, the bookkeeping of an exception
// return) and ticks the instruction's cycles with `label` as the tick source.
StepEnd interpret_one(gba::GbaBus& bus, armv4t::CPUState& st, const armv4t::Instr& ins,
                      const char* label, armv4t::StepStatus* status_out) {
    ForceInterpBus ibus(&bus);
    const uint32_t old_mode = g_cpu.cpsr & ARM_CPSR_MODE;
    uint32_t cycles = 0;
    const armv4t::StepStatus st_status = armv4t::Interpreter::step(st, ibus, ins, &cycles);
    *status_out = st_status;
    if (st_status == armv4t::StepStatus::Undefined ||
        st_status == armv4t::StepStatus::NotImplemented)
        return StepEnd::Unrunnable;
    const uint32_t old_cpsr = g_cpu.cpsr;
    store_interp_into_arm_cpu(st, g_cpu);
    // Clearing CPSR.I lets a pending interrupt in at this instruction's tick.
    if ((old_cpsr & ARM_CPSR_I) && !(g_cpu.cpsr & ARM_CPSR_I)) runtime_request_irq_check();
    if (st_status == armv4t::StepStatus::SoftwareInterrupt) {
        // As translated code does: the instruction's cycles are charged with
        // r15 at the return address, then the interrupt is taken.
        g_cpu.R[15] = ins.pc + (ins.thumb ? 2u : 4u);
        g_tick_ctx = label;
        runtime_tick(cycles);
        g_tick_ctx = "gen";
        runtime_swi(ins.imm);
        return StepEnd::Done;
    }
    g_tick_ctx = label;
    if (st_status == armv4t::StepStatus::ExceptionReturn) {
        runtime_note_interpreted_exception_return(old_mode);
        // Translated code ticks an exception return before it leaves the
        // handler's mode, so an interrupt waiting behind it is taken one
        // instruction later; the interpreter keeps the same order.
        runtime_tick_after_exception_return(cycles);
    } else {
        runtime_tick(cycles);
    }
    g_tick_ctx = "gen";
    return StepEnd::Done;
}

[[noreturn]] void die_after_trace() {
    runtime_trace_dump_recent(96);
    std::abort();
}

void dump_ram_once(uint32_t pc) {
    gba::GbaBus* bus = active_bus();
    if (!bus) return;
    struct Region {
        bool& captured;
        uint32_t lo, hi;
        const char* var;
        const uint8_t* data;
        size_t size;
        const char* name;
    };
    Region regions[] = {
        {s_ewram_captured, 0x02000000u, 0x0203FFFFu, "CORVANE_MISS_EWRAM_DUMP", bus->ewram,
         gba::GbaBus::kEwramSize, "EWRAM"},
        {s_iwram_captured, 0x03000000u, 0x03007FFFu, "CORVANE_MISS_IWRAM_DUMP", bus->iwram,
         gba::GbaBus::kIwramSize, "IWRAM"},
    };
    for (Region& r : regions) {
        if (r.captured || pc < r.lo || pc > r.hi) continue;
        const char* path = env::value(r.var);
        if (!path) continue;
        std::FILE* f = std::fopen(path, "wb");
        if (!f) continue;
        const bool ok = std::fwrite(r.data, 1, r.size, f) == r.size;
        if (std::fclose(f) != 0 || !ok) continue;
        r.captured = true;
        std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n",
                     r.name, pc, path);
        return;
    }
}

bool parse_unsigned(const char* text, uint64_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

void trace_on_first_miss(uint32_t pc) {
    const char* v = env::value("CORVANE_TRACE_ON_DISPATCH_MISS");
    if (!v || !*v) return;
    uint64_t want = 0;
    if (std::strcmp(v, "1") != 0 && !(parse_unsigned(v, &want) && want == pc)) return;
    uint64_t depth = 0;
    if (!parse_unsigned(env::value("CORVANE_TRACE_DUMP_DEPTH"), &depth) || depth == 0) depth = 512;
    std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", pc);
    runtime_trace_dump_recent(uint32_t(depth));
}

void first_miss_notice(uint32_t pc, bool thumb) {
    uint32_t off = 0;
    char near[96] = "";
    if (const char* name = gba_symbol_lookup(pc, &off))
        std::snprintf(near, sizeof near, " <near %s+0x%X>", name, off);
    if (verbose()) {
        const char* hint = pc <= 0x3FFFu
                               ? "Re-run `corvane_gen --bios bios/gba_bios.bin --config "
                                 "bios/gba_bios.toml` after merging the proposal."
                               : "Merge the proposal into game.toml and regenerate.";
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated "
                     "function; bridging through the interpreter and recording for a TOML proposal "
                     "(Stage-1 self-healing; NOT fully static). %s\n",
                     pc, near, thumb ? "thumb" : "arm", hint);
    } else if (!s_notice_logged) {
        s_notice_logged = true;
        std::fprintf(stderr,
                     "self_heal: missing static coverage detected; healing in the background and "
                     "recording a TOML proposal. Set CORVANE_SELFHEAL_VERBOSE=1 for per-PC "
                     "diagnostics.\n");
    }
    trace_on_first_miss(pc);
}

}  // namespace

const std::map<uint32_t, MissRec>& self_heal_misses() { return g_misses; }

void self_heal_reset() {
    g_misses.clear();
    g_interp_insns = 0;
}

void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
    g_prog_title = title ? title : "";
    g_prog_code = code ? code : "";
    g_prog_sha1 = sha1 ? sha1 : "";
}

bool self_heal_any_misses() { return !g_misses.empty(); }
uint32_t self_heal_distinct_misses() { return uint32_t(g_misses.size()); }
uint64_t self_heal_interpreted_insns() { return g_interp_insns; }
const std::string& self_heal_program_title() { return g_prog_title; }
const std::string& self_heal_program_code() { return g_prog_code; }
const std::string& self_heal_program_sha1() { return g_prog_sha1; }

}  // namespace corvane

extern "C" {

uint32_t runtime_dispatch_miss(uint32_t target) {
    using namespace corvane;
    const uint32_t pc = target & ~1u;
    const bool thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
    dump_ram_once(pc);
    if (env::on_when_nonempty_not_leading_zero("CORVANE_STRICT_STATIC")) {
        std::fprintf(stderr,
                     "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter and "
                     "overlay fallback are disabled. Add reviewed static discovery/code-copy "
                     "metadata and regenerate.\n",
                     pc, thumb ? "thumb" : "arm");
        die_after_trace();
    }
    MissRec& rec = g_misses[pc];
    rec.thumb = thumb;
    if (rec.bridged++ == 0) first_miss_notice(pc, thumb);
    if (overlay_request_compile(pc, thumb)) {
        if (const int ran = overlay_try_dispatch(pc, thumb ? 1 : 0)) return uint32_t(ran);
    }
    return runtime_bridge_interpret(pc, thumb ? 1 : 0, 0, 0);
}

uint32_t runtime_bridge_interpret(uint32_t pc, int thumb_in, uint32_t stop_pc, uint64_t max_insns) {
    using namespace corvane;
    const uint64_t cap = max_insns ? max_insns : kBridgeCap;
    gba::GbaBus* bus = active_bus();
    if (!bus) {
        std::fprintf(stderr,
                     "runtime_arm: bridge interpret for pc=0x%08X with no active bus — cannot "
                     "bridge.\n",
                     pc);
        die_after_trace();
    }
    const uint32_t depth = runtime_call_stack_depth();
    uint32_t stop = 0;
    bool irq_case = false;
    std::vector<uint32_t> saved_stack;
    if (stop_pc != 0) {
        stop = stop_pc & ~1u;
    } else if (depth > 0) {
        stop = runtime_call_stack_data()[depth - 1] & ~1u;
        irq_case = g_irq_nest_depth != 0;
    } else {
        stop = g_cpu.R[14] & ~1u;
        MissRec& rec = g_misses[pc & ~1u];
        if (!rec.top_level_logged) {
            rec.top_level_logged = true;
            if (verbose()) {
                std::fprintf(stderr,
                             "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return "
                             "stack) for pc=0x%08X; LR=0x%08X (fallback stop) - will heal to the "
                             "next static entry. [logged once/PC; see exit miss-report for "
                             "counts]\n",
                             pc, stop);
            }
        }
        irq_case = g_irq_nest_depth != 0;
    }
    if (stop_pc == 0 && depth > 0)
        saved_stack.assign(runtime_call_stack_data(), runtime_call_stack_data() + depth);

    armv4t::CPUState st{};
    load_arm_cpu_into_interp(g_cpu, st);
    st.r[15] = pc;
    st.cpsr.t = thumb_in != 0;
    st.thumb = thumb_in != 0;
    uint64_t count = 0;
    const uint32_t missed = pc & ~1u;
    for (;;) {
        const bool thumb = st.thumb;
        const uint32_t cur = st.r[15] & (thumb ? ~1u : ~3u);
        st.r[15] = cur;
        store_interp_into_arm_cpu(st, g_cpu);
        g_cpu.R[15] = cur;
        // Interpreted code stops where translated code would: a halt, a
        // quit, a break point, a frame to present that cannot be presented
        // in place. The caller's frame sees r15 elsewhere and unwinds.
        if (runtime_should_yield() & 0xFFu) {
            g_interp_insns += count;
            return 1;
        }
        if (gba_mod_function_entry(cur, thumb ? 1 : 0, &g_cpu)) {
            g_interp_insns += count;
            bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
            return 1;
        }
        bus->bios_readable = cur <= 0x3FFFu;
        if (g_runtime_insn_trace) runtime_insn_fp();
        const armv4t::Instr& ins = fetch_decode(*bus, cur, thumb);
        armv4t::StepStatus status;
        if (interpret_one(*bus, st, ins, "bridge", &status) == StepEnd::Unrunnable) {
            store_interp_into_arm_cpu(st, g_cpu);
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while "
                         "bridging dispatch miss 0x%08X. The reference interpreter cannot execute "
                         "this op; add its lowering in src/armv4t/interpreter.\n",
                         armv4t::step_status_name(status), cur, missed);
            die_after_trace();
        }
        load_arm_cpu_into_interp(g_cpu, st);
        ++count;
        const uint32_t next = g_cpu.R[15] & ~1u;
        bool at_stop = false;
        if (!irq_case && next == stop) at_stop = true;
        if (!at_stop && (irq_case || depth == 0) && next != missed &&
            runtime_has_static_entry(next, (g_cpu.cpsr & ARM_CPSR_T) ? 1 : 0))
            at_stop = true;
        // The host chain is unwinding (a state load, a full call-return
        // stack): leave the guest where it is.
        if (!at_stop && runtime_unwinding()) at_stop = true;
        if (at_stop) {
            g_interp_insns += count;
            store_interp_into_arm_cpu(st, g_cpu);
            bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
            if (!saved_stack.empty() && !irq_case && !runtime_unwinding())
                runtime_call_stack_restore(saved_stack.data(), uint32_t(saved_stack.size() - 1));
            return 1;
        }
        if (count > cap) {
            store_interp_into_arm_cpu(st, g_cpu);
            if (max_insns) return 0;
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions "
                         "without returning to stop_pc=0x%08X (current pc=0x%08X). Aborting rather "
                         "than spinning silently.\n",
                         missed, static_cast<unsigned long long>(kBridgeCap), stop, g_cpu.R[15]);
            die_after_trace();
        }
    }
}

}  // extern "C"

namespace corvane {
namespace {

// One interpreted instruction at r15; false when nothing ran because the
// yield check (or the missing bus) stopped it. A mod hook that handled the
// address counts as progress.
bool force_step_once() {
    gba::GbaBus* bus = active_bus();
    if (!bus) return false;
    const bool thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
    if (gba_mod_function_entry(g_cpu.R[15], thumb ? 1 : 0, &g_cpu)) return true;
    g_runtime_force_interp_step_active = 1;
    const uint32_t yield = runtime_should_yield() & 0xFFu;
    g_runtime_force_interp_step_active = 0;
    if (yield) return false;
    armv4t::CPUState st;
    load_arm_cpu_into_interp(g_cpu, st);
    // ARM code is fetched from word boundaries whatever bit 1 says (a Thumb
    // "bx pc" at a halfword address lands there).
    const uint32_t pc = st.r[15] & (thumb ? ~1u : ~3u);
    st.r[15] = pc;
    g_cpu.R[15] = pc;
    bus->bios_readable = pc <= 0x3FFFu;
    if (g_runtime_insn_trace) {
        runtime_insn_fp();
        // A tool watching every instruction may stop the run before this one.
        if (runtime_unwinding()) return false;
    }
    const armv4t::Instr& ins = fetch_decode(*bus, pc, thumb);
    armv4t::StepStatus status;
    if (interpret_one(*bus, st, ins, "finterp", &status) == StepEnd::Unrunnable) {
        store_interp_into_arm_cpu(st, g_cpu);
        std::fprintf(stderr,
                     "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference "
                     "interpreter cannot execute this op; add its lowering in "
                     "src/armv4t/interpreter.\n",
                     armv4t::step_status_name(status), pc);
        die_after_trace();
    }
    const uint32_t now = g_cpu.R[15];
    bus->bios_readable = now <= 0x3FFFu;
    if (bus->io.halted && now <= 0x3FFFu)
        bus->bios_latch = bus->prefetch_word(now, (g_cpu.cpsr & ARM_CPSR_T) != 0);
    return true;
}

}  // namespace
}  // namespace corvane

extern "C" {

void runtime_force_interp_step(void) { corvane::force_step_once(); }

void runtime_force_interp_run(void) {
    // As translated code does, run until a yield check stops the guest.
    while (corvane::force_step_once() && !corvane::runtime_unwinding()) {
    }
}

void runtime_unimplemented_op(const char* op, uint32_t pc) {
    std::fprintf(stderr,
                 "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch "
                 "miss — NOT self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
                 op ? op : "(null)", pc);
    corvane::die_after_trace();
}

}  // extern "C"
