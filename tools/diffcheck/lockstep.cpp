/*
 * Runs one guest program on translated code and on an interpreter at the same time and finds the
 * first instruction after which they disagree. A forked child loads the library twice, giving two
 * separate machines, and runs each on its own thread. Both threads call into a shared checker at
 * each instruction: the interpreted side publishes its state and waits, the translated side
 * compares, then releases it or ends the run. If the run ends without a difference, guest memory
 * is compared as well. The result returns to the parent through a pipe as text, and a child that
 * dies early is reported as a failure from its stderr.
 */
#include "lockstep.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "armv4t/decode.h"
#include "armv4t/instr_text.h"
#include "armv4t/interpreter/interpreter.h"
#include "lockstep_agent.h"

namespace corvane::diffcheck {

namespace {

// 256 << 20 is 268,435,456 bytes, given to each of the two guest threads in place of the default
// thread stack.
constexpr size_t kStackBytes = size_t(256) << 20;
// A side that does not reach the next instruction within this time has gone
// somewhere the other did not (it halted for good, or spins in a handler).
constexpr auto kSideTimeout = std::chrono::seconds(20);

// Covers base up to but not including base + size. The memory check walks it in words, so size has
// to be a multiple of 4.
struct Region {
    uint32_t base;
    uint32_t size;
    const char* name;
};

// The order matters for the report: the memory check stops at its first mismatch, so a differing
// EWRAM word hides one in VRAM.
constexpr Region kRamRegions[] = {
    {0x02000000, 0x40000, "EWRAM"}, {0x03000000, 0x8000, "IWRAM"},  {0x04000000, 0x400, "I/O"},
    {0x05000000, 0x400, "palette"}, {0x06000000, 0x18000, "VRAM"}, {0x07000000, 0x400, "OAM"},
};

// One copy of the runtime and machine with the translated code, loaded into
// a link namespace of its own.
struct Side {
    // The function pointers and dispatch tables below point into this library, so it has to stay
    // loaded for as long as they are used.
    void* handle = nullptr;
    // Taking the types from the agent's own declarations makes a changed signature show up as a
    // compile error at the calls here instead of a bad call at run time.
    decltype(&lsa_setup) setup = nullptr;
    decltype(&lsa_run) run = nullptr;
    decltype(&lsa_set_bios_hle) set_bios_hle = nullptr;
    decltype(&lsa_stop) stop = nullptr;
    decltype(&lsa_cpu) cpu = nullptr;
    decltype(&lsa_cycles) cycles = nullptr;
    decltype(&lsa_take_writes) take_writes = nullptr;
    decltype(&lsa_peek32) peek32 = nullptr;
    decltype(&lsa_peek_code) peek_code = nullptr;
    decltype(&lsa_coverage) coverage = nullptr;
    decltype(&lsa_bridged) bridged = nullptr;
    decltype(&lsa_take_trace_writes) take_trace_writes = nullptr;
    decltype(&lsa_take_irqs) take_irqs = nullptr;
    decltype(&lsa_irq_depth) irq_depth = nullptr;
    const DispatchEntry* cart = nullptr;
    uint32_t cart_len = 0;
    // Optional, unlike the cartridge table: null with length 0 when the library exports no length
    // for it.
    const DispatchEntry* bios = nullptr;
    uint32_t bios_len = 0;

    // F is deduced from the field being filled, so the cast follows the field's declared type.
    template <typename F>
    bool sym(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        return f != nullptr;
    }

