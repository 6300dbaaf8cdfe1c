#include "heal/self_heal.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/decode.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/interpreter/interpreter_core.h"
#include "common/env_switch.h"
#include "gba/bus.h"
#include "heal/overlay_loader.h"
#include "runtime/cpu_bridge.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/mod_hooks.h"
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

// The record of a missed address, through a direct-mapped cache in front of
// the ordered map the reports read (its nodes stay where they are).
struct MissSlot {
    uint32_t key = 0;  // pc | 1; 0 while empty
    MissRec* rec = nullptr;
};
MissSlot s_miss_slots[1024];

MissRec& miss_record(uint32_t pc) {
    MissSlot& slot = s_miss_slots[(pc >> 1) & 1023u];
    if (slot.key == (pc | 1u)) return *slot.rec;
    MissRec& rec = g_misses[pc];
    slot = {pc | 1u, &rec};
    return rec;
}

// The interpreter's view of memory: the runtime's bus entry points, so an
// interpreted access gets exactly what a translated one gets (device
// catch-up around I/O, idle-loop bookkeeping, the read override), priced
// from the runtime's copy of the machine's wait states as translated code's
// accesses are. The class is final and the interpreter's core is
// instantiated for it, so plain RAM and ROM accesses take the same inline
// windows translated code takes. It holds nothing, so one instance serves
// every step.
class ForceInterpBus final : public armv4t::Bus {
  public:
    uint8_t read8(uint32_t a) final { return uint8_t(rt_read_u8(a)); }
    uint16_t read16(uint32_t a) final { return uint16_t(rt_read_u16(a)); }
    uint32_t read32(uint32_t a) final { return rt_read_u32(a); }
    void write8(uint32_t a, uint8_t v) final { rt_write_u8(a, v); }
    void write16(uint32_t a, uint16_t v) final { rt_write_u16(a, v); }
    void write32(uint32_t a, uint32_t v) final { rt_write_u32(a, v); }
    uint32_t access_cycles(uint32_t a, uint8_t width, bool seq) const final {
        return rt_mem_cycles(a, width, seq ? 1 : 0);
    }
};

ForceInterpBus s_ibus;

// A decoded instruction with the interpreter's step for its operation.
struct Decoded {
    armv4t::Instr ins;
    armv4t::core::StepFn<GuestRegisterFile, ForceInterpBus> step;
};

// Decoded instructions by address. Code is fetched every time (it may have
// been rewritten); the decode is reused when the fetched bits are the ones
// decoded before. A slot remembers where in host memory an inline read
// window found its bits, so while the windows stay as they were the fetch
// is one load from there. Cartridge ROM bytes never change under a window,
// so a slot filled from ROM points at its own copy of the bits: the check
// then stays within the slot instead of touching guest memory. A fixed
// table: the lookup runs for every instruction.
class DecodeCache {
  public:
    const Decoded& get(gba::GbaBus& bus, uint32_t pc, bool thumb) {
        // Thumb and ARM code at one address index different slots, so a
        // matching address also means a matching instruction set.
        Slot& s = slots_[((pc >> 1) ^ (thumb ? 0x2000u : 0u)) & (kSlots - 1)];
        if (s.pc == (pc | 1u) && s.epoch == g_fast_path_epoch && load(s.src, thumb) == s.raw)
            [[likely]]
            return s.d;
        return refetch(s, bus, pc, thumb);
    }

  private:
    struct alignas(128) Slot {
        uint32_t pc;  // bit 0 set: the slot is filled (fetch addresses have it clear)
        uint32_t raw;
        const uint8_t* src;  // where the window served the bits
        uint64_t epoch;      // g_fast_path_epoch when src was taken; 0: no window
        Decoded d;
    };

