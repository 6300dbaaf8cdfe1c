// One debug-protocol request line through the dispatcher, over a machine
// and a Context whose callbacks run no guest code. Every reply must be one
// JSON object on one line; a path handed to a file callback must lie inside
// the state folder; only the quit command may end the connection.
#include <cstring>

#include "debug/request.h"
#include "debug/tcp_debug_server.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "harness.h"
#include "host/json.h"
#include "runtime/runtime.h"

namespace corvane::fuzz {

namespace {

// The callbacks in Rig open no file, so this name serves only as the prefix that check_path
// compares.
constexpr const char* kFolder = "states";

// Shared by the three callbacks that receive a path, so the check runs on the path as the
// dispatcher hands it over, not on the text of the request.
void check_path(const std::string& path) {
    // The slash belongs to the prefix: "states/x" passes, while "states2/x" and plain "states"
    // fail.
    require(path.rfind(std::string(kFolder) + "/", 0) == 0,
            "a request path outside the state folder");
    std::size_t start = 0;
    // Walks the components between separators, with a backslash counting as one too. In
    // "states/../x" the second component spans offsets 7 to 9 and fails; "a..b" passes because
    // only a whole component is compared. Without a further separator, end becomes the size and
    // start passes it, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        require(path.compare(start, end - start, "..") != 0, "a request path that climbs out");
        start = end + 1;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
    // as control bytes.
    for (const char c : path)
        require(static_cast<unsigned char>(c) >= 0x20, "a request path with control bytes");
}

// ctx and bus.io hold raw pointers to the other members, so a Rig must stay where it was built; a
// copy would still point into the first one.
struct Rig {
    gba::GbaBus bus;
    gba::GbaPpu ppu;
    std::uint64_t counters[7] = {1, 2, 3, 4, 5, 6, 7};
    std::uint32_t last = 8;
    debug::TcpDebugServer::Context ctx;

    Rig() {
        bus.rtc.set_host_clock(&kFrozenHostClock);
        bus.io.ppu = &ppu;
        // Each byte holds the low eight bits of its offset, so offset 0x10 reads 0x10 and the
        // pattern repeats every 256 bytes.
        for (std::size_t i = 0; i < sizeof bus.ewram; ++i)
            bus.ewram[i] = static_cast<std::uint8_t>(i);
        ctx.cpu = &g_cpu;
        ctx.bus = &bus;
        ctx.ppu = &ppu;
        ctx.step = [] { return true; };
        ctx.step_inst = [] { return true; };
        // Fails on purpose, with quotes and the request's own path in the error text: if that text
        // went into the reply unescaped, the reply would no longer parse as JSON.
        ctx.savestate_save = [](const std::string& path, std::string& error) {
            check_path(path);
            error = "not here: \"" + path + "\"";
            return false;
        };
        ctx.savestate_load = [](const std::string& path, std::string&) {
            check_path(path);
            return true;
        };
        ctx.fp_save = [](const std::string& path, std::uint32_t& count, std::string&) {
            check_path(path);
            count = 3;
            return true;
        };
        // Hands out at most one blank entry and leaves the buffer untouched when max is 0.
        ctx.trace_copy = [](RuntimeTraceEntry* out, std::uint32_t max) {
            if (max > 0) out[0] = RuntimeTraceEntry{};
            return max > 0 ? 1u : 0u;
        };
        ctx.irq_entries = &counters[0];
        ctx.swi_entries = &counters[1];
        ctx.halt_steps = &counters[2];
        ctx.vblank_irqs_raised = &counters[3];
        ctx.steps = &counters[4];
        ctx.cycles_elapsed = &counters[5];
        ctx.sync_frames = &counters[6];
        ctx.last_step_cycles = &last;
        ctx.misses_query = [] { return std::string("{\"ok\":true,\"misses\":[]}"); };
        ctx.resume = [] {};
        ctx.pause = [] {};
        ctx.run_status = [] { return std::string("{\"ok\":true,\"run\":\"paused\"}"); };
        ctx.state_folder = kFolder;
    }
};

}  // namespace

// These inputs carry no selector byte, since fuzz_one takes the whole input as the request. They
// mix a bare word, JSON requests, a path with a quote and one that climbs.
std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    for (const char* line : {"ping",
                             R"({"cmd":"run_frames","n":3,"keyinput":"0x3FF"})",
                             R"({"cmd":"read_ewram","addr":"0x02000010","len":16})",
                             R"({"cmd":"read_io","addr":4,"len":2})",
                             R"({"cmd":"savestate_save","path":"a\"b.state"})",
                             R"({"cmd":"savestate_load","path":"../x"})",
                             R"({"cmd":"fp_save","path":"sub/fp.bin"})",
                             R"({"cmd":"symbol","addr":134217728})",
                             R"({"cmd":"audio_cap","start":5,"count":3})",
                             R"({"cmd":"audio_samples","max":10})",
                             R"({"cmd":"irq_cap","count":2})",
                             R"({"cmd":"mmio_cap","start":1})",
                             R"({"cmd":"runtime_trace","max":1})",
                             R"({"cmd":"cyc_anchor","pc":"0x08000000"})",
                             R"({"cmd":"ppu_state"})",
                             R"({"cmd":"state_hash"})",
                             R"({"cmd":"registers"})",
                             R"({"cmd":"counters"})",
                             R"({"cmd":"matrix_state"})",
                             R"({"cmd":"m4a_dump"})",
                             R"({"x":"frame","emu_y":1,"z":"step_inst"})",
                             R"({"cmd":"set_break_pc","value":0})",
                             R"({"cmd":"quit"})"})
        seeds.emplace_back(line, line + std::strlen(line));
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept, so what a request changes in it is still there for the
    // next.
    static Rig rig;
    // As the transport frames it: up to the first line feed, less a
    // carriage return before it.
    std::string_view line(reinterpret_cast<const char*>(data), size);
    // Without a line feed the whole input is the line. "ping\r\nquit" becomes "ping"; an empty
    // line is dispatched too and still needs a JSON reply.
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string reply;
    bool quit = false;
    debug::dispatch(rig.ctx, line, reply, quit);
    // Checked apart from the parse, because JSON permits line feeds between tokens.
    require(reply.find('\n') == std::string::npos, "a reply spans lines");
    json::Value v;
    std::string error;
    if (!json::parse(reply, v, &error) || v.kind != json::Value::kObject)
        fail("a reply that is no JSON object (" + error + "): " + reply.substr(0, 200));
    if (quit) require(reply == "{\"ok\":true,\"bye\":true}", "quit without its reply");
    // The break address lives outside the rig, and a request may have set it; cleared here so that
    // it does not carry over into the next input.
    runtime_set_break_pc(0);
}

}  // namespace corvane::fuzz