    // A new namespace gives each load its own copy of the library's globals. With plain dlopen the
    // second load of the same path would return the first copy, and the two sides would share one
    // machine. RTLD_NOW makes unresolved functions fail here rather than in the middle of a run.
    // On false, error holds the reason.
    bool load(const std::string& path, std::string& error) {
        handle = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = std::string("cannot load the translated code: ") + dlerror();
            return false;
        }
        const bool ok = sym(setup, "lsa_setup") && sym(run, "lsa_run") &&
                        sym(set_bios_hle, "lsa_set_bios_hle") && sym(stop, "lsa_stop") &&
                        sym(cpu, "lsa_cpu") && sym(cycles, "lsa_cycles") &&
                        sym(take_writes, "lsa_take_writes") && sym(peek32, "lsa_peek32") &&
                        sym(peek_code, "lsa_peek_code") && sym(coverage, "lsa_coverage") &&
                        sym(bridged, "lsa_bridged") &&
                        sym(take_trace_writes, "lsa_take_trace_writes") &&
                        sym(take_irqs, "lsa_take_irqs") && sym(irq_depth, "lsa_irq_depth");
        if (!ok) {
            error = "the runtime library lacks the checker's entry points";
            return false;
        }
        cart = static_cast<const DispatchEntry*>(dlsym(handle, "kDispatchTable"));
        // dlsym gives the address of the length variable, not the length, hence the dereference
        // once it is known to be non-null.
        const auto* cl = static_cast<const uint32_t*>(dlsym(handle, "kDispatchTableLen"));
        bios = static_cast<const DispatchEntry*>(dlsym(handle, "kBiosDispatchTable"));
        const auto* bl = static_cast<const uint32_t*>(dlsym(handle, "kBiosDispatchTableLen"));
        if (!cart || !cl) {
            error = "the translated code lacks its dispatch tables";
            return false;
        }
        cart_len = *cl;
        bios_len = bl ? *bl : 0;
        // A table of unknown length cannot be walked, so it is treated as absent.
        if (!bl) bios = nullptr;
        return true;
    }
};

// Pads each value to its store width, two hex digits per byte: a halfword 0x1F at 0x02000000
// prints as [0x02000000]h=0x001F.
std::string describe_writes(const std::vector<LsaWrite>& w) {
    if (w.empty()) return "none";
    std::string out;
    char buf[64];
    for (const LsaWrite& x : w) {
        std::snprintf(buf, sizeof buf, "%s[0x%08X]%s=0x%0*X", out.empty() ? "" : ", ", x.address,
                      x.width == 1 ? "b" : x.width == 2 ? "h" : "w", int(x.width * 2), x.value);
        out += buf;
    }
    return out;
}

// Order and width count, not just the final memory contents: one word store does not equal two
// halfword stores that leave the same bytes.
bool same_writes(const std::vector<LsaWrite>& a, const std::vector<LsaWrite>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].address != b[i].address || a[i].width != b[i].width || a[i].value != b[i].value)
            return false;
    return true;
}

// Interrupts either side took between two instructions; a side rarely takes
// more than one there (a nested one entered before the handler's first
// instruction), so a few are kept and the rest only counted.
constexpr uint32_t kIrqsKept = 4;

// count may exceed kIrqsKept, so each loop over kept is bounded by both.
struct IrqsTaken {
    uint32_t count = 0;
    LsaIrq kept[kIrqsKept];

    void take(Side& side) { count = side.take_irqs(kept, kIrqsKept); }
    // With six interrupts on each side, the first four are compared field by field and the last
    // two through count alone.
    bool operator==(const IrqsTaken& o) const {
        if (count != o.count) return false;
        for (uint32_t i = 0; i < count && i < kIrqsKept; ++i)
            if (kept[i].vector != o.kept[i].vector || kept[i].ret != o.kept[i].ret ||
                kept[i].src != o.kept[i].src || kept[i].cpsr != o.kept[i].cpsr)
                return false;
        return true;
    }
    // For a count of 6 this lists four entries and then adds " and 2 more".
    std::string describe() const {
        if (count == 0) return "none";
        std::string out;
        char buf[120];
        for (uint32_t i = 0; i < count && i < kIrqsKept; ++i) {
            std::snprintf(buf, sizeof buf, "%svector 0x%02X returning to 0x%08X (IE&IF 0x%04X, cpsr 0x%08X)",
                          out.empty() ? "" : ", ", kept[i].vector, kept[i].ret, kept[i].src, kept[i].cpsr);
            out += buf;
        }
        if (count > kIrqsKept) out += " and " + std::to_string(count - kIrqsKept) + " more";
        return out;
    }
};

