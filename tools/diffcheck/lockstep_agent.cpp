// One checked machine inside its own copy of the runtime: the bus with its
// devices, the picture unit, the images, and the run-slice loop that the
// program itself uses.
#include "lockstep_agent.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "gba/rom_header.h"
#include "guest_run.h"
#include "heal/self_heal.h"
#include "runtime/bios_hle.h"
#include "runtime/cpu_bridge.h"
#include "runtime/diag_logs.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace {

// Keeps the bus's stores in the order they arrive. There are two buffers so that lsa_take_writes
// can hand one out while the other fills.
class WriteLog final : public gba::BusWriteObserver {
  public:
    bool on_bus_write(uint8_t, uint32_t, uint32_t address, uint8_t width, uint32_t,
                      uint32_t value) override {
        writes.push_back({address, width, value});
        return false;
    }
    std::vector<LsaWrite> writes;
    std::vector<LsaWrite> taken;
};

// The bus holds raw pointers into this object (the ROM bytes, the BIOS, the picture unit and the
// write log), so once lsa_setup has wired it, an Agent must not be moved and `rom` must not be
// resized.
struct Agent {
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    gba::GbaBios bios;
    std::vector<uint8_t> rom;
    WriteLog log;
    void (*observer)(void*) = nullptr;
    void* user = nullptr;
    bool stop = false;
    uint64_t irqs_taken = 0;  // interrupt entries already handed out
};

Agent* g_agent = nullptr;

// Instructions may still pass while the host call chain unwinds after a stop; the test of `stop`
// keeps them from reaching the checker.
void observe() {
    if (g_agent && g_agent->observer && !g_agent->stop) g_agent->observer(g_agent->user);
}

