// Runs a cartridge on the guest CPU runtime's interpreter back end over the
// real machine: the runtime's run slices step one interpreted instruction at
// a time, its lazy catch-up advances the devices, raises their interrupt
// requests, renders scanlines and runs DMA, and it takes interrupts through
// the BIOS's IRQ vector and wakes a halted CPU. The save chip is the one the
// cartridge's save-library signature names. The runtime is global: one
// MachineRun at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "armv4t/interpreter/cpu_state.h"
#include "runtime/runtime.h"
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

    // The guest CPU as the interpreter's register file (a copy).
    armv4t::CPUState cpu() const;
    gba::GbaBus& bus() { return *bus_; }
    gba::GbaPpu& ppu() { return *ppu_; }
    gba::SaveType save_type() const { return save_type_; }
    uint64_t save_size() const { return save_size_; }
    uint64_t cycles() const;

  private:
    std::unique_ptr<gba::GbaBus> bus_;
    std::unique_ptr<gba::GbaPpu> ppu_;
    std::unique_ptr<gba::GbaBios> bios_;
    std::vector<uint8_t> rom_;
    gba::SaveType save_type_ = gba::SaveType::None;
    uint64_t save_size_ = 0;
};

// corvane-interp's machine-bus mode: loads the images, runs and prints the
// stop, the registers and the verdict as the plain mode does. `save_size` 0
// takes the detected save type's default size. Exit status as the plain
// mode's: 0 verdict 0, 1 a failed check, 2 no verdict or bad input.
// `bios_hle` answers the BIOS's arithmetic and decompression calls natively.
int machine_main(const std::string& cart_path, const std::string& bios_path, bool boot_skip,
                 uint64_t limit, uint64_t save_size, bool bios_hle = false);

}  // namespace corvane