std::string dump_state(const char* who, const ArmCpuState& s, uint32_t open_handlers) {
    std::string out = std::string("  ") + who + ":\n";
    char buf[160];
    for (int i = 0; i < 16; i += 4) {
        std::snprintf(buf, sizeof buf, "    r%-2d=0x%08X r%-2d=0x%08X r%-2d=0x%08X r%-2d=0x%08X\n", i,
                      s.R[i], i + 1, s.R[i + 1], i + 2, s.R[i + 2], i + 3, s.R[i + 3]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "    cpsr=0x%08X, interrupt handlers open: %u\n", s.cpsr, open_handlers);
    out += buf;
    return out;
}

// pc must already be aligned for the instruction set in use; on_gen masks it before calling.
armv4t::Instr decode(Side& side, uint32_t pc, bool thumb) {
    const uint32_t raw = side.peek_code(pc, thumb ? 1 : 0);
    return armv4t::decode_word(raw, pc, thumb);
}

// The two sides meet at the start of every instruction. The interpreted
// side publishes its state there and waits; the translated side compares,
// then lets both go on.
class Checker {
  public:
    // Keeps references to the sides but a copy of the options, so both sides must outlive the
    // checker.
    Checker(Side& gen, Side& ref, const LockstepOptions& o) : gen_(gen), ref_(ref), options_(o) {}

    // The agent takes a plain function pointer and a context pointer, so these static functions
    // turn the context back into the checker.
    static void gen_observer(void* self) { static_cast<Checker*>(self)->on_gen(); }
    static void ref_observer(void* self) { static_cast<Checker*>(self)->on_ref(); }

    // Only the translated side's thread writes the result during the run, so it may be read
    // without a lock once that thread is joined.
    LockstepResult& result() { return result_; }
    bool done() const { return done_.load(); }
    // The interpreted side never reached the instruction the other waited at.
    bool ref_stuck() const { return ref_stuck_; }

    // Call this after both threads are joined. It applies only to the two ends at which both sides
    // have carried out the same instructions. After a difference or failure they may have stopped
    // at different points, and the report already written would be lost. One differing word turns
    // a good end into a Difference.
    void finish_memory_check() {
        if (result_.end != LockstepEnd::IdleLoop && result_.end != LockstepEnd::InstructionLimit) return;
        for (const Region& r : kRamRegions) {
            for (uint32_t off = 0; off < r.size; off += 4) {
                const uint32_t g = gen_.peek32(r.base + off);
                const uint32_t f = ref_.peek32(r.base + off);
                if (g == f) continue;
                char buf[200];
                std::snprintf(buf, sizeof buf,
                              "memory differs at the end of the run: %s word 0x%08X is 0x%08X "
                              "translated, 0x%08X interpreted",
                              r.name, r.base + off, g, f);
                result_.end = LockstepEnd::Difference;
                result_.report = buf;
                return;
            }
        }
    }

    // The guest announces its verdict by storing this marker word. With idle_needs_verdict set, a
    // branch to itself before that is run as an ordinary instruction, so a main loop can spin
    // while interrupt handlers still do the work.
    bool verdict_written() const { return gen_.peek32(0x03007E04) == 0x54445256u; }

    // The verdict word is read even when the marker is missing, so verdict_present must be
    // consulted before verdict.
    void read_verdict() {
        result_.verdict_present = verdict_written();
        result_.verdict = gen_.peek32(0x03007E00);
    }

  private:
    // One instruction both sides ran alike, or an interrupt both took there.
    struct Step {
        // Counts from 1. It is the number of the meeting held just before this instruction runs.
        uint64_t n;
        uint32_t pc;
        armv4t::Instr ins;
        IrqsTaken irqs;  // taken before this instruction
    };
    // Size of a ring indexed by n % 12: step 13 overwrites step 1.
    static constexpr uint32_t kHistory = 12;

    // Runs on the interpreted side's thread. The plain ref_ fields need no lock: they are filled
    // before ref_at_ is stored, read by the other thread after it sees ref_at_ reach n, and left
    // alone until release_ reaches n.
    void on_ref() {
        const uint64_t n = ++ref_seen_;
        ref_.cpu(&ref_cpu_);
        ref_cycles_ = ref_.cycles();
        uint32_t count = 0;
        const LsaWrite* w = ref_.take_writes(&count);
        ref_writes_.assign(w, w + count);
        ref_irqs_.take(ref_);
        ref_depth_ = ref_.irq_depth();
        ref_at_.store(n, std::memory_order_release);
        uint32_t waited = 0;
        while (release_.load(std::memory_order_acquire) < n && !done_.load()) spin(waited);
        // release_ is read again because the loop may have left on done_ after an older read of
        // release_. If the run ended at #10, release_ is 10: this side carries out instruction 10,
        // arrives at 11, finds done_ set and stops there. After a failure nothing was released, so
        // it stops at once.
        if (done_.load() && release_.load(std::memory_order_acquire) < n) ref_.stop();
    }

    void on_gen() {
        // Both sides count their own arrivals, and equal numbers are what pairs one state with the
        // other.
        const uint64_t n = ++gen_seen_;
        ArmCpuState cpu;
        gen_.cpu(&cpu);
        const uint64_t cycles = gen_.cycles();
        uint32_t count = 0;
        const LsaWrite* w = gen_.take_writes(&count);
        gen_writes_.assign(w, w + count);
        IrqsTaken irqs;
        irqs.take(gen_);
        const uint32_t depth = gen_.irq_depth();
        LsaWrite traced[64];
        uint32_t traced_pcs[64];
        const uint32_t n_traced = gen_.take_trace_writes(traced, traced_pcs, 64);
        const uint64_t bridged = gen_.bridged();
        // Translated stores announce themselves to the trace first (the
        // interpreter bridge does not): each announcement must name this
        // instruction and a write it really made, in order.
        const bool translated = bridged == bridged_before_;
        bridged_before_ = bridged;

        const auto deadline = std::chrono::steady_clock::now() + kSideTimeout;
        uint32_t spins = 0;
        while (ref_at_.load(std::memory_order_acquire) < n) {
            spin(spins);
            // Reading the clock on each turn would be costly, so the deadline is checked once
            // every 65,536 spins. The limit is therefore a lower bound on the wait.
            if ((spins & 0xFFFFu) == 0 && std::chrono::steady_clock::now() > deadline) {
                char buf[200];
                std::snprintf(buf, sizeof buf,
                              "the interpreter side did not reach instruction #%" PRIu64
                              " (translated side at 0x%08X)\n",
                              n, cpu.R[15]);
                // Tells run_here not to join the other thread. The history is printed unmarked, as
                // no instruction has been shown to differ.
                ref_stuck_ = true;
                fail(LockstepEnd::Difference, buf + history(false) + dump_state("translated", cpu, depth), cpu.R[15]);
                return;
            }
        }
        // At the first meeting no instruction has run yet, so there is no step to blame for a
        // difference. Comparison starts at the second.
        if (n > 1 && !compare(cpu, cycles, irqs, depth)) return;
        if (n > 1 && translated && !trace_matches(traced, traced_pcs, n_traced)) return;
        // Updated after the comparison, which still needs the totals of the previous meeting to
        // work out the cost of one instruction.
        prev_cycles_gen_ = cycles;
        prev_cycles_ref_ = ref_cycles_;
        // Meeting n comes before instruction n, so n - 1 instructions are complete.
        result_.instructions = n - 1;
        result_.cycles = cycles;

        const bool thumb = (cpu.cpsr & ARM_CPSR_T) != 0;
        // Clears the bits that are not part of an instruction address: bit 0 in Thumb state, bits
        // 0 and 1 in ARM state. A Thumb value of 0x08000103 becomes 0x08000102.
        const uint32_t pc = cpu.R[15] & (thumb ? ~1u : ~3u);
        const armv4t::Instr ins = decode(gen_, pc, thumb);
        // A conditional branch to itself whose condition fails falls through, so it is no idle
        // loop. Likewise an undefined instruction whose condition fails does not stop the run.
        const bool passes = arm_rule_cond_passes(uint32_t(ins.cond), cpu.cpsr) != 0;
        if (ins.op == armv4t::IrOp::B && ins.target == pc && passes &&
            (!options_.idle_needs_verdict || verdict_written())) {
            end(LockstepEnd::IdleLoop, pc);
            return;
        }
        // Both sides would take the undefined-instruction exception here,
        // but a run that has gone astray like this compares nothing more.
        if (ins.undefined && passes) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "translated code cannot go on: the guest runs into an instruction the "
                          "processor does not know (Undefined at pc=0x%08X)",
                          pc);
            fail(LockstepEnd::Failure, buf, pc);
            return;
        }
        // With a limit of 100 this ends at meeting 101. The result says 100 instructions, although
        // end() lets both sides carry out the one at pc too.
        if (result_.instructions >= options_.max_instructions) {
            end(LockstepEnd::InstructionLimit, pc);
            return;
        }
        // Recorded before the instruction runs, so that at the next meeting it is the step last()
        // returns.
        history_[n % kHistory] = Step{n, pc, ins, irqs};
        release_.store(n, std::memory_order_release);
    }

    // The instruction the sides just ran: the newest step of the history.
    const Step& last() const { return history_[gen_seen_ > 0 ? (gen_seen_ - 1) % kHistory : 0]; }

    // A difference seen at meeting 8 is blamed on instruction #7, the one that ran between the two
    // meetings.
    std::string headline() const {
        char buf[96];
        std::snprintf(buf, sizeof buf, "first difference at instruction #%" PRIu64 ", 0x%08X: ", last().n,
                      last().pc);
        return buf + armv4t::format_ir(last().ins) + "\n";
    }

    // The latest instructions, oldest first, with the interrupts both sides
    // took among them; `marked`: the newest is the one that differs.
    std::string history(bool marked) const {
        std::string out = "  the latest instructions:\n";
        char buf[96];
        const uint64_t have = gen_seen_ > 1 ? gen_seen_ - 1 : 0;
        // With 20 steps recorded, from is 20 - 12 + 1 = 9 and steps 9 to 20 are printed; older
        // ones have been overwritten.
        const uint64_t from = have > kHistory ? have - kHistory + 1 : 1;
        for (uint64_t k = from; k <= have; ++k) {
            const Step& s = history_[k % kHistory];
            if (s.irqs.count != 0) out += "    (interrupt taken: " + s.irqs.describe() + ")\n";
            std::snprintf(buf, sizeof buf, "    #%" PRIu64 " 0x%08X: ", s.n, s.pc);
            out += buf + armv4t::format_ir(s.ins) + (marked && k == have ? "   <- differs after it\n" : "\n");
        }
        return out;
    }

    // Gathers all differences before failing, since one wrong instruction often shows in several
    // places. The ref_ fields hold still meanwhile because the interpreted side is waiting in
    // on_ref.
    bool compare(const ArmCpuState& got, uint64_t cycles, const IrqsTaken& irqs, uint32_t depth) {
        std::vector<std::string> diffs;
        char buf[200];
        const ArmCpuState& want = ref_cpu_;
        // A negative index means a single register, printed without brackets.
        auto cmp = [&](const char* what, int index, uint32_t g, uint32_t w) {
            if (g == w) return;
            if (index >= 0)
                std::snprintf(buf, sizeof buf, "  %s[%d]: translated 0x%08X, interpreter 0x%08X", what,
                              index, g, w);
            else
                std::snprintf(buf, sizeof buf, "  %s: translated 0x%08X, interpreter 0x%08X", what, g, w);
            diffs.push_back(buf);
        };
        // What happened between the two instructions comes first: a store
        // or an interrupt entry that differs explains the registers after it.
        if (!same_writes(gen_writes_, ref_writes_))
            diffs.push_back("  stores: translated " + describe_writes(gen_writes_) + "; interpreter " +
                            describe_writes(ref_writes_));
        if (!(irqs == ref_irqs_))
            diffs.push_back("  interrupts taken: translated " + irqs.describe() + "; interpreter " +
                            ref_irqs_.describe());
        // A handler the runtime still holds open on one side only: its
        // return was not seen there, and the side will resume the
        // interrupted code a second time when the handler's call unwinds.
        if (depth != ref_depth_) {
            std::snprintf(buf, sizeof buf, "  interrupt handlers open: translated %u, interpreter %u", depth,
                          ref_depth_);
            diffs.push_back(buf);
        }
        static const char* const kRegNames[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                                  "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
        for (int i = 0; i < 16; ++i) cmp(kRegNames[i], -1, got.R[i], want.R[i]);
        cmp("cpsr", -1, got.cpsr, want.cpsr);
        // Banked registers are compared even when their mode is not active; otherwise a wrong
        // value would surface only at a later mode switch, far from the instruction that caused
        // it.
        for (int i = 0; i < 6; ++i) {
            cmp("banked_sp", i, got.banked_sp[i], want.banked_sp[i]);
            cmp("banked_lr", i, got.banked_lr[i], want.banked_lr[i]);
            cmp("spsr", i, got.spsr[i], want.spsr[i]);
        }
        for (int i = 0; i < 5; ++i) {
            cmp("usr_r8_r12", i, got.usr_r8_r12[i], want.usr_r8_r12[i]);
            cmp("fiq_r8_r12", i, got.fiq_r8_r12[i], want.fiq_r8_r12[i]);
        }
        // The totals are compared, but the report shows the cost of the last instruction: with
        // 1000 before it and totals of 1005 and 1004 now, it prints 5 and 4.
        if (cycles != ref_cycles_) {
            std::snprintf(buf, sizeof buf, "  cycles: translated %" PRIu64 ", interpreter %" PRIu64,
                          cycles - prev_cycles_gen_, ref_cycles_ - prev_cycles_ref_);
            diffs.push_back(buf);
        }
        if (diffs.empty()) return true;
        std::string report = headline();
        for (const std::string& d : diffs) report += d + "\n";
        report += history(true);
        report += dump_state("translated", got, depth);
        report += dump_state("interpreter", want, ref_depth_);
        fail(LockstepEnd::Difference, report, last().pc);
        return false;
    }

    // The events must form a subsequence of the stores. With stores A, B, C the events A, C pass,
    // as a store without an event is allowed, while C, A fails.
    bool trace_matches(const LsaWrite* traced, const uint32_t* pcs, uint32_t n) {
        const std::vector<LsaWrite>& writes = gen_writes_;
        size_t next = 0;
        bool ok = true;
        for (uint32_t i = 0; i < n && ok; ++i) {
            if (pcs[i] != last().pc) {
                ok = false;
                break;
            }
            // next never moves back, which enforces the order and keeps one store from answering
            // for two identical events.
            while (next < writes.size() &&
                   !(writes[next].address == traced[i].address && writes[next].width == traced[i].width &&
                     writes[next].value == traced[i].value))
                ++next;
            if (next == writes.size()) ok = false;
            ++next;
        }
        if (ok) return true;
        std::string got;
        char buf[96];
        for (uint32_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%s(pc 0x%08X, 0x%08X, 0x%X, %u)", got.empty() ? "" : ", ",
                          pcs[i], traced[i].address, traced[i].value, traced[i].width);
            got += buf;
        }
        fail(LockstepEnd::Difference,
             headline() + "  write trace events: " + got + "; the stores were " + describe_writes(writes) +
                 "\n" + history(true),
             last().pc);
        return false;
    }

    // Ends a run in which no difference was found so far; the report stays empty unless the memory
    // check fills it.
    void end(LockstepEnd how, uint32_t pc) {
        result_.end = how;
        result_.pc = pc;
        // The translated side stops at its next yield check, after it has
        // carried out the instruction it is at; the interpreted side carries
        // it out too, so that the memories compared at the end hold the
        // effects of the same instructions.
        release_.store(gen_seen_, std::memory_order_release);
        // Must follow the release: were done_ set first, the interpreted side could stop one
        // instruction short of the translated one.
        stop_both();
    }

    // Unlike end(), this releases nothing, so the interpreted side does not run past the point of
    // failure.
    void fail(LockstepEnd how, const std::string& report, uint32_t pc) {
        result_.end = how;
        result_.report = report;
        result_.pc = pc;
        stop_both();
    }

    // Stops just the translated side directly. The interpreted side sees done_ in on_ref and stops
    // itself on its own thread.
    void stop_both() {
        done_.store(true);
        gen_.stop();
    }

    // The two sides hand over at every instruction: a short busy wait keeps
    // that cheap on an idle machine, and giving the core away after it keeps
    // a loaded machine (a parallel test run) from starving the other side.
    static void spin(uint32_t& waited) {
        // The first 255 calls of a wait pause briefly; from the 256th on, each call yields the
        // core.
        if (++waited < 256) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            return;
        }
        sched_yield();
    }

    Side& gen_;
    Side& ref_;
    LockstepOptions options_;
    LockstepResult result_;
    // The latest instruction number the interpreted side has published its state for.
    std::atomic<uint64_t> ref_at_{0};
    // The highest instruction number the interpreted side may carry out; 0 lets none run.
    std::atomic<uint64_t> release_{0};
    std::atomic<bool> done_{false};
    // A plain bool is enough: it is written on the translated side's thread and read after that
    // thread is joined.
    bool ref_stuck_ = false;
    uint64_t ref_seen_ = 0;
    uint64_t gen_seen_ = 0;
    ArmCpuState ref_cpu_{};
    uint64_t ref_cycles_ = 0;
    std::vector<LsaWrite> ref_writes_;
    IrqsTaken ref_irqs_;
    uint32_t ref_depth_ = 0;
    std::vector<LsaWrite> gen_writes_;
    uint64_t prev_cycles_gen_ = 0;
    uint64_t prev_cycles_ref_ = 0;
    Step history_[kHistory]{};
    uint64_t bridged_before_ = 0;
};

