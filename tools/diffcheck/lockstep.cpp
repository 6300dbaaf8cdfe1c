#include "lockstep.h"

#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr_text.h"
#include "armv4t/interpreter/cpu_bridge.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bus.h"
#include "guest_run.h"
#include "test_runtime.h"

namespace corvane::diffcheck {

void RecordingBus::write8(uint32_t a, uint8_t v) {
    writes_.push_back({a, 1, v});
    backing_.write8(a, v);
}
void RecordingBus::write16(uint32_t a, uint16_t v) {
    writes_.push_back({a, 2, v});
    backing_.write16(a, v);
}
void RecordingBus::write32(uint32_t a, uint32_t v) {
    writes_.push_back({a, 4, v});
    backing_.write32(a, v);
}

uint32_t RecordingBus::access_cycles(uint32_t addr, uint8_t width, bool sequential) const {
    const gba::bus_detail::WaitRow& r = gba::bus_detail::kWait[(addr >> 24) & 0xF];
    if (width == 4) return sequential ? r.wide_s : r.wide_n;
    return sequential ? r.narrow_s : r.narrow_n;
}

namespace {

constexpr uint32_t kStackBytes = 256u << 20;

struct Region {
    uint32_t base;
    uint32_t size;
    const char* name;
};

constexpr Region kRamRegions[] = {
    {0x02000000, FlatBus::kEwramSize, "EWRAM"},     {0x03000000, FlatBus::kIwramSize, "IWRAM"},
    {0x04000000, FlatBus::kIoSize, "I/O"},          {0x05000000, FlatBus::kPaletteSize, "palette"},
    {0x06000000, FlatBus::kVramSize, "VRAM"},       {0x07000000, FlatBus::kOamSize, "OAM"},
};

armv4t::Instr decode_at(armv4t::Bus& bus, uint32_t pc, bool thumb) {
    return thumb ? armv4t::ThumbDecoder::decode(bus.read16(pc), pc) : armv4t::ArmDecoder::decode(bus.read32(pc), pc);
}

std::string describe_writes(const std::vector<Write>& w) {
    if (w.empty()) return "none";
    std::string out;
    char buf[64];
    for (const Write& x : w) {
        std::snprintf(buf, sizeof buf, "%s[0x%08X]%s=0x%0*X", out.empty() ? "" : ", ", x.address,
                      x.width == 1 ? "b" : x.width == 2 ? "h" : "w", x.width * 2, x.value);
        out += buf;
    }
    return out;
}

std::string dump_state(const char* who, const ArmCpuState& s) {
    std::string out = std::string("  ") + who + ":\n";
    char buf[160];
    for (int i = 0; i < 16; i += 4) {
        std::snprintf(buf, sizeof buf, "    r%-2d=0x%08X r%-2d=0x%08X r%-2d=0x%08X r%-2d=0x%08X\n", i, s.R[i], i + 1,
                      s.R[i + 1], i + 2, s.R[i + 2], i + 3, s.R[i + 3]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "    cpsr=0x%08X\n", s.cpsr);
    out += buf;
    return out;
}

class Checker final : public testrt::Observer {
public:
    Checker(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& bios, const LockstepOptions& o)
        : gen_bus_(gen_.bus()), ref_bus_(ref_.bus()), options_(o) {
        for (GuestMachine* m : {&gen_, &ref_}) {
            m->load_rom(rom);
            if (!bios.empty()) m->load_bios(bios);
            if (o.from_reset) {
                m->start_from_reset();
            } else {
                m->start_boot_skip();
            }
        }
    }

    bool before_instruction() override {
        if (done_) return true;
        if (started_ && !step_and_compare()) {
            done_ = true;
            return true;
        }
        started_ = true;
        // The translated side runs this instruction before the next call; the
        // interpreter's copy of memory does not change meanwhile, so the
        // record decoded here is the one step_and_compare executes.
        armv4t::CPUState& ref = ref_.cpu();
        next_pc_ = align_pc(ref);
        next_ins_ = decode_at(ref_bus_, next_pc_, ref.thumb);
        if (is_idle_loop(next_ins_, next_pc_, ref)) {
            finish(LockstepEnd::IdleLoop);
            return true;
        }
        if (result_.instructions >= options_.max_instructions) {
            finish(LockstepEnd::InstructionLimit);
            return true;
        }
        gen_bus_.writes().clear();
        testrt::trace_writes().clear();
        bridged_before_ = testrt::bridged_count();
        testrt::take_cycles();
        return false;
    }

    void fail(const char* message) override {
        if (done_) return;
        char buf[96];
        std::snprintf(buf, sizeof buf, " (after %" PRIu64 " instructions in agreement, r15=0x%08X)",
                      result_.instructions, g_cpu.R[15]);
        result_.end = LockstepEnd::Failure;
        result_.report = std::string("translated code cannot go on: ") + message + buf;
        result_.pc = g_cpu.R[15];
        done_ = true;
    }

    void run(const testrt::Tables& tables) {
        testrt::install(&gen_bus_, tables, this);
        store_interp_into_arm_cpu(gen_.cpu(), g_cpu);
        g_runtime_trace_enabled = 1;
        while (!done_) testrt::dispatch_at_pc();
        result_.coverage = testrt::coverage();
        g_runtime_trace_enabled = 0;
        testrt::install(nullptr, {}, nullptr);
        const Verdict v = ref_.verdict();
        result_.verdict_present = v.present;
        result_.verdict = v.value;
    }

    LockstepResult& result() { return result_; }

private:
    void finish(LockstepEnd end) {
        result_.end = end;
        result_.pc = g_cpu.R[15];
        done_ = true;
        // Writes never bypass the recorded bus, but a last whole-memory
        // comparison costs little and would show one that did.
        for (const Region& r : kRamRegions) {
            for (uint32_t off = 0; off < r.size; off += 4) {
                const uint32_t g = gen_.bus().read32(r.base + off);
                const uint32_t f = ref_.bus().read32(r.base + off);
                if (g != f) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf,
                                  "memory differs at the end of the run: %s word 0x%08X is 0x%08X translated, "
                                  "0x%08X interpreted",
                                  r.name, r.base + off, g, f);
                    result_.end = LockstepEnd::Difference;
                    result_.report = buf;
                    return;
                }
            }
        }
    }