// A size of 0 picks the usual capacity: 32 KB of SRAM, 64 or 128 KB of flash, 8 KB of EEPROM. For
// any other kind the save unit is left as the bus built it.
void configure_save(gba::GbaBus& bus, gba::SaveType type, uint64_t size) {
    switch (type) {
        case gba::SaveType::Sram:
            bus.save.configure_sram(size ? size : 32768);
            break;
        case gba::SaveType::Flash64K:
            bus.save.configure_flash(size ? size : 65536);
            break;
        case gba::SaveType::Flash128K:
            bus.save.configure_flash(size ? size : 131072);
            break;
        case gba::SaveType::Eeprom:
            bus.save.configure_eeprom(size ? size : 8192);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" {

int lsa_setup(const uint8_t* rom, uint64_t rom_size, const uint8_t* bios, uint64_t bios_size,
              uint64_t save_size, int from_reset, int interpreted, const DispatchEntry* cart,
              uint32_t cart_len,
              const DispatchEntry* bios_table, uint32_t bios_len, char*, uint32_t) {
    using namespace corvane;
    auto* a = new Agent;
    a->bus = std::make_unique<gba::GbaBus>();
    a->ppu = std::make_unique<gba::GbaPpu>();
    // The image is copied, so the caller's buffer need not outlive setup; the bus points at this
    // copy.
    a->rom.assign(rom, rom + rom_size);
    // Any image can be checked: one whose header would not boot simply gets
    // no save chip.
    const gba::RomHeader header = gba::parse_rom(a->rom.data(), a->rom.size());
    gba::GbaBus& bus = *a->bus;
    bus.rom = a->rom.data();
    bus.rom_size = a->rom.size();
    bus.matrix.configure(a->rom.data(), a->rom.size());
    if (header.valid) configure_save(bus, header.save_type, save_size);
    if (bios_size) {
        // Zeros go in first, so an image shorter than kSize is followed by zeros; a longer one is
        // cut at kSize.
        a->bios.image.fill(0);
        std::memcpy(a->bios.image.data(), bios,
                    bios_size < a->bios.kSize ? size_t(bios_size) : size_t(a->bios.kSize));
        a->bios.loaded = true;
        bus.bios = &a->bios;
    }
    bus.io.ppu = a->ppu.get();
    bus.io.dma_bus = &bus;
    bus.write_observer = &a->log;
    g_agent = a;

    runtime_init(&bus);
    runtime_reset_state();
    set_active_bus(&bus);
    set_active_ppu(a->ppu.get());
    // With null tables of length 0 the interpreted side has no translated function to find.
    runtime_set_dispatch_tables(interpreted ? nullptr : cart, interpreted ? 0 : cart_len,
                                interpreted ? nullptr : bios_table, interpreted ? 0 : bios_len);
    self_heal_reset();
    g_force_interp = interpreted ? 1 : 0;
    // Skipped loop passes would skip instructions on one side only.
    runtime_set_idle_elision(false);
    runtime_trace_reset();
    g_runtime_trace_enabled = interpreted ? 0 : 1;
    runtime_set_insn_trace(true);
    // The runtime's hook leads to observe, which forwards to the checker's callback. That callback
    // stays null until lsa_run stores it, so nothing run during setup is compared.
    g_runtime_insn_observer = observe;
    if (from_reset)
        store_interp_into_arm_cpu(reset_cpu_state(), g_cpu);
    else
        gba::bios_hle_boot_skip(0x08000000);
    // Whatever setup stored or counted is not part of the comparison: the write log is emptied and
    // the interrupt count becomes the baseline, so the first instruction starts with nothing
    // pending.
    a->log.writes.clear();
    a->irqs_taken = g_runtime_irq_entries;
    runtime_refresh_fast_paths();
    return 1;
}

void lsa_set_bios_hle(int on) {
    gba::bios_hle_set_mode(on ? gba::BiosHleMode::Hle : gba::BiosHleMode::Lle);
}

void lsa_run(void (*observer)(void*), void* user) {
    Agent& a = *g_agent;
    // The callback must be in place before the first slice, since observe looks for it from the
    // first instruction. A slice can end while the guest is still going, so slices repeat until
    // the callback calls lsa_stop.
    a.observer = observer;
    a.user = user;
    corvane::SliceCounters counters;
    while (!a.stop) corvane::runtime_run_slice(counters);
}

void lsa_stop(void) {
    g_agent->stop = true;
    // Every later yield check answers "stop", so the host chain unwinds.
    corvane::runtime_request_unwind(g_cpu.R[15]);
}

void lsa_cpu(ArmCpuState* out) { *out = g_cpu; }

uint64_t lsa_cycles(void) { return g_runtime_cycles; }

const LsaWrite* lsa_take_writes(uint32_t* count) {
    WriteLog& log = g_agent->log;
    // The swap hands over the finished batch without copying it and takes the previous batch's
    // storage back for reuse. The returned pointer therefore holds only until the next call.
    log.taken.swap(log.writes);
    log.writes.clear();
    *count = uint32_t(log.taken.size());
    return log.taken.data();
}

uint32_t lsa_take_irqs(LsaIrq* out, uint32_t max) {
    // Every interrupt, translated or interpreted, enters through the
    // runtime's one entry, which counts it and logs it.
    Agent& a = *g_agent;
    // The runtime's counter only tells a total, so the new interrupts are its distance from the
    // value seen at the last call.
    const uint64_t fresh = g_runtime_irq_entries - a.irqs_taken;
    a.irqs_taken = g_runtime_irq_entries;
    if (fresh == 0) return 0;
    RuntimeIrqLogEntry recent[16];
    // At most 16 log entries are read. With fresh = 20 and max = 20, want is 20 but the log
    // supplies 16 at most; the remaining slots get the IRQ vector 0x18 and zeros, so none is left
    // unset.
    const uint32_t want = uint32_t(fresh < max ? fresh : max);
    const uint32_t n = runtime_irq_log_copy_recent(recent, want < 16 ? want : 16);
    for (uint32_t i = 0; i < want; ++i)
        out[i] = i < n ? LsaIrq{0x18, recent[i].ret, recent[i].src, recent[i].cpsr} : LsaIrq{0x18, 0, 0, 0};
    // This is the full number, not the number copied, so a caller must read no more than `max`
    // entries of `out`.
    return uint32_t(fresh > 0xFFFFFFFFu ? 0xFFFFFFFFu : fresh);
}

uint32_t lsa_irq_depth(void) { return g_irq_nest_depth; }

uint32_t lsa_peek32(uint32_t address) {
    gba::GbaBus& bus = *g_agent->bus;
    const uint32_t top = address >> 24;
    auto word = [](const uint8_t* mem, uint32_t off) {
        uint32_t v;
        std::memcpy(&v, mem + off, 4);
        return v;
    };
    // Masking with the size less 4 both wraps mirrored addresses and aligns to a word: in the 256
    // KB of EWRAM, 0x02040006 becomes offset 4. I/O comes straight from the register array, so no
    // device sees a read.
    switch (top) {
        case 0x02:
            return word(bus.ewram, address & (gba::GbaBus::kEwramSize - 4));
        case 0x03:
            return word(bus.iwram, address & (gba::GbaBus::kIwramSize - 4));
        case 0x04:
            return word(bus.io.regs, address & (gba::GbaIo::kRegsSize - 4));
        case 0x05:
            return word(bus.palette, address & (gba::GbaBus::kPaletteSize - 4));
        case 0x06:
            // VRAM is 96 KB in a 128 KB window, so a mask alone cannot bound it; offsets past its
            // end give 0.
            return (address & 0x1FFFF) < gba::GbaBus::kVramSize
                       ? word(bus.vram, address & 0x1FFFC)
                       : 0;
        case 0x07:
            return word(bus.oam, address & (gba::GbaBus::kOamSize - 4));
        default:
            return 0;
    }
}

uint32_t lsa_peek_code(uint32_t address, int thumb) {
    gba::GbaBus& bus = *g_agent->bus;
    const uint32_t n = thumb ? 2u : 4u;
    const uint8_t* src = nullptr;
    if (address + n <= 0x4000u) {
        if (bus.bios) src = bus.bios->image.data() + address;
    } else if ((address >> 24) >= 0x08 && (address >> 24) <= 0x0D) {
        // The cartridge appears three times, 32 MB apart, and the mask folds the copies together:
        // 0x0A000100 becomes offset 0x100. Past the image's end the result is 0.
        const uint32_t off = address & 0x1FFFFFFu;
        if (off + n <= bus.rom_size) src = bus.rom + off;
    } else if ((address >> 24) == 0x02) {
        // Taking n from the size aligns to the instruction as well as wrapping: 2 bytes for Thumb,
        // 4 for ARM.
        src = bus.ewram + (address & (gba::GbaBus::kEwramSize - n));
    } else if ((address >> 24) == 0x03) {
        src = bus.iwram + (address & (gba::GbaBus::kIwramSize - n));
    }
    if (!src) return 0;
    uint32_t v = 0;
    std::memcpy(&v, src, n);
    return v;
}

uint64_t lsa_bridged(void) { return corvane::self_heal_interpreted_insns(); }

uint32_t lsa_take_trace_writes(LsaWrite* out, uint32_t* pcs, uint32_t max) {
    static uint32_t last_seq = 0;
    RuntimeTraceEntry recent[64];
    const uint32_t n = runtime_trace_copy_recent(recent, 64);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const RuntimeTraceEntry& e = recent[i];
        // Each call rereads the last 64 events, so the sequence number separates new ones from
        // those already seen. It advances for events of other kinds too, which keeps them from
        // being looked at again.
        if (e.seq <= last_seq) continue;
        last_seq = e.seq;
        if (e.kind != RUNTIME_TRACE_MEM_WRITE || k == max) continue;
        out[k] = {e.addr, e.aux, e.value};
        pcs[k] = e.pc;
        ++k;
    }
    return k;
}

void lsa_coverage(LsaCoverage* out) {
    *out = LsaCoverage{};
    for (const auto& [pc, rec] : corvane::self_heal_misses()) {
        out->dispatch_misses += rec.bridged;
        ++out->distinct_misses;
        // The first eight are taken in the order the miss record is walked, so they are the lowest
        // addresses only while that record is sorted by address.
        if (out->first_miss_count < 8) out->first_misses[out->first_miss_count++] = pc;
    }
    out->interpreted = corvane::self_heal_interpreted_insns();
    out->symbols = gba_symbol_cart_count();
}

}  // extern "C"