    static uint32_t load(const uint8_t* p, bool thumb) {
        if (thumb) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    // Fetches through the machine bus itself (the BIOS is readable while it
    // runs); plain RAM and ROM through the runtime's read windows, which
    // hold the same bytes.
    [[gnu::noinline]] static const Decoded& refetch(Slot& s, gba::GbaBus& bus, uint32_t pc,
                                                    bool thumb) {
        const uint8_t* src = rt_window_host(g_runtime_read_window, pc, thumb ? 2u : 4u);
        const uint32_t raw = src ? load(src, thumb) : thumb ? bus.load16(pc) : bus.load32(pc);
        s.epoch = src ? g_fast_path_epoch : 0u;
        if (s.pc != (pc | 1u) || s.raw != raw) {
            s.pc = pc | 1u;
            s.raw = raw;
            s.d.ins = armv4t::decode_word(raw, pc, thumb);
            s.d.step = armv4t::core::step_handler<GuestRegisterFile, ForceInterpBus>(s.d.ins);
        }
        // The host keeps the raw word little-endian like the guest's bytes,
        // so a Thumb check's halfword load reads its low half.
        static_assert(std::endian::native == std::endian::little);
        const bool in_rom = src && bus.rom && src >= bus.rom && src < bus.rom + bus.rom_size;
        s.src = in_rom ? reinterpret_cast<const uint8_t*>(&s.raw) : src;
        return s.d;
    }

    static constexpr uint32_t kSlots = 1u << 14;
    Slot slots_[kSlots];
};

DecodeCache s_decode_cache;

inline const Decoded& fetch_decode(gba::GbaBus& bus, uint32_t pc, bool thumb) {
    return s_decode_cache.get(bus, pc, thumb);
}

// The tick of an interpreted instruction; `label` names the tick source for
// the cycle probe, which only the full path consults.
inline void tick_as(const char* label, uint32_t cycles) {
    if (rt_count_cycles(cycles)) {
        g_tick_ctx = label;
        runtime_tick_slow(cycles);
        g_tick_ctx = "gen";
    }
}

enum class StepEnd { Done, Unrunnable };

// The statuses other than "executed" and "r15 written", after the step.
// An undefined instruction is the guest's (code run as the wrong instruction
// set, a jump into data): the processor takes its exception, and no host
// frame of the code it left goes on, so the chain unwinds to the vector.
// An operation the interpreter has no semantics for is this program's gap.
[[gnu::noinline]] StepEnd finish_unusual(const armv4t::Instr& ins, armv4t::core::StepResult r,
                                         uint32_t old_cpsr, const char* label) {
    if (r.status == armv4t::StepStatus::NotImplemented) return StepEnd::Unrunnable;
    if (r.status == armv4t::StepStatus::Undefined) {
        runtime_take_undefined_instruction(ins.pc, ins.thumb);
        tick_as(label, r.cycles);
        runtime_request_unwind(g_cpu.R[15]);
        return StepEnd::Done;
    }
    // Clearing CPSR.I lets a pending interrupt in at this instruction's tick.
    if ((old_cpsr & ARM_CPSR_I) && !(g_cpu.cpsr & ARM_CPSR_I)) runtime_request_irq_check();
    if (r.status == armv4t::StepStatus::SoftwareInterrupt) {
        // As translated code does: the instruction's cycles are charged with
        // r15 at the return address, then the interrupt is taken.
        g_cpu.R[15] = ins.pc + (ins.thumb ? 2u : 4u);
        tick_as(label, r.cycles);
        runtime_swi(ins.imm);
        return StepEnd::Done;
    }
    g_tick_ctx = label;
    runtime_note_interpreted_exception_return(old_cpsr & ARM_CPSR_MODE);
    // Translated code ticks an exception return before it leaves the
    // handler's mode, so an interrupt waiting behind it is taken one
    // instruction later; the interpreter keeps the same order.
    runtime_tick_after_exception_return(r.cycles);
    g_tick_ctx = "gen";
    return StepEnd::Done;
}

// One interpreted instruction on g_cpu, in place: executes, then performs
// what the status asks for (a software interrupt, the bookkeeping of an
// exception return) and ticks the instruction's cycles with `label` as the
// tick source. The caller has dropped the status bits the interpreter's
// register file does not keep.
[[gnu::always_inline]] inline StepEnd interpret_one(const Decoded& d, const char* label,
                                                    armv4t::StepStatus* status_out) {
    const uint32_t old_cpsr = g_cpu.cpsr;
    const armv4t::core::StepResult r = d.step(interp_view(g_cpu), s_ibus, d.ins, true);
    *status_out = r.status;
    if (r.status > armv4t::StepStatus::PcWritten) [[unlikely]]
        return finish_unusual(d.ins, r, old_cpsr, label);
    if ((old_cpsr & ARM_CPSR_I) && !(g_cpu.cpsr & ARM_CPSR_I)) runtime_request_irq_check();
    tick_as(label, r.cycles);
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
    for (MissSlot& slot : s_miss_slots) slot = {};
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
    MissRec& rec = miss_record(pc);
    rec.thumb = thumb;
    if (rec.bridged++ == 0) {
        // What a miss reports or captures is done once per address: code in
        // RAM is missed at every entry.
        dump_ram_once(pc);
        if (env::on_when_nonempty_not_leading_zero("CORVANE_STRICT_STATIC")) {
            std::fprintf(stderr,
                         "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter "
                         "and overlay fallback are disabled. Add reviewed static discovery/code-copy "
                         "metadata and regenerate.\n",
                         pc, thumb ? "thumb" : "arm");
            die_after_trace();
        }
        first_miss_notice(pc, thumb);
    }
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
    // On the host stack: a bridge is entered at every dispatch miss.
    uint32_t saved_stack[kCallReturnStackSize];
    uint32_t saved_count = 0;
    if (stop_pc != 0) {
        stop = stop_pc & ~1u;
    } else if (depth > 0) {
        stop = runtime_call_stack_data()[depth - 1] & ~1u;
        irq_case = g_irq_nest_depth != 0;
    } else {
        stop = g_cpu.R[14] & ~1u;
        MissRec& rec = miss_record(pc & ~1u);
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
    if (stop_pc == 0 && depth > 0) {
        saved_count = depth;
        std::memcpy(saved_stack, runtime_call_stack_data(), depth * sizeof saved_stack[0]);
    }

    // The interpreter steps on g_cpu in place; its register file keeps only
    // the implemented status bits.
    g_cpu.R[15] = pc;
    g_cpu.cpsr = (g_cpu.cpsr & ARM_CPSR_KEPT & ~ARM_CPSR_T) | (thumb_in ? ARM_CPSR_T : 0u);
    uint64_t count = 0;
    const uint32_t missed = pc & ~1u;
    for (;;) {
        const bool thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
        const uint32_t cur = g_cpu.R[15] & (thumb ? ~1u : ~3u);
        g_cpu.R[15] = cur;
        // Interpreted code stops where translated code would: a halt, a
        // quit, a break point, a frame to present that cannot be presented
        // in place. The caller's frame sees r15 elsewhere and unwinds.
        if (rt_should_yield() & 0xFFu) {
            g_interp_insns += count;
            return 1;
        }
        if (mod_hooks_enabled() && gba_mod_function_entry(cur, thumb ? 1 : 0, &g_cpu)) {
            g_interp_insns += count;
            bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
            return 1;
        }
        bus->bios_readable = cur <= 0x3FFFu;
        if (g_runtime_insn_trace) runtime_insn_fp();
        const Decoded& d = fetch_decode(*bus, cur, thumb);
        armv4t::StepStatus status;
        if (interpret_one(d, "bridge", &status) == StepEnd::Unrunnable) {
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while "
                         "bridging dispatch miss 0x%08X. The reference interpreter cannot execute "
                         "this op; add its lowering in src/armv4t/interpreter.\n",
                         armv4t::step_status_name(status), cur, missed);
            die_after_trace();
        }
        g_cpu.cpsr &= ARM_CPSR_KEPT;
        ++count;
        // An exception return hands the guest back to the code the exception
        // interrupted, whose host frame (the interrupt or software-interrupt
        // entry that took it, or translated code waiting in a tick) goes on
        // from there: interpreting further here would run that code twice.
        if (status == armv4t::StepStatus::ExceptionReturn) {
            g_interp_insns += count;
            bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
            return 1;
        }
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
            bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
            if (saved_count != 0 && !irq_case && !runtime_unwinding())
                runtime_call_stack_restore(saved_stack, saved_count - 1);
            return 1;
        }
        if (count > cap) {
            if (max_insns) return 0;
            // The guest may well be stuck (a jump into data, a wait on
            // something that never comes), but the hardware would go on
            // running it, and so does the run: from the run loop, so that
            // no host call runs for ever.
            g_interp_insns += count;
            const auto rec = g_misses.find(missed);
            if (rec == g_misses.end() || !rec->second.long_run_logged) {
                if (rec != g_misses.end()) rec->second.long_run_logged = true;
                std::fprintf(stderr,
                             "runtime_arm: SELF-HEAL bridge for 0x%08X ran %llu instructions "
                             "without reaching stop_pc=0x%08X (now at pc=0x%08X); the guest may "
                             "be stuck, and it goes on from the run loop.\n",
                             missed, static_cast<unsigned long long>(kBridgeCap), stop,
                             g_cpu.R[15]);
            }
            runtime_request_unwind(g_cpu.R[15]);
            return 1;
        }
    }
}

}  // extern "C"

