// The whole machine as the runtime tests and benchmarks run it: a cartridge
// and the open BIOS on the bus, the picture unit, and the CPU in the state
// the BIOS leaves (its stacks, the cartridge's entry in System mode) or at
// the BIOS's reset vector, with the static tables of the translation the
// test links installed, on the static or the interpreter back end. One at a
// time: the runtime's state is global.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "heal/self_heal.h"
#include "runtime/diag_logs.h"
#include "runtime/runtime.h"
#include "support/file_bytes.h"
#include "support/runtime_machine.h"

namespace test_support {

// An image read once for the whole process: the bus reads the cartridge in
// place, and benchmarks make a machine every iteration.
inline const std::vector<uint8_t>& kept_image(const char* path) {
    static std::map<std::string, std::vector<uint8_t>> kept;
    auto it = kept.find(path);
    if (it == kept.end()) it = kept.emplace(path, read_file_bytes(path)).first;
    return it->second;
}

struct GuestMachine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    gba::GbaBios bios;
    corvane::SliceCounters counters;

    struct Options {
        bool interpreted = false;
        bool from_reset = false;  // the BIOS's reset vector instead of the cartridge's entry
        uint64_t sram_size = 0;   // above 0: the cartridge has battery-backed SRAM
    };

    // The cartridge and BIOS images built at the given paths.
    GuestMachine(const char* rom_path, const char* bios_path, const Options& options) {
        const std::vector<uint8_t>& rom = kept_image(rom_path);
        const std::vector<uint8_t>& bios_image = kept_image(bios_path);
        std::memcpy(bios.image.data(), bios_image.data(),
                    std::min(bios_image.size(), bios.image.size()));
        bios.loaded = true;
        bus->bios = &bios;
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        if (options.sram_size > 0) bus->save.configure_sram(options.sram_size);
        test_support::attach_to_runtime(*bus, *ppu);
        corvane::runtime_set_dispatch_tables(kDispatchTable, kDispatchTableLen, kBiosDispatchTable,
                                             kBiosDispatchTableLen);
        corvane::self_heal_reset();
        g_force_interp = options.interpreted ? 1 : 0;
        g_cpu = ArmCpuState{};
        if (options.from_reset) {
            g_cpu.cpsr = 0xD3;  // Supervisor mode, interrupts off
        } else {
            g_cpu.R[13] = 0x03007F00;
            g_cpu.R[15] = 0x08000000;
            g_cpu.cpsr = 0x1F;
            g_cpu.banked_sp[0] = 0x03007F00;
            g_cpu.banked_sp[2] = 0x03007FA0;
            g_cpu.banked_sp[3] = 0x03007FE0;
        }
        corvane::runtime_refresh_fast_paths();
    }

    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // Leaves the runtime as a new machine expects it: the static back end,
    // idle-loop elision on, no hooks.
    ~GuestMachine() {
        g_force_interp = 0;
        corvane::runtime_set_idle_elision(true);
        corvane::runtime_set_frame_start_hook(nullptr);
        corvane::set_active_bus(nullptr);
        corvane::set_active_ppu(nullptr);
        runtime_shutdown();
    }

    // Runs slices until `cycles` more guest cycles have passed.
    void run_cycles(uint64_t cycles) {
        const uint64_t end = g_runtime_cycles + cycles;
        while (g_runtime_cycles < end) corvane::runtime_run_slice(counters);
    }

    // Runs slices until the picture unit has begun frame `frame`.
    void run_to_frame(uint64_t frame) {
        while (ppu->frame_count < frame) corvane::runtime_run_slice(counters);
    }
};

}  // namespace test_support
