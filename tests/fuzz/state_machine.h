// The machine the whole-state fuzz targets load into: bus with SRAM and a
// stand-in cartridge, picture unit, the CPU record, the runtime's call-return
// stack and three counters, and a mod provider for the targets that carry a
// MODS catalog. The oracle: a refused image changes nothing; an accepted one
// leaves a machine whose own image loads back to the same machine.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "debug/mod_state.h"
#include "debug/save_state.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "harness.h"
#include "runtime/runtime.h"

namespace corvane::fuzz {

class StateMachine {
  public:
    StateMachine() {
        bus->rtc.set_host_clock(&kFrozenHostClock);
        bus->save.configure_sram(32768);
        rom.assign(0x10000, 0);
        for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 37);
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        bus->io.ppu = ppu.get();
        std::string error;
        debug::ModStateProvider p;
        p.id = "fuzz.mod";
        p.schema = 3;
        p.user = this;
        // Payload: a length byte and that many bytes.
        p.save = [](void* user, std::vector<std::uint8_t>& out, std::string*) {
            const auto* self = static_cast<StateMachine*>(user);
            out.push_back(static_cast<std::uint8_t>(self->mod_state.size()));
            out.insert(out.end(), self->mod_state.begin(), self->mod_state.end());
            return true;
        };
        p.validate = [](void*, debug::SnapshotReader& r, std::string*) {
            std::vector<std::uint8_t> bytes(r.u8());
            r.bytes(bytes.data(), bytes.size());
            return r.ok;
        };
        p.load = [](void* user, debug::SnapshotReader& r) {
            auto* self = static_cast<StateMachine*>(user);
            self->mod_state.assign(r.u8(), 0);
            r.bytes(self->mod_state.data(), self->mod_state.size());
        };
        require(with_mods.register_provider(p, &error), "provider refused");
    }

    // A machine somewhere in a game: patterned memory, registers, a save
    // chip with data, a call-return stack.
    void make_interesting(std::uint32_t seed) {
        known_ = false;
        std::uint32_t x = seed;
        auto next = [&x] {
            return static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        };
        for (std::uint8_t& b : bus->iwram) b = next();
        for (std::uint8_t& b : bus->palette) b = next();
        for (std::size_t i = 0; i < 4096; ++i) bus->vram[i] = next();
        bus->io.write16(0x000, 0x1F40);
        bus->io.write16(0x200, 0x0001);
        bus->io.write16(0x080, 0x9A0C);
        bus->io.write16(0x084, 0x0080);
        bus->audio.write_io16(0x62, 0xA2F1);
        bus->save.sram_write(5, next());
        ppu->frame_count = seed;
        for (std::uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0x03000000 + seed * 16 + i;
        g_cpu.cpsr = 0x1F;
        const std::uint32_t stack[3] = {0x08000100, 0x08000200 + seed, 0x03000010};
        runtime_call_stack_restore(stack, seed % 4);
        steps = seed;
        cycles = seed * 3ull;
        frames = seed * 5ull;
        mod_state.assign(seed % 7, static_cast<std::uint8_t>(seed));
    }

    debug::SnapshotContext context(bool mods) {
        debug::SnapshotContext ctx;
        ctx.bus = bus.get();
        ctx.ppu = ppu.get();
        ctx.rom_sha1 = kDigest;
        ctx.steps = &steps;
        ctx.cycles = &cycles;
        ctx.sync_frames = &frames;
        ctx.mod_registry = mods ? &with_mods : nullptr;
        return ctx;
    }

    Bytes image(bool mods) {
        Bytes out;
        std::string error;
        if (!debug::save_state_bytes(&out, context(mods), &error)) fail("save failed: " + error);
        return out;
    }

    // Loads `image` and checks the oracle; true when it was accepted.
    bool check_load(const std::uint8_t* data, std::size_t size, bool mods) {
        // What the machine holds is known from the last check, which the
        // oracle made sure of, unless the catalog switched since.
        if (!known_ || known_mods_ != mods) {
            known_image_ = image(mods);
            known_mods_ = mods;
            known_ = true;
        }
        std::string error;
        if (!debug::load_state_bytes(data, size, context(mods), &error)) {
            require(error.rfind("snapshot: ", 0) == 0 || error.rfind("mod state: ", 0) == 0,
                    "a refusal without a clear reason");
            if (image(mods) != known_image_) fail("a refused image changed the machine: " + error);
            return false;
        }
        const Bytes after = image(mods);
        if (!debug::load_state_bytes(after.data(), after.size(), context(mods), &error))
            fail("the machine's own image was refused: " + error);
        known_image_ = image(mods);
        require(known_image_ == after, "the machine's own image loads back differently");
        return true;
    }

    static constexpr const char* kDigest = "0123456789abcdef0123456789abcdef01234567";

    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    std::vector<std::uint8_t> rom;
    std::vector<std::uint8_t> mod_state;
    std::uint64_t steps = 0, cycles = 0, frames = 0;
    debug::ModStateRegistry with_mods;

  private:
    bool known_ = false;
    bool known_mods_ = false;
    Bytes known_image_;
};

}  // namespace corvane::fuzz
