#include "machine_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter/cpu_bridge.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "guest_image.h"
#include "heal/self_heal.h"
#include "runtime/bios_hle.h"

namespace corvane {

namespace {

uint64_t default_save_size(gba::SaveType type) {
    switch (type) {
        case gba::SaveType::Sram:
            return 32768;
        case gba::SaveType::Flash64K:
            return 65536;
        case gba::SaveType::Flash128K:
            return 131072;
        case gba::SaveType::Eeprom:
            return 8192;
        default:
            return 0;
    }
}

const char* allowed_save_sizes(gba::SaveType type) {
    switch (type) {
        case gba::SaveType::Sram:
            return "32768";
        case gba::SaveType::Flash64K:
            return "65536";
        case gba::SaveType::Flash128K:
            return "131072";
        case gba::SaveType::Eeprom:
            return "512 or 8192";
        default:
            return "0";
    }
}

bool save_size_allowed(gba::SaveType type, uint64_t size) {
    if (type == gba::SaveType::Eeprom) return size == 512 || size == 8192;
    return size == default_save_size(type);
}

}  // namespace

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

MachineRun::~MachineRun() {
    g_force_interp = 0;
    set_active_bus(nullptr);
    set_active_ppu(nullptr);
    runtime_shutdown();
}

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
    const uint64_t size = save_size != 0 ? save_size : default_save_size(type);
    if (!save_size_allowed(type, size)) {
        error = "save size " + std::to_string(size) + " is incompatible with " +
                gba::save_type_name(type) + " (expected " + allowed_save_sizes(type) + ")";
        return false;
    }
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
    store_interp_into_arm_cpu(boot_skip_cpu_state(entry), g_cpu);
    bus_->store32(kIrqHandlerPtr, 0);
    runtime_refresh_fast_paths();
}

RunResult MachineRun::run(uint64_t max_instructions) {
    RunResult res{RunEnd::InstructionLimit, 0, 0, g_cpu.R[15]};
    const uint64_t start_cycles = g_runtime_cycles;
    SliceCounters counters;
    runtime_refresh_fast_paths();
    while (res.instructions < max_instructions) {
        if (!bus_->io.halted) {
            // What the runtime would end the process for, and where a finished
            // cartridge parks, are looked at before the slice runs.
            armv4t::CPUState cpu = this->cpu();
            const uint32_t pc = align_pc(cpu);
            res.pc = pc;
            bus_->bios_readable = pc <= 0x3FFFu;
            const armv4t::Instr ins = cpu.thumb ? armv4t::ThumbDecoder::decode(bus_->load16(pc), pc)
                                                : armv4t::ArmDecoder::decode(bus_->load32(pc), pc);
            if (is_idle_loop(ins, pc, cpu)) {
                res.end = RunEnd::IdleLoop;
                res.cycles = g_runtime_cycles - start_cycles;
                return res;
            }
            const bool passes = armv4t::Interpreter::cond_passes(ins.cond, cpu.cpsr);
            if (ins.undefined && passes) {
                res.end = RunEnd::Undefined;
                res.cycles = g_runtime_cycles - start_cycles;
                return res;
            }
            if (ins.op == armv4t::IrOp::Swi && passes && !has_bios() && !g_bios_hle_hook) {
                res.end = RunEnd::SwiWithoutBios;
                res.cycles = g_runtime_cycles - start_cycles;
                return res;
            }
        }
        runtime_run_slice(counters);
        ++res.instructions;
    }
    res.pc = g_cpu.R[15];
    res.cycles = g_runtime_cycles - start_cycles;
    return res;
}

Verdict MachineRun::verdict() {
    return {bus_->load32(kVerdictMagicAddr) == kVerdictMagic, bus_->load32(kVerdictAddr)};
}

int machine_main(const std::string& cart_path, const std::string& bios_path, bool boot_skip,
                 uint64_t limit, uint64_t save_size, bool bios_hle) {
    std::string error;
    std::vector<uint8_t> rom;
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
