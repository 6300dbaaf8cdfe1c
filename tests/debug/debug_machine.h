// A whole machine for the save-state and debug-server tests: bus, picture
// unit, open BIOS and the demo cartridge with its SRAM, on the guest CPU
// runtime, either on the demo's own translation or on the interpreter back
// end. The runtime is global: one machine at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debug/save_state.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "guest/demo_image.h"
#include "guest/open_bios_image.h"
#include "guest_image.h"
#include "guest_run.h"
#include "heal/self_heal.h"
#include "runtime/cpu_bridge.h"
#include "runtime/diag_logs.h"
#include "runtime/runtime.h"
#include "support/runtime_machine.h"

namespace debug_test {

enum class Backend { Translated, Interpreted };

// Host time that stands still: the clock chip writes the host's time into
// its state, and machines compared across a second boundary would differ.
struct FrozenHostClock final : gba::RtcHostClock {
    std::int64_t local_seconds() const override { return 1700000000; }
    std::int64_t monotonic_seconds() const override { return 5000; }
};
inline const FrozenHostClock kFrozenHostClock;

inline const std::vector<uint8_t>& demo_rom() {
    static const std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(corvane::load_cart_image(CORVANE_DEMO_PATH, bytes, error)) << error;
        return bytes;
    }();
    return rom;
}

class DebugMachine {
  public:
    explicit DebugMachine(Backend backend = Backend::Translated) {
        std::vector<uint8_t> bios;
        std::string error;
        EXPECT_TRUE(corvane::load_bios_image(CORVANE_OPEN_BIOS_PATH, bios, error)) << error;
        std::memcpy(bios_.image.data(), bios.data(), std::min(bios.size(), bios_.image.size()));
        bios_.loaded = true;
        const std::vector<uint8_t>& rom = demo_rom();
        bus->bios = &bios_;
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        bus->save.configure_sram(32768);
        bus->rtc.set_host_clock(&kFrozenHostClock);
        test_support::attach_to_runtime(*bus, *ppu);
        corvane::runtime_set_dispatch_tables(kDispatchTable, kDispatchTableLen, kBiosDispatchTable,
                                             kBiosDispatchTableLen);
        // Both back ends must make the same instructions: no idle loop is
        // skipped on one of them only.
        corvane::runtime_set_idle_elision(false);
        corvane::self_heal_reset();
        runtime_fp_reset();
        g_force_interp = backend == Backend::Interpreted ? 1 : 0;
        corvane::store_interp_into_arm_cpu(corvane::reset_cpu_state(), g_cpu);
        corvane::runtime_refresh_fast_paths();
    }

    ~DebugMachine() {
        g_force_interp = 0;
        corvane::runtime_set_break_pc(0);
        corvane::runtime_set_idle_elision(true);
        corvane::set_active_bus(nullptr);
        corvane::set_active_ppu(nullptr);
        runtime_shutdown();
    }

    DebugMachine(const DebugMachine&) = delete;
    DebugMachine& operator=(const DebugMachine&) = delete;

    void set_backend(Backend backend) { g_force_interp = backend == Backend::Interpreted ? 1 : 0; }

    // One run slice as the run loop runs it.
    void slice() {
        corvane::runtime_run_slice(counters);
        frame_mark = ppu->frame_count;
    }

    // Runs until the picture unit has shown `n` more frames.
    void run_frames(uint64_t n) {
        const uint64_t target = ppu->frame_count + n;
        for (uint64_t guard = 0; ppu->frame_count < target; ++guard) {
            ASSERT_LT(guard, 5000000u) << "no frame";
            slice();
        }
    }

    corvane::debug::SnapshotContext snapshot() {
        corvane::debug::SnapshotContext ctx;
        ctx.bus = bus.get();
        ctx.ppu = ppu.get();
        ctx.rom_sha1 = CORVANE_DEMO_SHA1;
        ctx.steps = &counters.slices;
        ctx.cycles = &counters.halted_cycles;
        ctx.sync_frames = &frame_mark;
        return ctx;
    }

    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    corvane::SliceCounters counters;
    uint64_t frame_mark = 0;

  private:
    gba::GbaBios bios_;
};

// Everything a state holds of the machine, as the devices write it.
inline std::vector<uint8_t> machine_bytes(gba::GbaBus& bus, gba::GbaPpu& ppu) {
    corvane::debug::SnapshotWriter w;
    w.bytes(&g_cpu, sizeof g_cpu);
    bus.serialize(w);
    bus.io.serialize(w);
    bus.audio.serialize(w);
    bus.save.serialize(w);
    ppu.serialize(w);
    return w.take();
}

// The same, but with the BIOS read latch left out: the two back ends keep
// it differently (translated code refreshes it where the interpreter does
// not), so machines that ran on different back ends differ there alone.
inline std::vector<uint8_t> guest_bytes(gba::GbaBus& bus, gba::GbaPpu& ppu) {
    const uint32_t last_read = bus.bios_last_read;
    const bool readable = bus.bios_readable;
    bus.bios_last_read = 0;
    bus.bios_readable = false;
    std::vector<uint8_t> bytes = machine_bytes(bus, ppu);
    bus.bios_last_read = last_read;
    bus.bios_readable = readable;
    return bytes;
}

}  // namespace debug_test