// The new thread reads this through a pointer, so it has to live at least as long as the thread
// uses it.
struct RunArgs {
    Side* side;
    void (*observer)(void*);
    Checker* checker;
};

void* run_side(void* p) {
    auto* a = static_cast<RunArgs*>(p);
    a->side->run(a->observer, a->checker);
    return nullptr;
}

bool start_thread(pthread_t& th, RunArgs& args) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    const int rc = pthread_create(&th, &attr, run_side, &args);
    pthread_attr_destroy(&attr);
    return rc == 0;
}

// Runs inside the child process. Both machines are set up from the same inputs before either
// thread starts.
LockstepResult run_here(const std::string& library, const std::vector<uint8_t>& rom,
                        const std::vector<uint8_t>& bios, const LockstepOptions& options) {
    LockstepResult bad;
    Side gen, ref;
    std::string error;
    if (!gen.load(library, error) || !ref.load(library, error)) {
        bad.report = error;
        return bad;
    }
    std::vector<DispatchEntry> table(gen.cart, gen.cart + gen.cart_len);
    // Zero means nothing is dropped. Otherwise plain entries for that address are left out, so
    // looking it up in the table fails; entries with the resume flag stay.
    if (options.drop_function_pc) {
        std::vector<DispatchEntry> kept;
        for (const DispatchEntry& e : table)
            if (e.pc != options.drop_function_pc || e.resume) kept.push_back(e);
        table.swap(kept);
    }
    char msg[256] = "";
    const int from_reset = options.from_reset ? 1 : 0;
    // The two calls differ in the flag before the tables, 0 here and 1 for the interpreted side,
    // and in the tables, which the interpreted side does not get.
    if (!gen.setup(rom.data(), rom.size(), bios.data(), bios.size(), options.save_size, from_reset, 0,
                   table.data(),
                   uint32_t(table.size()), gen.bios, gen.bios_len, msg, sizeof msg) ||
        !ref.setup(rom.data(), rom.size(), bios.data(), bios.size(), options.save_size, from_reset, 1,
                   nullptr, 0,
                   nullptr, 0, msg, sizeof msg)) {
        bad.report = msg;
        return bad;
    }
    gen.set_bios_hle(options.bios_hle ? 1 : 0);
    ref.set_bios_hle(options.bios_hle ? 1 : 0);
    Checker checker(gen, ref, options);
    RunArgs gen_args{&gen, &Checker::gen_observer, &checker};
    RunArgs ref_args{&ref, &Checker::ref_observer, &checker};
    pthread_t gen_thread, ref_thread;
    if (!start_thread(ref_thread, ref_args)) {
        bad.report = "cannot start the guest thread";
        return bad;
    }
    if (!start_thread(gen_thread, gen_args)) {
        bad.report = "cannot start the guest thread";
        return bad;
    }
    // Joined first because this thread decides how the run ends and sets ref_stuck_, which is read
    // next.
    pthread_join(gen_thread, nullptr);
    // A side that never came back cannot be joined; the process ends anyway.
    if (!checker.ref_stuck()) pthread_join(ref_thread, nullptr);
    // Skipped when the interpreted side is stuck, since its thread may still be changing the
    // memory.
    if (!checker.ref_stuck()) checker.finish_memory_check();
    checker.read_verdict();
    LockstepResult r = checker.result();
    LsaCoverage cov;
    // Coverage describes the translated code, so it is taken from that side alone.
    gen.coverage(&cov);
    r.coverage.misses = cov.dispatch_misses;
    r.coverage.distinct_misses = cov.distinct_misses;
    r.coverage.bridged_instructions = cov.interpreted;
    r.coverage.first_misses.assign(cov.first_misses, cov.first_misses + cov.first_miss_count);
    r.coverage.symbols = cov.symbols;
    return r;
}

