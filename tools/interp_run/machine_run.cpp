/*
 * Runs a cartridge on the full machine bus through the shared runtime, with the interpreter
 * forced. MachineRun owns the bus, PPU and BIOS objects, but the CPU and cycle counter are runtime
 * globals, so it connects itself to them on construction and lets go on destruction. During run,
 * the runtime calls watch_instruction ahead of each instruction, and that observer counts, decides
 * when to stop and asks the runtime to unwind. machine_main ties it together: load the cartridge,
 * load the BIOS and start, run, then print the result.
 */
#include "machine_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "armv4t/decode.h"
#include "armv4t/interpreter/interpreter.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "gba/rom_header.h"
#include "guest_image.h"
#include "heal/self_heal.h"
#include "runtime/bios_hle.h"
#include "runtime/cpu_bridge.h"
#include "runtime/diag_logs.h"

namespace corvane {

// The runtime receives raw pointers to objects this class owns, so they are created first.
// start_from_reset comes last because it writes the global CPU state that the runtime calls before
// it set up.
MachineRun::MachineRun()
    : bus_(std::make_unique<gba::GbaBus>()),
      ppu_(std::make_unique<gba::GbaPpu>()),
      bios_(std::make_unique<gba::GbaBios>()) {
    bus_->io.ppu = ppu_.get();
    bus_->io.dma_bus = bus_.get();
    runtime_init(bus_.get());
    runtime_reset_state();
    set_active_bus(bus_.get());
    set_active_ppu(ppu_.get());
    runtime_set_dispatch_tables(nullptr, 0, nullptr, 0);
    self_heal_reset();
    g_force_interp = 1;
    start_from_reset();
}

// Members are destroyed after this body, so the runtime drops its pointers to the bus and PPU
// while both still exist.
MachineRun::~MachineRun() {
    g_force_interp = 0;
    set_active_bus(nullptr);
    set_active_ppu(nullptr);
    runtime_shutdown();
}

// Returns a converted copy of the global CPU; changing the copy does not affect the running
// machine.
armv4t::CPUState MachineRun::cpu() const {
    armv4t::CPUState s{};
    load_arm_cpu_into_interp(g_cpu, s);
    return s;
}

uint64_t MachineRun::cycles() const { return g_runtime_cycles; }

bool MachineRun::load_cart(std::vector<uint8_t> rom, uint64_t save_size, std::string& error) {
    const gba::RomHeader header = gba::parse_rom(rom.data(), rom.size());
    if (!header.valid) {
        error = "cartridge header: " + header.error;
        return false;
    }
    const gba::SaveType type = header.save_type;
    // A save_size of 0 selects the default for the type found in the header; any other size must
    // be valid for that type.
    const uint64_t size = save_size != 0 ? save_size : gba::default_save_size(type);
    if (!gba::valid_save_size(type, size)) {
        error = "save size " + std::to_string(size) + " is incompatible with " +
                gba::save_type_name(type) + " (expected " + gba::valid_save_sizes_text(type) + ")";
        return false;
    }
    // Both checks are done by now, so a refused cartridge leaves the previous one in place. The
    // bus keeps raw pointers into rom_, so the move has to come before data() is taken, and rom_
    // must not be resized afterwards.
    rom_ = std::move(rom);
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    bus_->matrix.configure(rom_.data(), rom_.size());
    switch (type) {
        case gba::SaveType::Sram:
            bus_->save.configure_sram(size);
            break;
        case gba::SaveType::Flash64K:
        case gba::SaveType::Flash128K:
            bus_->save.configure_flash(size);
            break;
        case gba::SaveType::Eeprom:
            bus_->save.configure_eeprom(size);
            break;
        default:
            break;
    }
    save_type_ = type;
    save_size_ = size;
    return true;
}

void MachineRun::load_bios(const std::vector<uint8_t>& bios) {
    bios_->image.fill(0);
    std::memcpy(bios_->image.data(), bios.data(), std::min<size_t>(bios.size(), bios_->kSize));
    bios_->loaded = true;
    // Attaching the image to the bus is also what makes has_bios true.
    bus_->bios = bios_.get();
}

bool MachineRun::has_bios() const {
    return bus_->bios != nullptr;
}

void MachineRun::start_from_reset() {
    store_interp_into_arm_cpu(reset_cpu_state(), g_cpu);
    runtime_refresh_fast_paths();
}

void MachineRun::start_boot_skip(uint32_t entry) {
    gba::bios_hle_boot_skip(entry);
    runtime_refresh_fast_paths();
}

namespace {

// Watches every instruction the interpreter back end is about to run: counts
// them, and stops the run where a finished cartridge parks, at the limit, or
// before what the runtime would end the process for.
struct RunWatch {
    MachineRun* machine = nullptr;
    uint64_t limit = 0;
    uint64_t instructions = 0;
    bool stopped = false;
    RunEnd end = RunEnd::InstructionLimit;
    uint32_t pc = 0;
};

// The observer takes no arguments, so this is how it reaches the state of the current run. It
// points at a local variable of MachineRun::run and is null outside it.
RunWatch* s_watch = nullptr;

void watch_instruction() {
    RunWatch& w = *s_watch;
    // Once a stop is recorded, later calls must not change its reason, address or count.
    if (w.stopped) return;
    armv4t::CPUState cpu = w.machine->cpu();
    // Aligns the local copy only; the runtime's own pc is untouched.
    const uint32_t pc = align_pc(cpu);
    gba::GbaBus& bus = w.machine->bus();
    const armv4t::Instr ins = armv4t::decode_at(bus, pc, cpu.thumb);
    // An undefined instruction or SWI whose condition fails would have no effect, so it must not
    // end the run.
    const bool passes = armv4t::Interpreter::cond_passes(ins.cond, cpu.cpsr);
    RunEnd end = RunEnd::InstructionLimit;
    bool stop = false;
    // Tested ahead of the limit, so a cartridge that parks just as its limit is used up still
    // reports an idle loop and can give a verdict.
    if (is_idle_loop(ins, pc, cpu)) {
        end = RunEnd::IdleLoop;
        stop = true;
    } else if (ins.undefined && passes) {
        end = RunEnd::Undefined;
        stop = true;
    } else if (ins.op == armv4t::IrOp::Swi && passes && !w.machine->has_bios() && !g_bios_hle_hook) {
        end = RunEnd::SwiWithoutBios;
        stop = true;
    } else if (w.instructions >= w.limit) {
        stop = true;
    }
    if (stop) {
        w.stopped = true;
        w.end = end;
        w.pc = pc;
        // Recording the stop does not halt anything by itself; this asks the runtime to leave the
        // slice so that the loop in run sees `stopped`.
        runtime_request_unwind(pc);
        return;
    }
    // Counted before it executes: with a limit of 1000, the call for instruction 1001 stops the
    // run and the count stays at 1000.
    ++w.instructions;
}

}  // namespace

RunResult MachineRun::run(uint64_t max_instructions) {
    // The cycle counter is not reset here, so the run's own cycles are the difference from this
    // starting value.
    const uint64_t start_cycles = g_runtime_cycles;
    RunWatch watch;
    watch.machine = this;
    watch.limit = max_instructions;
    s_watch = &watch;
    g_runtime_insn_observer = watch_instruction;
    runtime_set_insn_trace(true);
    runtime_refresh_fast_paths();
    SliceCounters counters;
    // A halted stretch counts as one step per slice, so that a cartridge
    // that sleeps for ever still reaches the limit.
    while (!watch.stopped) {
        const uint64_t halted_before = counters.halted_slices;
        runtime_run_slice(counters);
        // No instruction is observed while the CPU sleeps, so the limit is checked here too: with
        // 990 of 1000 counted, ten halted slices end the run. The end reason keeps its
        // InstructionLimit default and pc comes from the CPU.
        if (counters.halted_slices != halted_before && ++watch.instructions >= watch.limit &&
            !watch.stopped) {
            watch.stopped = true;
            watch.pc = g_cpu.R[15];
        }
    }
    // Tracing goes off and the observer is removed before s_watch is cleared, because
    // watch_instruction dereferences it without a check.
    runtime_set_insn_trace(false);
    g_runtime_insn_observer = nullptr;
    s_watch = nullptr;
    RunResult res{watch.end, watch.instructions, g_runtime_cycles - start_cycles, watch.pc};
    return res;
}

Verdict MachineRun::verdict() {
    return {bus_->load32(kVerdictMagicAddr) == kVerdictMagic, bus_->load32(kVerdictAddr)};
}

int machine_main(const std::string& cart_path, const std::string& bios_path, bool boot_skip,
                 uint64_t limit, uint64_t save_size, bool bios_hle) {
    std::string error;
    std::vector<uint8_t> rom;
    // The file is read before MachineRun is built, so a bad path ends here without touching the
    // runtime. Load failures return 2, the same status as a cartridge that did not finish.
    if (!load_cart_image(cart_path, rom, error)) {
        std::fprintf(stderr, "corvane-interp: %s\n", error.c_str());
        return 2;
    }
    MachineRun machine;
    if (!machine.load_cart(std::move(rom), save_size, error)) {
        std::fprintf(stderr, "corvane-interp: %s: %s\n", cart_path.c_str(), error.c_str());
        return 2;
    }
    bool from_reset = false;
    if (!load_bios_and_start(machine, bios_path, boot_skip, from_reset)) return 2;

    gba::bios_hle_set_mode(bios_hle ? gba::BiosHleMode::Hle : gba::BiosHleMode::Lle);
    const RunResult res = machine.run(limit);
    // The mode is global rather than part of the machine, so it goes back to Lle once the run is
    // over.
    gba::bios_hle_set_mode(gba::BiosHleMode::Lle);
    std::printf("%s: on the machine bus (save chip: %s, %" PRIu64
                " bytes); started from %s; stopped at 0x%08" PRIX32 " (%s) after %" PRIu64
                " instructions, %" PRIu64 " cycles\n",
                cart_path.c_str(), gba::save_type_name(machine.save_type()), machine.save_size(),
                from_reset ? "the BIOS reset vector" : "the state the BIOS leaves", res.pc,
                run_end_name(res.end), res.instructions, res.cycles);
    std::fputs(format_registers(machine.cpu()).c_str(), stdout);

    return report_verdict(res, machine.verdict());
}

}  // namespace corvane