    bool step_and_compare() {
        armv4t::CPUState& ref = ref_.cpu();
        const uint32_t pc = next_pc_;
        const armv4t::Instr& ins = next_ins_;
        ref_bus_.writes().clear();
        uint32_t ref_cycles = 0;
        const armv4t::StepStatus st = armv4t::Interpreter::step(ref, ref_bus_, ins, &ref_cycles);
        std::vector<std::string> diffs;
        // A software interrupt enters the vector on both sides; without a
        // translated BIOS the translated side stops there on its own.
        RunEnd end;
        if (step_ends_run(st, ins, pc, true, ref, end)) {
            diffs.push_back(std::string("the interpreter stopped here (") + armv4t::step_status_name(st) +
                            ") but the translated code went on");
        }
        ++result_.instructions;
        result_.cycles += ref_cycles;
        // An ARM instruction with condition NV has no yield check of its own,
        // so the translated side reaches its next check past it: step the
        // interpreter over it too and compare the two as one.
        for (int i = 0; i < 64 && !ref.thumb && (ref.r[15] & ~3u) != g_cpu.R[15]; ++i) {
            const uint32_t next = ref.r[15] & ~3u;
            const armv4t::Instr nv = decode_at(ref_bus_, next, false);
            if (nv.undefined || nv.cond != armv4t::Cond::Nv) break;
            ref.r[15] = next;
            uint32_t c = 0;
            armv4t::Interpreter::step(ref, ref_bus_, nv, &c);
            ref_cycles += c;
            ++result_.instructions;
            result_.cycles += c;
        }

        ArmCpuState want{};
        align_pc(ref);
        store_interp_into_arm_cpu(ref, want);
        const ArmCpuState& got = g_cpu;
        char buf[160];
        auto cmp = [&](const char* what, int index, uint32_t g, uint32_t w) {
            if (g == w) return;
            if (index >= 0) {
                std::snprintf(buf, sizeof buf, "  %s[%d]: translated 0x%08X, interpreter 0x%08X", what, index, g, w);
            } else {
                std::snprintf(buf, sizeof buf, "  %s: translated 0x%08X, interpreter 0x%08X", what, g, w);
            }
            diffs.push_back(buf);
        };
        static const char* const kRegNames[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                                  "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
        for (int i = 0; i < 16; ++i) cmp(kRegNames[i], -1, got.R[i], want.R[i]);
        cmp("cpsr", -1, got.cpsr, want.cpsr);
        for (int i = 0; i < 6; ++i) {
            cmp("banked_sp", i, got.banked_sp[i], want.banked_sp[i]);
            cmp("banked_lr", i, got.banked_lr[i], want.banked_lr[i]);
            cmp("spsr", i, got.spsr[i], want.spsr[i]);
        }
        for (int i = 0; i < 5; ++i) {
            cmp("usr_r8_r12", i, got.usr_r8_r12[i], want.usr_r8_r12[i]);
            cmp("fiq_r8_r12", i, got.fiq_r8_r12[i], want.fiq_r8_r12[i]);
        }
        const uint64_t gen_cycles = testrt::take_cycles();
        if (gen_cycles != ref_cycles) {
            std::snprintf(buf, sizeof buf, "  cycles: translated %" PRIu64 ", interpreter %u", gen_cycles, ref_cycles);
            diffs.push_back(buf);
        }
        if (gen_bus_.writes() != ref_bus_.writes()) {
            diffs.push_back("  writes: translated " + describe_writes(gen_bus_.writes()) + "; interpreter " +
                            describe_writes(ref_bus_.writes()));
        }
        // Translated stores announce themselves to the trace ring first (the
        // interpreter bridge does not, so bridged instructions are skipped).
        if (testrt::bridged_count() == bridged_before_) {
            std::vector<testrt::TraceWrite> expected;
            for (const Write& w : ref_bus_.writes()) expected.push_back({pc, w.address, w.value, w.width});
            if (testrt::trace_writes() != expected) {
                std::string got_text;
                for (const testrt::TraceWrite& t : testrt::trace_writes()) {
                    std::snprintf(buf, sizeof buf, "%s(pc 0x%08X, 0x%08X, 0x%X, %u)", got_text.empty() ? "" : ", ",
                                  t.pc, t.address, t.value, t.width);
                    got_text += buf;
                }
                diffs.push_back("  write trace events: " + (got_text.empty() ? std::string("none") : got_text) +
                                "; the stores were " + describe_writes(ref_bus_.writes()));
            }
        }
        if (diffs.empty()) return true;

        std::snprintf(buf, sizeof buf, "first difference at instruction #%" PRIu64 ", 0x%08X: ", result_.instructions,
                      pc);
        std::string report = buf + armv4t::format_ir(ins) + "\n";
        for (const std::string& d : diffs) report += d + "\n";
        report += dump_state("translated", got);
        report += dump_state("interpreter", want);
        result_.end = LockstepEnd::Difference;
        result_.report = report;
        result_.pc = pc;
        return false;
    }

    GuestMachine gen_;
    GuestMachine ref_;
    RecordingBus gen_bus_;
    RecordingBus ref_bus_;
    LockstepOptions options_;
    // The instruction the translated side is about to run, and its address.
    armv4t::Instr next_ins_{};
    uint32_t next_pc_ = 0;
    uint64_t bridged_before_ = 0;
    bool started_ = false;
    bool done_ = false;
    LockstepResult result_;
};

struct ThreadArgs {
    Checker* checker;
    testrt::Tables tables;
};

void* thread_main(void* p) {
    auto* a = static_cast<ThreadArgs*>(p);
    a->checker->run(a->tables);
    return nullptr;
}

}  // namespace

LockstepResult run_lockstep(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& bios,
                            const DispatchEntry* cart_table, uint32_t cart_len, const DispatchEntry* bios_table,
                            uint32_t bios_len, const LockstepOptions& options) {
    LockstepResult bad;
    if (options.from_reset && bios.empty()) {
        bad.report = "a run from the reset vector needs a BIOS image";
        return bad;
    }
    auto checker = std::make_unique<Checker>(rom, bios, options);
    ThreadArgs args{checker.get(), {cart_table, cart_len, bios_table, bios_len}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t th;
    const int rc = pthread_create(&th, &attr, thread_main, &args);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        bad.report = "cannot start the guest thread";
        return bad;
    }
    pthread_join(th, nullptr);
    return checker->result();
}

}  // namespace corvane::diffcheck