// The result crosses from the child process as lines of text.
std::string serialize(const LockstepResult& r) {
    std::ostringstream o;
    // deserialize reads the fields in this same order. The number of misses comes before the list
    // so the reader knows how many follow.
    o << int(r.end) << ' ' << r.instructions << ' ' << r.cycles << ' ' << r.pc << ' '
      << int(r.verdict_present) << ' ' << r.verdict << ' ' << r.coverage.misses << ' '
      << r.coverage.distinct_misses << ' ' << r.coverage.bridged_instructions << ' '
      << r.coverage.symbols << ' ' << r.coverage.first_misses.size();
    for (uint32_t m : r.coverage.first_misses) o << ' ' << m;
    // The report goes last because it may contain spaces and line breaks that would upset the
    // numbers.
    o << '\n' << r.report;
    return o.str();
}

// Returns false for empty or cut-off numbers, which is what the parent sees when the child ended
// before writing its result.
bool deserialize(const std::string& text, LockstepResult& r) {
    std::istringstream in(text);
    int end = 0, verdict_present = 0;
    size_t n = 0;
    if (!(in >> end >> r.instructions >> r.cycles >> r.pc >> verdict_present >> r.verdict >>
          r.coverage.misses >> r.coverage.distinct_misses >> r.coverage.bridged_instructions >>
          r.coverage.symbols >> n))
        return false;
    r.end = LockstepEnd(end);
    r.verdict_present = verdict_present != 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t m = 0;
        in >> m;
        r.coverage.first_misses.push_back(m);
    }
    // Consumes the line break after the numbers, which would otherwise become the first character
    // of the report.
    in.get();
    // With a NUL as delimiter, getline takes the whole rest of the text, line breaks included.
    std::getline(in, r.report, '\0');
    return true;
}

