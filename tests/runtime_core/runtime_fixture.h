// A machine for tests of the guest CPU runtime: a bus with a small cartridge
// image, a picture unit, the runtime initialised over them and every hook
// slot emptied, torn down after each test. Tests stand in for translated
// code with plain C++ functions that follow the same contract: they set r15,
// ask the yield check, work on g_cpu through the entry points and tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"

namespace runtime_test {

inline constexpr uint32_t kModeUser = 0x10;
inline constexpr uint32_t kModeFiq = 0x11;
inline constexpr uint32_t kModeIrq = 0x12;
inline constexpr uint32_t kModeSvc = 0x13;
inline constexpr uint32_t kModeSystem = 0x1F;

class RuntimeCore : public ::testing::Test {
  protected:
    // Cartridge image size; large enough for addresses up to 0x081FFFFF.
    static constexpr uint32_t kRomSize = 0x200000;

    void SetUp() override;
    void TearDown() override;

    gba::GbaBus& bus() { return *bus_; }
    gba::GbaPpu& ppu() { return *ppu_; }

    // Installs one cartridge and one BIOS table (either may be empty).
    static void install_tables(const std::vector<DispatchEntry>& cart,
                               const std::vector<DispatchEntry>& bios = {});

    // Places code words or halfwords in guest memory through the bus (RAM)
    // or into the cartridge image (ROM).
    void put32(uint32_t address, std::initializer_list<uint32_t> words);
    void put16(uint32_t address, std::initializer_list<uint16_t> halves);

    // Requests interrupts the way a device does and lets the next tick see them.
    void raise_irq(uint16_t mask);
    void enable_irqs(uint16_t ie, bool ime = true);

    // Cycles the picture unit has been given since the machine was built.
    uint64_t ppu_cycles() const;

    std::unique_ptr<gba::GbaBus> bus_;
    std::unique_ptr<gba::GbaPpu> ppu_;
    std::vector<uint8_t> rom_;
};

// What the interrupt vector below saw when it was entered.
struct IrqEntry {
    uint64_t cycles;       // g_runtime_cycles
    uint64_t pending;      // cycles not yet given to the devices
    uint32_t cpsr, spsr, lr, sp;
    uint32_t irq_from_halt;
};
extern std::vector<IrqEntry> g_irq_entries;

// A BIOS interrupt vector (ARM, 0x18) as translated code: records its entry,
// acknowledges every request in IF and returns to the interrupted code.
void acking_irq_vector();
inline const DispatchEntry kAckingIrqRow{0x18, 0, 0, acking_irq_vector};

// Runs tests that need a process of their own (settings read once per
// process, process-wide one-shot flags) in a freshly started copy of the
// test program.
inline void fresh_process_death_tests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// Ends a death-test child with status 0 after printing `text` to standard
// error, where the parent's pattern looks for it.
[[noreturn]] void exit_reporting(const std::string& text);

}  // namespace runtime_test

// The first steps of every translated instruction: r15 := its address, then
// the yield check, which may end the function.
#define GUEST_INSN(pc)                                          \
    do {                                                        \
        g_cpu.R[15] = (pc);                                     \
        if ((runtime_should_yield() & 0xFFu) != 0) return;      \
    } while (0)
