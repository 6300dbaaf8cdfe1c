#include "machine_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "guest_image.h"

namespace corvane {

namespace {

// Waking from a halt costs the CPU this many cycles before the handler runs.
constexpr uint32_t kHaltWakeCycles = 7;

constexpr uint16_t kIrqVblank = 0x0001;
constexpr uint16_t kIrqHblank = 0x0002;
constexpr uint16_t kIrqVcount = 0x0004;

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

// The CPU's view of the machine: accesses to the I/O block first hand the
// cycles counted so far to the devices, so a register read sees the device
// state of the cycle the instruction runs in, and a register write (which can
// start a timer or arm DMA) re-plans the next device event.
class MachineRun::CatchUpBus final : public armv4t::Bus {
  public:
    CatchUpBus(MachineRun& run, gba::GbaBus& bus) : run_(run), bus_(bus) {}

    uint8_t read8(uint32_t addr) override {
        if (is_io(addr)) run_.catch_up();
        return bus_.load8(addr);
    }
    uint16_t read16(uint32_t addr) override {
        if (is_io(addr)) run_.catch_up();
        return bus_.load16(addr);
    }
    uint32_t read32(uint32_t addr) override {
        if (is_io(addr)) run_.catch_up();
        return bus_.load32(addr);
    }
    void write8(uint32_t addr, uint8_t value) override {
        if (!is_io(addr)) return bus_.store8(addr, value);
        run_.catch_up();
        bus_.store8(addr, value);
        run_.recompute_budget();
    }
    void write16(uint32_t addr, uint16_t value) override {
        if (!is_io(addr)) return bus_.store16(addr, value);
        run_.catch_up();
        bus_.store16(addr, value);
        run_.recompute_budget();
    }
    void write32(uint32_t addr, uint32_t value) override {
        if (!is_io(addr)) return bus_.store32(addr, value);
        run_.catch_up();
        bus_.store32(addr, value);
        run_.recompute_budget();
    }
    uint32_t access_cycles(uint32_t addr, uint8_t width, bool sequential) const override {
        return bus_.access_cycles(addr, width, sequential);
    }

  private:
    static bool is_io(uint32_t addr) { return (addr >> 24) == 0x04; }

