// The bus entry points: every guest access of translated code, overlays,
// the interpreter's steps and the BIOS emulation passes here on its way to
// the machine bus. I/O accesses first give the devices their pending cycles,
// so the guest reads current timers and VCOUNT and its writes land at the
// right cycle; accesses that can disturb an idle loop move the disturbance
// epoch. The inline windows of runtime_arm.h serve plain RAM and ROM without
// coming here; this file keeps them in step with the bus.
#include <atomic>
#include <cstring>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "gba/stamp_source.h"
#include "runtime/runtime_internal.h"
#include "runtime/trace.h"

extern "C" {
RuntimeMemWindow g_runtime_read_window[256];
RuntimeMemWindow g_runtime_write_window[256];
bool (*g_runtime_bus_read_override)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) = nullptr;

// Without a bus every access costs its one cycle.
uint8_t g_runtime_wait[16][4] = {
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};

uint32_t runtime_current_pc(void) { return g_cpu.R[15]; }
}

namespace corvane::rt {

uint32_t g_last_io_read_addr = 0;
uint32_t g_last_io_read_width = 0;
uint32_t g_last_io_read_pc = 0;
uint64_t g_last_io_read_epoch_before = 0;
uint64_t g_last_io_read_epoch_after = 0;

namespace {

bool s_sampler_checked = false;

// The machine's wait-state table as the inline pricing reads it; one cycle
// for everything without a bus.
void load_wait_table(const gba::GbaBus* bus) {
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t a = n << 24;
        g_runtime_wait[n][0] = bus ? uint8_t(bus->access_cycles(a, 2, false)) : 1;
        g_runtime_wait[n][1] = bus ? uint8_t(bus->access_cycles(a, 2, true)) : 1;
        g_runtime_wait[n][2] = bus ? uint8_t(bus->access_cycles(a, 4, false)) : 1;
        g_runtime_wait[n][3] = bus ? uint8_t(bus->access_cycles(a, 4, true)) : 1;
    }
}

RuntimeMemWindow window(uint8_t* base, uint32_t size, uint32_t mask, uint32_t lo = 0) {
    RuntimeMemWindow w{};
    if (!base || size <= lo) return w;
    w.base = base + lo;
    w.mask = mask;
    w.lo = lo;
    const uint32_t span = size - lo;
    w.count1 = span;
    w.count2 = span >= 2 ? span - 1 : 0;
    w.count4 = span >= 4 ? span - 3 : 0;
    return w;
}

// The regions plain accesses may reach without the full path.
void fill_windows(gba::GbaBus& bus) {
    // A write observer sees every access; the full path goes through it.
    if (bus.write_observer) return;
    const RuntimeMemWindow ewram = window(bus.ewram, gba::GbaBus::kEwramSize, gba::GbaBus::kEwramSize - 1);
    const RuntimeMemWindow iwram = window(bus.iwram, gba::GbaBus::kIwramSize, gba::GbaBus::kIwramSize - 1);
    g_runtime_write_window[0x02] = ewram;
    g_runtime_write_window[0x03] = iwram;
    g_runtime_write_window[0x05] = window(bus.palette, gba::GbaBus::kPaletteSize, gba::GbaBus::kPaletteSize - 1);
    g_runtime_write_window[0x06] = window(bus.vram, gba::GbaBus::kVramSize, 0x1FFFF);
    g_runtime_write_window[0x07] = window(bus.oam, gba::GbaBus::kOamSize, gba::GbaBus::kOamSize - 1);
    if (g_runtime_bus_read_override) return;
    g_runtime_read_window[0x02] = ewram;
    g_runtime_read_window[0x03] = iwram;
    // Plain cartridge data: no page mapping, no read hooks, past the header
    // and the GPIO registers; the EEPROM answers in the top mirror.
    if (bus.rom && !bus.matrix.enabled && !gba::g_rom_read16_override &&
        !gba::g_rom_read32_override && bus.rom_size <= 0x02000000u) {
        const RuntimeMemWindow rom = window(const_cast<uint8_t*>(bus.rom),
                                            uint32_t(bus.rom_size), 0x1FFFFFF, 0x100);
        for (uint32_t top = 0x08; top <= 0x0D; ++top) {
            if (top == 0x0D && bus.save.eeprom_present) continue;
            g_runtime_read_window[top] = rom;
        }
    }
}

bool session_or_shadow() { return session_active() || g_runtime_shadow_tick != 0; }

bool io_catch_up_allowed() { return !session_or_shadow() && g_bus && g_ppu; }

void io_catch_up() {
    if (io_catch_up_allowed() && runtime_pending_cycles() != 0) runtime_catch_up();
}

// Registers whose value moves only at a device event or by a write: the
// picture unit's (VCOUNT, DISPSTAT), the keys, IE, IF, WAITCNT and IME. A
// read of one of them needs no catch-up while no event is due, which is what
// makes a loop polling VCOUNT or DISPSTAT cheap. Timers count every cycle and
// the sound unit's status moves inside its own steps: those always catch up.
bool changes_only_at_events(uint32_t a) {
    const uint32_t off = a & 0xFFFFFFu;
    return off < 0x60u || (off >= 0x130u && off < 0x134u) || (off >= 0x200u && off < 0x20Cu);
}

void io_read_catch_up(uint32_t a) {
    if (!io_catch_up_allowed() || runtime_pending_cycles() == 0) return;
    if (changes_only_at_events(a) && no_device_event_due()) return;
    runtime_catch_up();
}

template <uint32_t W>
uint32_t read_full(uint32_t a) {
    const uint32_t top = a >> 24;
    bool marked = false;
    if (top == 0x04) {
        g_last_io_read_epoch_before = g_idle_disturb_epoch;
        io_read_catch_up(a);
        g_last_io_read_addr = a;
        g_last_io_read_width = W;
        g_last_io_read_pc = g_cpu.R[15];
        g_last_io_read_epoch_after = ++g_idle_disturb_epoch;
    } else if (top == 0x02 || top == 0x03 || a <= 0x3FFFu) {
    } else if (top >= 0x08 && top <= 0x0D) {
        const uint32_t off = a & 0x1FFFFFFu;
        if (off >= 0xC0 && off <= 0xCB) ++g_idle_disturb_epoch;
    } else {
        ++g_idle_disturb_epoch;
        marked = a >= 0x0E000000u;
    }
    uint32_t value = 0;
    if (gba::GbaBus* bus = g_bus) {
        bus->open_bus_pc = g_cpu.R[15];
        bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
        bus->open_bus_thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
        if constexpr (W == 1) value = bus->load8(a);
        if constexpr (W == 2) value = bus->load16(a);
        if constexpr (W == 4) value = bus->load32(a);
    }
    if (g_runtime_bus_read_override) {
        uint32_t result = value;
        if (g_runtime_bus_read_override(g_cpu.R[15], a, W, value, &result)) value = result;
    }
    if (marked && trace_enabled()) trace_record(8, g_cpu.R[15], a, value, W);
    return value;
}

template <uint32_t W>
void write_full(uint32_t a, uint32_t v) {
    gba::GbaBus* bus = g_bus;
    const uint32_t top = a >> 24;
    if (top != 0x04) {
        const uint64_t mapping = bus ? bus->rom_mapping_changes : 0;
        if (bus) {
            if constexpr (W == 1) bus->store8(a, uint8_t(v));
            if constexpr (W == 2) bus->store16(a, uint16_t(v));
            if constexpr (W == 4) bus->store32(a, v);
        }
        ++g_idle_disturb_epoch;
        // Of the cartridge writes (GPIO port, page mapper, EEPROM) only a new
        // page mapping changes what the windows and the interpreter's decode
        // cache hold; the rest would only cost a rebuild each.
        if (bus && bus->rom_mapping_changes != mapping) runtime_refresh_fast_paths();
        return;
    }
    if (session_or_shadow()) {
        if (bus) {
            if constexpr (W == 1) bus->store8(a, uint8_t(v));
            if constexpr (W == 2) bus->store16(a, uint16_t(v));
            if constexpr (W == 4) bus->store32(a, v);
        }
        ++g_idle_disturb_epoch;
        return;
    }
    io_catch_up();
    if (bus) {
        if constexpr (W == 1) bus->store8(a, uint8_t(v));
        if constexpr (W == 2) bus->store16(a, uint16_t(v));
        if constexpr (W == 4) bus->store32(a, v);
    }
    ++g_idle_disturb_epoch;
    if (bus && g_ppu) {
        cycle_probe("resync", 0);
        drain_dma_stall();
        if (bus->io.halted) attention_set(kAttnHalt);
    }
    runtime_recompute_budget();
    // IE, IME or IF may have changed; the tick ending this instruction
    // decides about an interrupt.
    runtime_request_irq_check();
}

}  // namespace