namespace corvane {
namespace {

[[noreturn, gnu::noinline]] void die_unrunnable(armv4t::StepStatus status, uint32_t pc) {
    std::fprintf(stderr,
                 "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference "
                 "interpreter cannot execute this op; add its lowering in "
                 "src/armv4t/interpreter.\n",
                 armv4t::step_status_name(status), pc);
    die_after_trace();
}

// After an interpreted step: the BIOS is readable while r15 is in it, and a
// CPU halted there sees the prefetched word on the bus.
[[gnu::always_inline]] inline void latch_after_step(gba::GbaBus& bus) {
    const uint32_t now = g_cpu.R[15];
    bus.bios_readable = now <= 0x3FFFu;
    if (bus.io.halted && now <= 0x3FFFu) [[unlikely]]
        bus.bios_latch = bus.prefetch_word(now, (g_cpu.cpsr & ARM_CPSR_T) != 0);
}

// One interpreted instruction at r15; false when nothing ran because the
// yield check (or the missing bus) stopped it. A mod hook that handled the
// address counts as progress.
[[gnu::always_inline]] inline bool force_step_once() {
    gba::GbaBus* bus = active_bus();
    if (!bus) return false;
    const bool thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
    if (mod_hooks_enabled() && gba_mod_function_entry(g_cpu.R[15], thumb ? 1 : 0, &g_cpu))
        return true;
    if (rt_yield_check_due()) {
        g_runtime_force_interp_step_active = 1;
        const uint32_t yield = runtime_should_yield_slow() & 0xFFu;
        g_runtime_force_interp_step_active = 0;
        if (yield) return false;
    }
    // ARM code is fetched from word boundaries whatever bit 1 says (a Thumb
    // "bx pc" at a halfword address lands there).
    const uint32_t pc = g_cpu.R[15] & (thumb ? ~1u : ~3u);
    g_cpu.R[15] = pc;
    bus->bios_readable = pc <= 0x3FFFu;
    // The fingerprint switch sets an attention bit, which the yield check
    // has just found clear on its fast path.
    if (g_runtime_attention != 0 && g_runtime_insn_trace) {
        runtime_insn_fp();
        // A tool watching every instruction may stop the run before this one.
        if (runtime_unwinding()) return false;
    }
    // The interpreter steps on g_cpu in place; its register file keeps only
    // the implemented status bits.
    g_cpu.cpsr &= ARM_CPSR_KEPT;
    const Decoded& d = fetch_decode(*bus, pc, thumb);
    armv4t::StepStatus status;
    if (interpret_one(d, "finterp", &status) == StepEnd::Unrunnable) die_unrunnable(status, pc);
    latch_after_step(*bus);
    return true;
}

// Interpreted instructions for as long as none of force_step_once's checks
// can find anything: no mod hooks, nothing needing attention (a yield
// reason, the instruction fingerprints, unwinding), code outside the BIOS.
// The first instruction that may need a check is left to force_step_once.
// Each step leaves the BIOS-readable latch as r15 says, which outside the
// BIOS is what the next fetch needs.
[[gnu::always_inline]] inline void force_run_plain(gba::GbaBus& bus) {
    bus.bios_readable = g_cpu.R[15] <= 0x3FFFu;
    for (;;) {
        if (mod_hooks_enabled() || g_runtime_attention != 0) return;
        uint32_t pc = g_cpu.R[15];
        if (pc <= 0x3FFFu) return;
        // Only the implemented status bits are kept (see force_step_once).
        const uint32_t cpsr = g_cpu.cpsr & ARM_CPSR_KEPT;
        g_cpu.cpsr = cpsr;
        const bool thumb = (cpsr & ARM_CPSR_T) != 0;
        pc &= thumb ? ~1u : ~3u;
        g_cpu.R[15] = pc;
        const Decoded& d = fetch_decode(bus, pc, thumb);
        armv4t::StepStatus status;
        if (interpret_one(d, "finterp", &status) == StepEnd::Unrunnable) [[unlikely]]
            die_unrunnable(status, pc);
        latch_after_step(bus);
    }
}

}  // namespace
}  // namespace corvane