    MachineRun& run_;
    gba::GbaBus& bus_;
};

MachineRun::MachineRun()
    : bus_(std::make_unique<gba::GbaBus>()),
      ppu_(std::make_unique<gba::GbaPpu>()),
      bios_(std::make_unique<gba::GbaBios>()) {
    cpu_bus_ = std::make_unique<CatchUpBus>(*this, *bus_);
    bus_->io.ppu = ppu_.get();
    bus_->io.dma_bus = bus_.get();
    start_from_reset();
}

MachineRun::~MachineRun() = default;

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
    cpu_ = reset_cpu_state();
}

void MachineRun::start_boot_skip(uint32_t entry) {
    cpu_ = boot_skip_cpu_state(entry);
    bus_->store32(kIrqHandlerPtr, 0);
}

uint32_t MachineRun::next_device_event() const {
    const gba::GbaIo& io = bus_->io;
    uint32_t n = ppu_->cycles_until_next_event();
    n = std::min(n, io.cycles_until_next_timer_event());
    n = std::min(n, bus_->audio.cycles_until_next_sample());
    n = std::min(n, io.cycles_until_next_sio_event());
    return std::max<uint32_t>(n, 1);
}

void MachineRun::recompute_budget() {
    budget_ = next_device_event();
}

void MachineRun::add_cycles(uint64_t cycles) {
    cycles_ += cycles;
    pending_ += cycles;
    budget_ -= static_cast<int64_t>(cycles);
    if (budget_ <= 0) catch_up();
}

void MachineRun::catch_up() {
    if (in_device_tick_) return;
    if (pending_ != 0) {
        const uint64_t n = pending_;
        pending_ = 0;
        tick_devices(n);
    }
    recompute_budget();
}

void MachineRun::take_dma_stall() {
    // Timed DMA started while the devices catch up charges more stall cycles;
    // those are taken in the same loop.
    while (bus_->io.dma_stall_cycles != 0) {
        const uint32_t stall = bus_->io.dma_stall_cycles;
        bus_->io.dma_stall_cycles = 0;
        catch_up();
        cycles_ += stall;
        tick_devices(stall);
        recompute_budget();
    }
}

void MachineRun::tick_devices(uint64_t cycles) {
    gba::GbaIo& io = bus_->io;
    gba::GbaPpu& ppu = *ppu_;
    in_device_tick_ = true;
    while (cycles != 0) {
        const uint32_t step =
            static_cast<uint32_t>(std::min<uint64_t>(cycles, next_device_event()));
        bus_->audio.tick(step);
        io.tick_timers(step);
        io.tick_sio(step);
        const uint32_t events = ppu.tick(step, static_cast<uint16_t>(io.dispstat() >> 8));
        const uint16_t ds = io.dispstat();
        const bool hblank = (events & gba::GbaPpu::kEventHblank) != 0;
        const bool vblank = (events & gba::GbaPpu::kEventVblank) != 0;
        const bool vcount = (events & gba::GbaPpu::kEventLyc) != 0;
        if (hblank && ppu.line < gba::GbaPpu::kNativeHeight) {
            ppu.render_scanline(ppu.vcount, io.reg16(0x000), io.regs, bus_->vram, bus_->oam,
                                bus_->palette);
            io.run_timed_dma(2);
        }
        if (vblank) {
            ppu.mark_framebuffer_latched();
            io.run_timed_dma(1);
        }
        if (vblank && (ds & 0x0008)) io.request_irq(kIrqVblank);
        if (hblank && (ds & 0x0010)) io.request_irq(kIrqHblank);
        if (vcount && (ds & 0x0020)) io.request_irq(kIrqVcount);
        cycles -= step;
    }
    in_device_tick_ = false;
}

void MachineRun::update_open_bus(uint32_t pc) {
    gba::GbaBus& bus = *bus_;
    bus.open_bus_pc = pc;
    bus.bios_readable = pc < 0x4000;
    bus.open_bus_thumb = cpu_.thumb;
    if (pc <= 0x3FFF) bus.bios_latch = bus.prefetch_word(pc, cpu_.thumb);
}

bool MachineRun::take_interrupt(uint32_t resume_pc) {
    if (!has_bios() || cpu_.cpsr.i || !bus_->io.irq_pending()) return false;
    armv4t::Interpreter::enter_irq(cpu_, resume_pc);
    return true;
}

RunResult MachineRun::run(uint64_t max_instructions) {
    RunResult res{RunEnd::InstructionLimit, 0, 0, cpu_.r[15]};
    const uint64_t start_cycles = cycles_;
    recompute_budget();
    while (res.instructions < max_instructions) {
        gba::GbaIo& io = bus_->io;
        if (io.halted) {
            // Halted: time runs to the next device event until an enabled
            // interrupt is requested, whatever IME and the CPSR say.
            if ((io.ie() & io.if_reg()) != 0) {
                io.halted = false;
                add_cycles(kHaltWakeCycles);
                take_dma_stall();
                // The woken CPU enters the interrupt before the instruction
                // after the halt: a BIOS that clears IME right after halting
                // would otherwise lose it.
                take_interrupt(cpu_.r[15]);
            } else {
                catch_up();
                add_cycles(next_device_event());
                take_dma_stall();
                ++res.instructions;
                continue;
            }
        }
        const uint32_t pc = align_pc(cpu_);
        res.pc = pc;
        update_open_bus(pc);
        const armv4t::Instr ins = cpu_.thumb ? armv4t::ThumbDecoder::decode(bus_->load16(pc), pc)
                                             : armv4t::ArmDecoder::decode(bus_->load32(pc), pc);
        if (is_idle_loop(ins, pc, cpu_)) {
            res.end = RunEnd::IdleLoop;
            res.cycles = cycles_ - start_cycles;
            return res;
        }
        uint32_t cycles = 0;
        const armv4t::StepStatus st = armv4t::Interpreter::step(cpu_, *cpu_bus_, ins, &cycles);
        if (step_ends_run(st, ins, pc, has_bios(), cpu_, res.end)) {
            res.cycles = cycles_ - start_cycles;
            return res;
        }
        add_cycles(cycles);
        take_dma_stall();
        ++res.instructions;
        take_interrupt(cpu_.r[15]);
    }
    res.pc = cpu_.r[15];
    res.cycles = cycles_ - start_cycles;
    return res;
}

Verdict MachineRun::verdict() {
    return {bus_->load32(kVerdictMagicAddr) == kVerdictMagic, bus_->load32(kVerdictAddr)};
}

int machine_main(const std::string& cart_path, const std::string& bios_path, bool boot_skip,
                 uint64_t limit, uint64_t save_size) {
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

    const RunResult res = machine.run(limit);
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
