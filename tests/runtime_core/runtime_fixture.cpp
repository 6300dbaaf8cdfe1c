/*
 * Builds a fresh bus and picture unit for each test, fills a cartridge image with a computed
 * pattern and points the runtime's global state at them. A test then places guest words, installs
 * dispatch tables and raises interrupts through the helpers. The interrupt vector logs what it
 * sees in g_irq_entries, which SetUp empties. Teardown detaches the runtime while the machine
 * still exists.
 */
#include "runtime_core/runtime_fixture.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "heal/self_heal.h"
#include "runtime/trace.h"

namespace runtime_test {

namespace {

// The installed tables live here: the runtime keeps pointers to them.
std::vector<DispatchEntry> s_cart;
std::vector<DispatchEntry> s_bios;

// Runs in both SetUp and TearDown, so a hook set by a test that stopped at a failed assertion
// cannot reach the next one.
void clear_hooks() {
    corvane::runtime_set_frame_present_hook({});
    corvane::runtime_set_host_service_hook({});
    corvane::runtime_set_frame_start_hook({});
    corvane::runtime_set_vblank_input_hook({});
    corvane::runtime_set_break_pc(0);
    g_bios_hle_hook = nullptr;
    g_runtime_force_interp_hook = nullptr;
    g_runtime_ram_dispatch_hook = nullptr;
    g_runtime_bus_read_override = nullptr;
    g_runtime_fn_entry_hook = nullptr;
    g_force_interp = 0;
    g_runtime_insn_trace = 0;
}

}  // namespace

void RuntimeCore::SetUp() {
    bus_ = std::make_unique<gba::GbaBus>();
    ppu_ = std::make_unique<gba::GbaPpu>();
    bus_->io.ppu = ppu_.get();
    bus_->io.dma_bus = bus_.get();
    rom_.assign(kRomSize, 0);
    // The shifted term makes blocks of 256 bytes differ: offset 0 holds 0, while offset 0x100
    // gives 0x700 + 1, stored as 1.
    for (uint32_t i = 0; i < kRomSize; ++i) rom_[i] = uint8_t(i * 7 + (i >> 8));
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    bus_->matrix.configure(rom_.data(), rom_.size());

    g_cpu = {};
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[15] = 0x08000000;
    clear_hooks();
    runtime_init(bus_.get());
    corvane::runtime_reset_state();
    corvane::set_active_bus(bus_.get());
    corvane::set_active_ppu(ppu_.get());
    install_tables({}, {});
    g_irq_entries.clear();
    corvane::self_heal_reset();
    runtime_trace_reset();
}

void RuntimeCore::TearDown() {
    clear_hooks();
    corvane::set_active_bus(nullptr);
    corvane::set_active_ppu(nullptr);
    corvane::runtime_set_dispatch_tables(nullptr, 0, nullptr, 0);
    corvane::runtime_reset_state();
    runtime_shutdown();
    g_runtime_trace_enabled = 0;
}

void RuntimeCore::install_tables(const std::vector<DispatchEntry>& cart,
                                 const std::vector<DispatchEntry>& bios) {
    s_cart = cart;
    s_bios = bios;
    // Copying may move the vectors' storage, so both pointers are handed over again after every
    // install.
    corvane::runtime_set_dispatch_tables(s_cart.data(), uint32_t(s_cart.size()), s_bios.data(),
                                         uint32_t(s_bios.size()));
}

void RuntimeCore::put32(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        // The mask folds the cartridge mirrors onto one image, so 0x0A000100 lands at offset
        // 0x100. The offset must stay below kRomSize.
        if (address >= 0x08000000u)
            std::memcpy(&rom_[address & 0x1FFFFFFu], &w, 4);
        else
            bus_->store32(address, w);
        address += 4;
    }
}

void RuntimeCore::put16(uint32_t address, std::initializer_list<uint16_t> halves) {
    for (uint16_t h : halves) {
        if (address >= 0x08000000u)
            std::memcpy(&rom_[address & 0x1FFFFFFu], &h, 2);
        else
            bus_->store16(address, h);
        address += 2;
    }
}

void RuntimeCore::raise_irq(uint16_t mask) {
    bus_->io.request_irq(mask);
    corvane::runtime_request_irq_check();
}

void RuntimeCore::enable_irqs(uint16_t ie, bool ime) {
    bus_write_u16(0x04000200, ie);
    bus_write_u16(0x04000208, ime ? 1 : 0);
}

uint64_t RuntimeCore::ppu_cycles() const {
    return uint64_t(ppu_->frame_count) * corvane::kFrameCycles + uint64_t(ppu_->line) * 1232 +
           uint64_t(ppu_->dot) * 4 + ppu_->cycle_remainder;
}

std::vector<IrqEntry> g_irq_entries;

void acking_irq_vector() {
    // A yield here returns before anything is logged.
    GUEST_INSN(0x18);
    g_irq_entries.push_back({g_runtime_cycles, corvane::runtime_pending_cycles(), g_cpu.cpsr,
                             runtime_mrs_spsr(), g_cpu.R[14], g_cpu.R[13],
                             g_runtime_irq_from_halt});
    // Writing ones clears bits in IF. This comes before the return, which can unmask interrupts
    // again.
    bus_write_u16(0x04000202, 0xFFFF);
    g_cpu.R[15] = 0x1C;
    runtime_tick(3);
    // An interrupt leaves the resume address plus 4 in r14: 0x08000104 resumes at 0x08000100.
    runtime_exception_return(g_cpu.R[14] - 4);
}

void exit_reporting(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace runtime_test
