// Runs a cartridge on the reference interpreter over the real machine bus:
// every instruction's cycles advance the timers, serial port, sound unit and
// display timing; display events raise their interrupt requests, render
// their scanline and start HBlank and VBlank DMA; DMA transfers take their
// cycles from the CPU. The save chip is the one the cartridge's save-library
// signature names. With a BIOS loaded, pending interrupts are taken through
// its IRQ vector; without one they stay requested in IF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "armv4t/interpreter/cpu_state.h"
#include "gba/rom_header.h"
#include "guest_run.h"

namespace gba {
class GbaBus;
class GbaBios;
class GbaPpu;
}  // namespace gba

namespace corvane {

class MachineRun {
  public:
    MachineRun();
    ~MachineRun();
    MachineRun(const MachineRun&) = delete;
    MachineRun& operator=(const MachineRun&) = delete;

    // Checks the header, attaches the image and configures the save chip the
    // image's signature names, at `save_size` bytes or, when 0, the type's
    // default. A header that cannot boot or a size the type does not allow
    // gives an error and loads nothing.
    bool load_cart(std::vector<uint8_t> rom, uint64_t save_size, std::string& error);
    void load_bios(const std::vector<uint8_t>& bios);
    bool has_bios() const;

    // Power-on: Supervisor mode, IRQ and FIQ masked, ARM state, pc 0.
    void start_from_reset();
    // The state the BIOS leaves when it jumps to the cartridge (as
    // GuestMachine::start_boot_skip).
    void start_boot_skip(uint32_t entry = 0x08000000);

    // Executes until an idle loop (a branch to itself) or until
    // `max_instructions` steps; halted stretches count one step per device
    // event they skip.
    RunResult run(uint64_t max_instructions);
    Verdict verdict();

    armv4t::CPUState& cpu() { return cpu_; }
    gba::GbaBus& bus() { return *bus_; }
    gba::GbaPpu& ppu() { return *ppu_; }
    gba::SaveType save_type() const { return save_type_; }
    uint64_t save_size() const { return save_size_; }
    uint64_t cycles() const { return cycles_; }

  private:
    class CatchUpBus;

    void add_cycles(uint64_t cycles);
    void catch_up();
    void recompute_budget();
    void take_dma_stall();
    void tick_devices(uint64_t cycles);
    uint32_t next_device_event() const;
    void update_open_bus(uint32_t pc);
    bool take_interrupt(uint32_t resume_pc);

    std::unique_ptr<gba::GbaBus> bus_;
    std::unique_ptr<gba::GbaPpu> ppu_;
    std::unique_ptr<gba::GbaBios> bios_;
    std::unique_ptr<CatchUpBus> cpu_bus_;
    std::vector<uint8_t> rom_;
    armv4t::CPUState cpu_{};
    gba::SaveType save_type_ = gba::SaveType::None;
    uint64_t save_size_ = 0;
    uint64_t cycles_ = 0;
    uint64_t pending_ = 0;
    int64_t budget_ = 0;
    bool in_device_tick_ = false;
};

// corvane-interp's machine-bus mode: loads the images, runs and prints the
// stop, the registers and the verdict as the plain mode does. `save_size` 0
// takes the detected save type's default size. Exit status as the plain
// mode's: 0 verdict 0, 1 a failed check, 2 no verdict or bad input.
int machine_main(const std::string& cart_path, const std::string& bios_path, bool boot_skip,
                 uint64_t limit, uint64_t save_size);

}  // namespace corvane