void sync_bios_access() {
    if (!g_bus) return;
    g_bus->open_bus_pc = g_cpu.R[15];
    g_bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
    g_bus->open_bus_thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
}

}  // namespace corvane::rt

namespace corvane {

using namespace rt;

void set_active_bus(gba::GbaBus* bus) {
    g_bus = bus;
    // The machine's devices stamp their warnings and capture records with
    // the instruction being executed and the guest time.
    gba::install_stamp_source({runtime_current_pc, [] { return g_runtime_cycles; }});
    runtime_refresh_fast_paths();
    reset_time();
    refresh_attention();
    if (bus && !s_sampler_checked) {
        s_sampler_checked = true;
        sampler_start_once();
    }
}

void set_active_ppu(gba::GbaPpu* ppu) {
    // The sampling profiler's thread may be reading the old one.
    std::atomic_ref<gba::GbaPpu*>(g_ppu).store(ppu);
    sampler_wait_for_ppu_readers();
    reset_time();
}


uint64_t g_fast_path_epoch = 1;

void runtime_refresh_fast_paths() {
    ++g_fast_path_epoch;
    std::memset(g_runtime_read_window, 0, sizeof g_runtime_read_window);
    std::memset(g_runtime_write_window, 0, sizeof g_runtime_write_window);
    load_wait_table(g_bus);
    if (g_bus) fill_windows(*g_bus);
    // Every entry of both tables carries its top-byte nibble's wait states.
    for (uint32_t top = 0; top < 256; ++top) {
        std::memcpy(g_runtime_read_window[top].wait, g_runtime_wait[top & 15], 4);
        std::memcpy(g_runtime_write_window[top].wait, g_runtime_wait[top & 15], 4);
    }
}

}  // namespace corvane

extern "C" {

uint32_t bus_read_u8(uint32_t a) { return corvane::rt::read_full<1>(a); }
uint32_t bus_read_u16(uint32_t a) { return corvane::rt::read_full<2>(a); }
uint32_t bus_read_u32(uint32_t a) { return corvane::rt::read_full<4>(a); }
void bus_write_u8(uint32_t a, uint32_t v) { corvane::rt::write_full<1>(a, v); }
void bus_write_u16(uint32_t a, uint32_t v) { corvane::rt::write_full<2>(a, v); }
void bus_write_u32(uint32_t a, uint32_t v) { corvane::rt::write_full<4>(a, v); }

}  // extern "C"