extern "C" {

void runtime_force_interp_step(void) { corvane::force_step_once(); }

void runtime_force_interp_run(void) {
    // As translated code does, run until a yield check stops the guest.
    // Unwinding sets an attention bit, so the plain run hands back to this
    // loop before the next instruction once it starts.
    while (corvane::force_step_once() && !corvane::runtime_unwinding()) {
        gba::GbaBus* bus = corvane::active_bus();
        if (!bus) return;
        corvane::force_run_plain(*bus);
        if (corvane::runtime_unwinding()) return;
    }
}

void runtime_unimplemented_op(const char* op, uint32_t pc) {
    // Translated code reports an undefined encoding here: the guest's, not a
    // gap of this program. It goes as in the interpreter: the exception, the
    // instruction's one cycle, and the host chain unwinds to the vector.
    if (op && std::strcmp(op, "undefined") == 0) {
        corvane::runtime_take_undefined_instruction(pc, (g_cpu.cpsr & ARM_CPSR_T) != 0);
        corvane::tick_as("gen", 1);
        corvane::runtime_request_unwind(g_cpu.R[15]);
        return;
    }
    std::fprintf(stderr,
                 "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch "
                 "miss — NOT self-healed). Add the lowering in src/emitter.\n",
                 op ? op : "(null)", pc);
    corvane::die_after_trace();
}

}  // extern "C"