// The first line the runtime printed before it ended the process.
std::string fatal_line(const std::string& err) {
    std::istringstream in(err);
    std::string line;
    // rfind with position 0 tests for a prefix without searching the rest of the line.
    while (std::getline(in, line))
        if (line.rfind("runtime_arm:", 0) == 0 || line.rfind("runtime_irq:", 0) == 0 ||
            line.rfind("runtime_trace:", 0) == 0)
            return line;
    // With no known prefix found, the first line of whatever was printed serves instead, and a
    // fixed text if that is empty.
    std::istringstream again(err);
    std::getline(again, line);
    return line.empty() ? "the check ended without a result" : line;
}

}  // namespace

LockstepResult run_lockstep(const std::string& library, const std::vector<uint8_t>& rom,
                            const std::vector<uint8_t>& bios, const LockstepOptions& options) {
    LockstepResult bad;
    if (options.from_reset && bios.empty()) {
        bad.report = "a run from the reset vector needs a BIOS image";
        return bad;
    }
    // The runtime ends the process where guest execution cannot go on (a
    // strict-static miss, an operation without semantics); the check runs in a
    // child so that it can report that as a failure with the runtime's words.
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        bad.report = "cannot create pipes";
        return bad;
    }
    // Text still in the stdio buffers would be copied into the child by fork and could be printed
    // twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        bad.report = "cannot fork";
        return bad;
    }
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        // Sends what the runtime prints before it ends the process to the parent, where fatal_line
        // looks for it.
        dup2(err_pipe[1], 2);
        const std::string text = serialize(run_here(library, rom, bios, options));
        size_t off = 0;
        // write may accept only part of the text, so the loop continues from where it stopped.
        while (off < text.size()) {
            const ssize_t w = write(out_pipe[1], text.data() + off, text.size() - off);
            if (w <= 0) break;
            off += size_t(w);
        }
        // Skips exit handlers and static destructors, and ends the process even if a stuck guest
        // thread is still running.
        _exit(0);
    }
    // As long as the parent held these write ends open, its reads would never see end of file and
    // the loop below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    std::string out, err;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    // Both pipes are drained together: if one were read to its end first, the child could block on
    // the other once it was full, and neither process would move.
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, and it still has to be read to
            // reach end of file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the array can keep its two slots after one
                // pipe has closed.
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            (i == 0 ? out : err).append(buf, size_t(n));
        }
    }
    int status = 0;
    // Comes after the draining, since waiting for a child that is blocked on a full pipe would
    // never return.
    waitpid(pid, &status, 0);
    if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
    LockstepResult r;
    // A difference found by the checker also arrives this way, with exit status 0. What falls
    // through is a child that was killed, exited with an error or left no readable result.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && deserialize(out, r)) return r;
    bad.end = LockstepEnd::Failure;
    bad.report = "translated code cannot go on: " + fatal_line(err);
    return bad;
}

}  // namespace corvane::diffcheck
