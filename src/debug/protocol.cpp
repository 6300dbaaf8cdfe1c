// The debug protocol's dispatcher: which command a request line names, its
// arguments and errors, and the replies of the commands answered here. The
// inspection commands with handlers of their own are in the *_commands.cpp
// files; the save-state commands reach the machine only through the
// Context's callbacks, with request paths confined to the state folder.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "armv4t/interpreter/cpu_state.h"
#include "debug/commands.h"
#include "debug/request.h"
#include "debug/state_files.h"
#include "debug/tcp_debug_server.h"
#include "gba/audio/mp2k_detect.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "host/json.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/runtime.h"

namespace corvane::debug {

namespace {

using ull = unsigned long long;

// A new command needs an enumerator here, a row in kNames and a case in dispatch, and also an
// entry in needs_bus if its case dereferences the bus without a check of its own. Unknown has no
// row in kNames; it is what recognise returns when nothing matches.
enum class Cmd {
    RunFrames,
    Frame,
    StepInst,
    Step,
    StepToVblank,
    Continue,
    Resume,
    Pause,
    RunStatus,
    ReadOam,
    ReadPal,
    ReadVram,
    ReadIwram,
    ReadEwram,
    ReadIo,
    MatrixState,
    M4aDump,
    M4aDetect,
    SetKeyinput,
    SetBreakPc,
    Symbol,
    PpuState,
    Screenshot,
    AudioSamples,
    AudioCap,
    AudioState,
    AudioTrace,
    RuntimeTrace,
    CycAnchor,
    IrqCap,
    MmioCap,
    StateHash,
    Registers,
    Counters,
    Misses,
    SavestateSave,
    FpSave,
    SavestateLoad,
    Quit,
    Ping,
    Unknown,
};

// The text includes the quote marks, so a search for one name cannot hit inside a longer one:
// "frame" with its quotes does not occur in "run_frames", nor "step" in "step_inst".
struct Name {
    const char* quoted;
    Cmd cmd;
};

// In recognition order: the first name found in a line decides.
constexpr Name kNames[] = {
    {"\"ping\"", Cmd::Ping},
    {"\"run_frames\"", Cmd::RunFrames},
    {"\"frame\"", Cmd::Frame},
    {"\"step_inst\"", Cmd::StepInst},
    {"\"step\"", Cmd::Step},
    {"\"step_to_vblank\"", Cmd::StepToVblank},
    {"\"continue\"", Cmd::Continue},
    {"\"resume\"", Cmd::Resume},
    {"\"pause\"", Cmd::Pause},
    {"\"run_status\"", Cmd::RunStatus},
    {"\"read_oam\"", Cmd::ReadOam},
    {"\"read_pal\"", Cmd::ReadPal},
    {"\"read_vram\"", Cmd::ReadVram},
    {"\"read_iwram\"", Cmd::ReadIwram},
    {"\"read_ewram\"", Cmd::ReadEwram},
    {"\"read_io\"", Cmd::ReadIo},
    {"\"matrix_state\"", Cmd::MatrixState},
    {"\"m4a_dump\"", Cmd::M4aDump},
    {"\"m4a_detect\"", Cmd::M4aDetect},
    {"\"set_keyinput\"", Cmd::SetKeyinput},
    {"\"set_break_pc\"", Cmd::SetBreakPc},
    {"\"symbol\"", Cmd::Symbol},
    {"\"ppu_state\"", Cmd::PpuState},
    {"\"screenshot\"", Cmd::Screenshot},
    {"\"audio_samples\"", Cmd::AudioSamples},
    {"\"audio_cap\"", Cmd::AudioCap},
    {"\"audio_state\"", Cmd::AudioState},
    {"\"audio_trace\"", Cmd::AudioTrace},
    {"\"runtime_trace\"", Cmd::RuntimeTrace},
    {"\"cyc_anchor\"", Cmd::CycAnchor},
    {"\"irq_cap\"", Cmd::IrqCap},
    {"\"mmio_cap\"", Cmd::MmioCap},
    {"\"state_hash\"", Cmd::StateHash},
    {"\"registers\"", Cmd::Registers},
    {"\"counters\"", Cmd::Counters},
    {"\"misses\"", Cmd::Misses},
    {"\"savestate_save\"", Cmd::SavestateSave},
    {"\"fp_save\"", Cmd::FpSave},
    {"\"savestate_load\"", Cmd::SavestateLoad},
    {"\"quit\"", Cmd::Quit},
};

// An explicit "cmd" member decides when the line is a JSON object that has
// one, so that an argument value equal to a command name cannot; other lines
// go by the first quoted name found anywhere.
Cmd recognise(std::string_view line) {
    // The bare word without quotes or braces is accepted for this one command; the table search
    // below needs the quoted form.
    if (line == "ping") return Cmd::Ping;
    if (line.find("\"cmd\"") != std::string_view::npos) {
        json::Value v;
        // A line that does not parse, or whose cmd is not a string, falls through to the text
        // search below instead of being refused.
        if (json::parse(line, v) && v.kind == json::Value::kObject) {
            if (const json::Value* cmd = v.get("cmd"); cmd && cmd->kind == json::Value::kString) {
                for (const Name& n : kNames) {
                    const std::string_view quoted(n.quoted);
                    // Drops the quote marks from the table's text before comparing: "ping" is six
                    // characters with its quotes, and substr(1, 4) leaves the four of the name.
                    // The comparison is exact, so case and stray spaces matter.
                    if (quoted.substr(1, quoted.size() - 2) == cmd->text) return n.cmd;
                }
                // A cmd string that matches no row ends the search. With cmd "nope" and path
                // "quit" the answer is Unknown; going on to the text search would find the quoted
                // quit and shut down.
                return Cmd::Unknown;
            }
        }
    }
    const bool emu = line.find("\"emu_") != std::string_view::npos;
    for (const Name& n : kNames) {
        // In the text search, a line that contains a quoted word starting with emu_ is not taken
        // for the frame command, even if "frame" is in it too. The other names are still tried.
        if (n.cmd == Cmd::Frame && emu) continue;
        if (line.find(n.quoted) != std::string_view::npos) return n.cmd;
    }
    return Cmd::Unknown;
}

// Counters reach the Context as pointers that may be null; one that is not connected reads as
// zero, so replies keep the same members either way.
template <typename T>
T read_counter(const T* p) {
    return p ? *p : T{0};
}

// The synchronised frame counter wins over the PPU's own count when it is there, and without
// either the answer is 0. ppu_state reports ppu.frame_count directly, so its frame can differ from
// the one in other replies.
std::uint64_t frame_number(const TcpDebugServer::Context& ctx) {
    if (ctx.sync_frames) return *ctx.sync_frames;
    return ctx.ppu ? ctx.ppu->frame_count : 0;
}

// Uses the same order of preference as append_registers, the CPU record first and then the
// interpreter, so that pc and the registers in one reply come from the same source.
std::uint32_t program_counter(const TcpDebugServer::Context& ctx) {
    if (ctx.cpu) return ctx.cpu->R[15];
    if (ctx.interp_state) return ctx.interp_state->r[15];
    return 0;
}

// r0..r(last) and the CPSR, from the CPU record or else the interpreter's
// register file; false when neither is there.
bool append_registers(const TcpDebugServer::Context& ctx, int last, std::string& reply) {
    const std::uint32_t* r = nullptr;
    std::uint32_t cpsr = 0;
    if (ctx.cpu) {
        r = ctx.cpu->R;
        cpsr = ctx.cpu->cpsr;
    } else if (ctx.interp_state) {
        r = ctx.interp_state->r;
        cpsr = ctx.interp_state->cpsr.word();
    } else {
        return false;
    }
    // last is inclusive: 14 stops at the link register, 15 adds the program counter. Each item
    // begins with a comma, so the reply must already hold an open object with at least one member.
    for (int i = 0; i <= last; ++i) json::appendf(reply, ",\"r%d\":%u", i, r[i]);
    json::appendf(reply, ",\"cpsr\":%u", cpsr);
    return true;
}

std::uint64_t fnv(const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 0x14650FB0739D0383ull;
    // XORs each byte in before multiplying, and the product wraps at 64 bits. Start value,
    // multiplier and order all shape the result, so changing any of them makes new hashes
    // incomparable with ones recorded earlier.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

void state_hash(const gba::GbaBus& bus, std::string& reply) {
    // The order of the parts fixes the combined hash, and the cycle count is the sixth of them:
    // two machines with equal memory but different cycle counts agree in the five region hashes
    // and differ in "hash". The sizeof expressions rely on these bus members being arrays, not
    // pointers.
    const std::uint64_t parts[6] = {
        fnv(bus.iwram, sizeof bus.iwram), fnv(bus.ewram, sizeof bus.ewram),
        fnv(bus.vram, sizeof bus.vram),   fnv(bus.palette, sizeof bus.palette),
        fnv(bus.oam, sizeof bus.oam),     g_runtime_cycles};
    // Six 64-bit parts make 48 bytes. They are written out lowest byte first by shifting, not
    // copied from memory, so the combined hash does not depend on the host's byte order. Part 1
    // fills bytes 8 to 15.
    std::uint8_t bytes[48];
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 8; ++b)
            bytes[8 * i + b] = static_cast<std::uint8_t>(parts[i] >> (8 * b));
    reply.clear();
    json::appendf(reply,
                  "{\"ok\":true,\"cycles\":%llu,\"iwram\":\"%016llx\",\"ewram\":\"%016llx\","
                  "\"vram\":\"%016llx\","
                  "\"pal\":\"%016llx\",\"oam\":\"%016llx\",\"hash\":\"%016llx\"}",
                  static_cast<ull>(g_runtime_cycles), static_cast<ull>(parts[0]),
                  static_cast<ull>(parts[1]), static_cast<ull>(parts[2]),
                  static_cast<ull>(parts[3]), static_cast<ull>(parts[4]),
                  static_cast<ull>(fnv(bytes, sizeof bytes)));
}

void ppu_state(gba::GbaBus& bus, const gba::GbaPpu& ppu, std::string& reply) {
    gba::GbaIo& io = bus.io;
    reply = "{\"ok\":true";
    json::appendf(reply, ",\"frame\":%llu", static_cast<ull>(ppu.frame_count));
    const auto reg = [&](const char* name, std::uint32_t offset) {
        json::appendf(reply, ",\"%s\":%llu", name, static_cast<ull>(io.read16(offset)));
    };
    // Joins two 16-bit registers into one value, with the lower address as the low half: 0x1234 at
    // 0x28 and 0x0800 at 0x2A give 0x08001234. The result is printed unsigned, so a negative
    // reference point shows up as a large number.
    const auto reg32 = [&](const char* name, std::uint32_t offset) {
        const std::uint32_t v =
            io.read16(offset) | static_cast<std::uint32_t>(io.read16(offset + 2)) << 16;
        json::appendf(reply, ",\"%s\":%llu", name, static_cast<ull>(v));
    };
    reg("dispcnt", 0x00);
    reg("dispstat", 0x04);
    reg("vcount", 0x06);
    char name[16];
    // The control registers lie 2 bytes apart, while the scroll registers come in pairs 4 bytes
    // apart. For n = 2 this reads bg2cnt at 0x0C, bg2hofs at 0x18 and bg2vofs at 0x1A. The name
    // buffer can be reused because reg copies the text into the reply at once.
    for (std::uint32_t n = 0; n < 4; ++n) {
        std::snprintf(name, sizeof name, "bg%ucnt", n);
        reg(name, 0x08 + 2 * n);
        std::snprintf(name, sizeof name, "bg%uhofs", n);
        reg(name, 0x10 + 4 * n);
        std::snprintf(name, sizeof name, "bg%uvofs", n);
        reg(name, 0x12 + 4 * n);
    }
    reg("bg2pa", 0x20);
    reg("bg2pb", 0x22);
    reg("bg2pc", 0x24);
    reg("bg2pd", 0x26);
    reg32("bg2x", 0x28);
    reg32("bg2y", 0x2C);
    reg("bg3pa", 0x30);
    reg("bg3pb", 0x32);
    reg("bg3pc", 0x34);
    reg("bg3pd", 0x36);
    reg32("bg3x", 0x38);
    reg32("bg3y", 0x3C);
    reg("win0h", 0x40);
    reg("win1h", 0x42);
    reg("win0v", 0x44);
    reg("win1v", 0x46);
    reg("winin", 0x48);
    reg("winout", 0x4A);
    reg("mosaic", 0x4C);
    reg("bldcnt", 0x50);
    reg("bldalpha", 0x52);
    reg("bldy", 0x54);
    reply += '}';
}

void screenshot(gba::GbaBus& bus, const gba::GbaPpu& ppu, std::string& reply) {
    const std::uint32_t w = ppu.view_width(), h = ppu.view_height();
    // Three bytes a pixel. Widening w first makes the product a size_t calculation; a 240 by 160
    // view gives 115200 bytes, hence 230400 hex digits in the reply.
    const std::size_t bytes = std::size_t{w} * h * 3;
    std::vector<std::uint8_t> rendered;
    const std::uint8_t* picture = ppu.presented_frame.data();
    // The picture last presented is preferred, as it is what was shown. When no frame has been
    // latched, or the stored one is too small for the current view, a picture is rendered from the
    // present registers and video memory instead.
    if (!ppu.frame_latched || ppu.presented_frame.size() < bytes) {
        // The buffer has at least kFrameBytes even if the view needs less, and only its first
        // `bytes` bytes go into the reply. It must outlive json_emit_hex, since picture points
        // into it, which is why it is declared outside this block.
        rendered.assign(std::max(bytes, gba::GbaPpu::kFrameBytes), 0);
        ppu.render(rendered.data(), bus.io.reg16(0x000), bus.io.regs, bus.vram, bus.oam,
                   bus.palette);
        picture = rendered.data();
    }
    reply.clear();
    reply.reserve(64 + 2 * bytes);
    json::appendf(reply, "{\"ok\":true,\"w\":%u,\"h\":%u,\"data\":", w, h);
    json_emit_hex(reply, picture, bytes);
    reply += '}';
}

// Code and data symbols are looked up independently, so an address may have either name, both or
// neither. A missing name is written as null with offset 0, which keeps the four members present
// in each reply.
void symbol(std::uint64_t addr, std::string& reply) {
    std::uint32_t offset = 0, data_offset = 0;
    const char* name = gba_symbol_lookup(static_cast<std::uint32_t>(addr), &offset);
    const char* data_name = gba_data_symbol_lookup(static_cast<std::uint32_t>(addr), &data_offset);
    reply.clear();
    json::appendf(reply, "{\"ok\":true,\"addr\":%llu,\"name\":", static_cast<ull>(addr));
    if (name) {
        json::append_quoted(reply, name);
        json::appendf(reply, ",\"offset\":%u", offset);
    } else {
        reply += "null,\"offset\":0";
    }
    reply += ",\"data_name\":";
    if (data_name) {
        json::append_quoted(reply, data_name);
        json::appendf(reply, ",\"data_offset\":%u", data_offset);
    } else {
        reply += "null,\"data_offset\":0";
    }
    reply += '}';
}

void matrix_state(const gba::GbaMatrixMemory& m, std::string& reply) {
    reply.clear();
    json::appendf(
        reply,
        "{\"ok\":true,\"active\":%s,\"command\":%u,\"physical\":%u,\"virtual\":%u,\"size\":%u,"
        "\"commands\":%u,\"mappings\":[",
        m.enabled ? "true" : "false", m.command, m.source, m.destination, m.size, m.remap_count);
    for (std::size_t i = 0; i < m.pages.size(); ++i)
        json::appendf(reply, "%s%u", i ? "," : "", m.pages[i]);
    reply += "]}";
}

// Without a ROM the list is empty and the reply is still ok, so a client cannot tell that case
// from a ROM in which nothing was found.
void m4a_detect(const gba::GbaBus& bus, std::string& reply) {
    const std::vector<gba::Mp2kSig> sigs =
        bus.rom ? gba::mp2k_detect(bus.rom, static_cast<std::size_t>(bus.rom_size))
                : std::vector<gba::Mp2kSig>{};
    reply = "{\"ok\":true,\"sigs\":[";
    for (std::size_t i = 0; i < sigs.size(); ++i)
        json::appendf(reply, "%s{\"sound_main_off\":%llu,\"sound_main_ram\":%u}", i ? "," : "",
                      static_cast<ull>(sigs[i].sound_main_off), sigs[i].sound_main_ram);
    reply += "]}";
}

// The path argument of a file command, inside the state folder.
bool request_path(const TcpDebugServer::Context& ctx, std::string_view line, std::string& path,
                  std::string& reply) {
    std::string requested;
    // An absent path and an empty one get the same error. On failure reply already holds the
    // error, so callers just return.
    if (!extract_string(line, "\"path\"", requested) || requested.empty()) {
        emit_error(reply, "missing path");
        return false;
    }
    std::string error;
    if (!resolve_request_path(ctx.state_folder, requested, path, error)) {
        emit_error(reply, error);
        return false;
    }
    return true;
}

// Everything is checked before the first step: a bad n is refused before the key input is touched,
// and the bus is needed only when the request carries keyinput. The keys are set once, ahead of
// the first frame, and not again between frames.
void run_frames(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply,
                const std::function<bool()>& interrupted) {
    if (!ctx.step) return emit_error(reply, "step callback not wired");
    std::uint64_t n = 0;
    if (!extract_uint(line, "\"n\"", n)) return emit_error(reply, "missing n");
    if (n > kMaxRunFrames)
        return emit_error(reply, "n too large (at most " + std::to_string(kMaxRunFrames) + ")");
    std::uint64_t keys = 0;
    if (extract_uint(line, "\"keyinput\"", keys)) {
        if (!ctx.bus) return emit_error(reply, "bus unavailable");
        ctx.bus->io.set_keyinput(static_cast<std::uint16_t>(keys & 0x3FF));
    }
    // The interruption is polled before each step and not once n is reached, so a finished run is
    // not reported as interrupted. A step that returns false ends the loop uncounted: with n = 3
    // and a failing second step, frames is 1 and ok is false. With n = 0 nothing is stepped and ok
    // is true.
    std::uint64_t done = 0;
    bool stopped = false;
    while (done < n && !(stopped = interrupted && interrupted()) && ctx.step()) ++done;
    reply.clear();
    json::appendf(reply, "{\"ok\":%s,\"frames\":%llu,\"frame\":%llu%s}",
                  done == n ? "true" : "false", static_cast<ull>(done),
                  static_cast<ull>(frame_number(ctx)), stopped ? ",\"interrupted\":true" : "");
}

void step_inst(const TcpDebugServer::Context& ctx, std::string& reply) {
    if (!ctx.step_inst) return emit_error(reply, "step_inst callback not wired");
    const bool ok = ctx.step_inst();
    reply.clear();
    json::appendf(
        reply, "{\"ok\":%s,\"pc\":%u,\"frame\":%llu,\"cycles\":%u,\"cycles_elapsed\":%llu",
        ok ? "true" : "false", program_counter(ctx), static_cast<ull>(frame_number(ctx)),
        read_counter(ctx.last_step_cycles), static_cast<ull>(read_counter(ctx.cycles_elapsed)));
    // Stops at r14 because the reply already carries r15 as pc. The result can be ignored: with
    // neither register source the reply simply lacks these members and is still closed properly
    // below.
    append_registers(ctx, 14, reply);
    reply += '}';
}

void counters(const TcpDebugServer::Context& ctx, std::string& reply) {
    reply.clear();
    json::appendf(
        reply,
        "{\"ok\":true,\"steps\":%llu,\"irq_entries\":%llu,\"swi_entries\":%llu,\"halt_steps\":%llu,"
        "\"vblank_irqs_raised\":%llu,\"cycles_elapsed\":%llu,\"last_step_cycles\":%u,"
        "\"sync_frames\":%llu}",
        static_cast<ull>(read_counter(ctx.steps)), static_cast<ull>(read_counter(ctx.irq_entries)),
        static_cast<ull>(read_counter(ctx.swi_entries)),
        static_cast<ull>(read_counter(ctx.halt_steps)),
        static_cast<ull>(read_counter(ctx.vblank_irqs_raised)),
        static_cast<ull>(read_counter(ctx.cycles_elapsed)), read_counter(ctx.last_step_cycles),
        static_cast<ull>(read_counter(ctx.sync_frames)));
}

void savestate_save(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
    if (!ctx.savestate_save) return emit_error(reply, "savestate_save callback not wired");
    std::string path;
    if (!request_path(ctx, line, path, reply)) return;
    std::string error;
    // The callback may fail without giving a reason; the fixed text then keeps the error from
    // being empty.
    if (!ctx.savestate_save(path, error))
        return emit_error(reply, error.empty() ? "savestate_save failed" : error);
    // The reply names the path as the client sent it, not the resolved one inside the state
    // folder. request_path has already read this argument successfully, so the result needs no
    // check.
    std::string requested;
    extract_string(line, "\"path\"", requested);
    reply = "{\"ok\":true,\"saved\":";
    json::append_quoted(reply, requested);
    reply += '}';
}

void savestate_load(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
    if (!ctx.savestate_load) return emit_error(reply, "savestate_load callback not wired");
    std::string path;
    if (!request_path(ctx, line, path, reply)) return;
    std::string error;
    if (!ctx.savestate_load(path, error))
        return emit_error(reply, error.empty() ? "savestate_load failed" : error);
    reply.clear();
    // Both values are read after the callback has returned, so they describe the machine after the
    // load, not before it.
    json::appendf(reply, "{\"ok\":true,\"pc\":%u,\"frame\":%llu}", program_counter(ctx),
                  static_cast<ull>(frame_number(ctx)));
}

void fp_save(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
    if (!ctx.fp_save)
        return emit_error(reply, "fp_save callback not wired (insn fingerprinting unavailable)");
    std::string path;
    if (!request_path(ctx, line, path, reply)) return;
    std::uint32_t count = 0;
    std::string error;
    if (!ctx.fp_save(path, count, error))
        return emit_error(reply, error.empty() ? "fp_save failed" : error);
    reply.clear();
    json::appendf(reply, "{\"ok\":true,\"count\":%u}", count);
}

// Lists the commands whose cases in dispatch use the bus without testing it; leaving one out would
// let dispatch dereference a null pointer. PpuState and Screenshot are absent because they test
// the bus and the PPU together and answer "ppu unavailable".
bool needs_bus(Cmd c) {
    switch (c) {
        case Cmd::ReadOam:
        case Cmd::ReadPal:
        case Cmd::ReadVram:
        case Cmd::ReadIwram:
        case Cmd::ReadEwram:
        case Cmd::ReadIo:
        case Cmd::MatrixState:
        case Cmd::M4aDump:
        case Cmd::M4aDetect:
        case Cmd::SetKeyinput:
        case Cmd::AudioSamples:
        case Cmd::AudioCap:
        case Cmd::AudioState:
        case Cmd::AudioTrace:
        case Cmd::StateHash:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Recognises the line by the same rules as dispatch, so a pause or quit found here is also one
// when the line is later dispatched.
bool interrupts_long_request(std::string_view line) {
    const Cmd cmd = recognise(line);
    return cmd == Cmd::Pause || cmd == Cmd::Quit;
}

// Leaves exactly one reply for each line, success or error. quit is set to true by the quit
// command and otherwise left as it was, so the caller must initialise it. interrupted may be
// empty; only run_frames uses it.
void dispatch(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply,
              bool& quit, const std::function<bool()>& interrupted) {
    reply.clear();
    // The hook sees each line before the built-in commands and can replace any of them, ping and
    // quit included. If it declines by returning false, whatever it wrote to reply is thrown away
    // so that cases which append start from empty text.
    if (ctx.command_hook) {
        const std::string copy(line);
        if (ctx.command_hook(copy, reply)) return;
        reply.clear();
    }
    const Cmd cmd = recognise(line);
    // From here on the cases named in needs_bus may dereference bus freely; other cases must check
    // it themselves.
    if (needs_bus(cmd) && !ctx.bus) return emit_error(reply, "bus unavailable");
    gba::GbaBus* bus = ctx.bus;
    std::uint64_t value = 0;
    switch (cmd) {
        case Cmd::Ping:
            reply = "{\"ok\":true,\"who\":\"corvane_native\"}";
            return;
        case Cmd::RunFrames:
            return run_frames(ctx, line, reply, interrupted);
        case Cmd::Frame:
            json::appendf(reply, "{\"ok\":true,\"%s\":%llu}", "frame",
                          static_cast<ull>(frame_number(ctx)));
            return;
        case Cmd::StepInst:
            return step_inst(ctx, reply);
        case Cmd::Step:
        case Cmd::StepToVblank: {
            if (!ctx.step) return emit_error(reply, "step callback not wired");
            const bool ok = ctx.step();
            json::appendf(reply, "{\"ok\":%s,\"frame\":%llu}", ok ? "true" : "false",
                          static_cast<ull>(frame_number(ctx)));
            return;
        }
        case Cmd::Continue:
        case Cmd::Resume:
            if (ctx.resume) ctx.resume();
            reply = "{\"ok\":true,\"run\":\"running\"}";
            return;
        case Cmd::Pause:
            if (ctx.pause) ctx.pause();
            reply = ctx.run_status ? ctx.run_status() : "{\"ok\":true,\"run\":\"paused\"}";
            return;
        case Cmd::RunStatus:
            reply =
                ctx.run_status ? ctx.run_status() : "{\"ok\":false,\"error\":\"no run_status\"}";
            return;
        case Cmd::ReadOam:
            // The last argument is where the region starts in the GBA's address space, and sizeof
            // gives the whole region because the member is an array.
            return cmd_read_region(bus->oam, sizeof bus->oam, line, reply, 0x07000000);
        case Cmd::ReadPal:
            return cmd_read_region(bus->palette, sizeof bus->palette, line, reply, 0x05000000);
        case Cmd::ReadVram:
            return cmd_read_region(bus->vram, sizeof bus->vram, line, reply, 0x06000000);
        case Cmd::ReadIwram:
            return cmd_read_region(bus->iwram, sizeof bus->iwram, line, reply, 0x03000000);
        case Cmd::ReadEwram:
            return cmd_read_region(bus->ewram, sizeof bus->ewram, line, reply, 0x02000000);
        case Cmd::ReadIo:
            return cmd_read_io_dynamic(*bus, line, reply);
        case Cmd::MatrixState:
            return matrix_state(bus->matrix, reply);
        case Cmd::M4aDump:
            gba::mp2k_dump_live(*bus, reply);
            return;
        case Cmd::M4aDetect:
            return m4a_detect(*bus, reply);
        case Cmd::SetKeyinput:
            if (!extract_uint(line, "\"value\"", value)) return emit_error(reply, "missing value");
            // The GBA has ten keys, so just the low ten bits are kept: 0xFFFF becomes 0x3FF.
            // run_frames applies the same mask to its keyinput.
            bus->io.set_keyinput(static_cast<std::uint16_t>(value & 0x3FF));
            reply = "{\"ok\":true}";
            return;
        case Cmd::SetBreakPc:
            if (!extract_uint(line, "\"value\"", value)) return emit_error(reply, "missing value");
            runtime_set_break_pc(static_cast<std::uint32_t>(value));
            reply = "{\"ok\":true}";
            return;
        case Cmd::Symbol:
            if (!extract_uint(line, "\"addr\"", value)) return emit_error(reply, "missing addr");
            return symbol(value, reply);
        case Cmd::PpuState:
            if (!bus || !ctx.ppu) return emit_error(reply, "ppu unavailable");
            return ppu_state(*bus, *ctx.ppu, reply);
        case Cmd::Screenshot:
            if (!bus || !ctx.ppu) return emit_error(reply, "ppu unavailable");
            return screenshot(*bus, *ctx.ppu, reply);
        case Cmd::AudioSamples:
            return cmd_audio_samples(ctx, *bus, line, reply);
        case Cmd::AudioCap:
            return cmd_audio_cap(*bus, line, reply);
        case Cmd::AudioState:
            return cmd_audio_state(*bus, reply);
        case Cmd::AudioTrace:
            return cmd_audio_trace(*bus, line, reply);
        case Cmd::RuntimeTrace:
            return cmd_runtime_trace(ctx, line, reply);
        case Cmd::CycAnchor:
            return cmd_cyc_anchor(line, reply);
        case Cmd::IrqCap:
            return cmd_irq_cap(line, reply);
        case Cmd::MmioCap:
            return cmd_mmio_cap(line, reply);
        case Cmd::StateHash:
            return state_hash(*bus, reply);
        case Cmd::Registers:
            reply = "{\"ok\":true";
            // The reply has been started by now, but emit_error assigns the whole text, so no
            // half-written object is sent.
            if (!append_registers(ctx, 15, reply)) return emit_error(reply, "cpu unavailable");
            reply += '}';
            return;
        case Cmd::Counters:
            return counters(ctx, reply);
        case Cmd::Misses:
            if (!ctx.misses_query) return emit_error(reply, "misses_query callback not wired");
            reply = ctx.misses_query();
            return;
        case Cmd::SavestateSave:
            return savestate_save(ctx, line, reply);
        case Cmd::FpSave:
            return fp_save(ctx, line, reply);
        case Cmd::SavestateLoad:
            return savestate_load(ctx, line, reply);
        case Cmd::Quit:
            reply = "{\"ok\":true,\"bye\":true}";
            quit = true;
            return;
        case Cmd::Unknown:
            break;
    }
    emit_error(reply, "unknown command");
}

}  // namespace corvane::debug
