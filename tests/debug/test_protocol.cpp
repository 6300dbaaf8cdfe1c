// The debug protocol's dispatcher: which command a line names, each
// command's arguments, errors and reply, and what a Context without a
// member answers.
#include <gtest/gtest.h>

#include <vector>

#include "armv4t/interpreter/cpu_state.h"
#include "debug/request.h"
#include "debug_machine.h"
#include "protocol_fixture.h"
#include "runtime/gba_symbol_map.h"

namespace {

using corvane::debug::TcpDebugServer;
using debug_test::error_of;
using debug_test::reply_json;
using debug_test::reply_text;

TEST(Protocol, RecognitionOrderAndTheExplicitCommandMember) {
    TcpDebugServer::Context ctx;
    int steps = 0;
    // The step callback does not advance this counter, so the replies show 41 throughout and
    // `steps` tells whether a step command ran.
    uint64_t frames = 41;
    ctx.sync_frames = &frames;
    ctx.step = [&] {
        ++steps;
        return true;
    };
    struct Case {
        const char* line;
        const char* reply;
        int steps;
    };
    // A bare word has to be the whole line, so "pingpong" is unknown. An explicit cmd member
    // decides alone, even when its value is unknown and a known name stands elsewhere. Without
    // one, the quoted names are tried in a fixed order: "step" before "frame", and "frame" before
    // "step_to_vblank". The quotes take part in the match, so "step" is not found inside
    // "step_inst".
    const Case cases[] = {
        {"ping", R"({"ok":true,"who":"corvane_native"})", 0},
        {R"({"cmd":"ping"})", R"({"ok":true,"who":"corvane_native"})", 0},
        {R"({"cmd":"step","note":"ping"})", R"({"ok":true,"frame":41})", 1},
        {R"(x "ping" y)", R"({"ok":true,"who":"corvane_native"})", 0},
        {"", R"({"ok":false,"error":"unknown command"})", 0},
        {"pingpong", R"({"ok":false,"error":"unknown command"})", 0},
        {R"({"cmd":"nothing"})", R"({"ok":false,"error":"unknown command"})", 0},
        {R"({"cmd":"nothing","frame":1})", R"({"ok":false,"error":"unknown command"})", 0},
        // Without an explicit member a later name loses to an earlier one.
        {R"({"x":"step_to_vblank","frame":2})", R"({"ok":true,"frame":41})", 0},
        {R"({"cmd":"step_to_vblank","frame":2})", R"({"ok":true,"frame":41})", 1},
        {R"({"x":"step_inst"})", R"({"ok":false,"error":"step_inst callback not wired"})", 0},
        {R"({"x":"step"})", R"({"ok":true,"frame":41})", 1},
        {R"({"x":"frame","emu_y":1,"z":"step"})", R"({"ok":true,"frame":41})", 1},
        // A line that is not JSON goes by the quoted names.
        {R"({"cmd":"quit" broken "frame")", R"({"ok":true,"frame":41})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        steps = 0;
        EXPECT_EQ(reply_text(ctx, c.line), c.reply);
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(Protocol, TheCommandHookSeesEveryLineFirst) {
    TcpDebugServer::Context ctx;
    std::vector<std::string> seen;
    // True means the hook has answered and its reply is sent. False passes the line on to the
    // built-in commands, and whatever the hook wrote into `reply` is dropped.
    ctx.command_hook = [&](const std::string& line, std::string& reply) {
        seen.push_back(line);
        if (line.find("touch_") == std::string::npos) {
            reply = "garbage the server must not send";
            return false;
        }
        reply = R"({"ok":true,"touched":1})";
        return true;
    };
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"touch_status"})"), R"({"ok":true,"touched":1})");
    EXPECT_EQ(reply_text(ctx, "ping"), R"({"ok":true,"who":"corvane_native"})");
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"cmd":"touch_status"})", "ping"}));
}

TEST(Protocol, RunFrames) {
    debug_test::DebugMachine m;
    TcpDebugServer::Context ctx;
    ctx.bus = m.bus.get();
    ctx.ppu = m.ppu.get();
    int calls = 0, fail_at = -1;
    // Fails on call number `fail_at`. The count starts at 1 here, so -1 stands for a run without
    // failure.
    ctx.step = [&] { return ++calls != fail_at; };
    struct Case {
        const char* line;
        int fail_at;
        const char* reply;
        int calls;
    };
    // `frames` counts the completed frames: with n 5 and a failure on the third call it is 2 after
    // 3 calls. The limit of 36000 is itself allowed; that case fails on its first step, which
    // keeps it short. A refused n runs no step, and a negative one counts as missing. `frame`
    // stays 0 because this callback does not run the PPU.
    const Case cases[] = {
        {R"({"cmd":"run_frames","n":0})", -1, R"({"ok":true,"frames":0,"frame":0})", 0},
        {R"({"cmd":"run_frames","n":3})", -1, R"({"ok":true,"frames":3,"frame":0})", 3},
        {R"({"cmd":"run_frames","n":5})", 3, R"({"ok":false,"frames":2,"frame":0})", 3},
        {R"({"cmd":"run_frames","n":36000})", 1, R"({"ok":false,"frames":0,"frame":0})", 1},
        {R"({"cmd":"run_frames","n":36001})", -1,
         R"x({"ok":false,"error":"n too large (at most 36000)"})x", 0},
        {R"({"cmd":"run_frames","keyinput":5})", -1, R"({"ok":false,"error":"missing n"})", 0},
        {R"({"cmd":"run_frames","n":-2})", -1, R"({"ok":false,"error":"missing n"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        calls = 0;
        fail_at = c.fail_at;
        EXPECT_EQ(reply_text(ctx, c.line), c.reply);
        EXPECT_EQ(calls, c.calls);
    }
    // Asked before every frame: the run ends where it is and says so.
    calls = 0;
    fail_at = -1;
    int asked = 0;
    // False for the first four questions and true on the fifth. Four steps have run by then, which
    // shows that the question comes before the frame and not after it.
    const std::function<bool()> interrupted = [&] { return ++asked > 4; };
    std::string reply;
    bool quit = false;
    corvane::debug::dispatch(ctx, R"({"cmd":"run_frames","n":36000})", reply, quit, interrupted);
    EXPECT_EQ(reply, R"({"ok":false,"frames":4,"frame":0,"interrupted":true})");
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(corvane::debug::interrupts_long_request(R"({"cmd":"pause"})"));
    EXPECT_TRUE(corvane::debug::interrupts_long_request(R"({"cmd":"quit"})"));
    EXPECT_FALSE(corvane::debug::interrupts_long_request(R"({"cmd":"ping","note":"pause"})"));
    EXPECT_FALSE(corvane::debug::interrupts_long_request("ping"));

    // The key register takes ten bits. 1023 is 0x3FF and arrives whole; 1024 is 0x400, has its low
    // ten bits clear and arrives as 0.
    reply_text(ctx, R"({"cmd":"run_frames","n":1,"keyinput":1023})");
    EXPECT_EQ(m.bus->io.reg16(0x130), 0x3FF);
    reply_text(ctx, R"({"cmd":"run_frames","n":1,"keyinput":1024})");
    EXPECT_EQ(m.bus->io.reg16(0x130), 0);

    ctx.bus = nullptr;
    calls = 0;
    EXPECT_EQ(error_of(ctx, R"({"cmd":"run_frames","n":2,"keyinput":1})"), "bus unavailable");
    EXPECT_EQ(calls, 0);
    ctx.step = nullptr;
    EXPECT_EQ(error_of(ctx, R"({"cmd":"run_frames","n":2})"), "step callback not wired");
}

TEST(Protocol, FrameAndProgramCounterFallBacks) {
    debug_test::DebugMachine m;
    m.ppu->frame_count = 17;
    // Set although `ctx.cpu` is still null: the first replies must show pc 0, so the global is not
    // read behind the context's back.
    g_cpu.R[15] = 0x08000123;
    armv4t::CPUState interp{};
    interp.r[15] = 0x0300ABCD;
    TcpDebugServer::Context ctx;
    ctx.savestate_load = [](const std::string&, std::string&) { return true; };
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"frame"})"), R"({"ok":true,"frame":0})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"savestate_load","path":"a"})"),
              R"({"ok":true,"pc":0,"frame":0})");
    // Frame number: `sync_frames` if set, else the PPU's count, else 0. Program counter: `cpu`,
    // else `interp_state`, else 0. 50375629 is 0x0300ABCD from the interpreter.
    ctx.ppu = m.ppu.get();
    ctx.interp_state = &interp;
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"frame"})"), R"({"ok":true,"frame":17})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"savestate_load","path":"a"})"),
              R"({"ok":true,"pc":50375629,"frame":17})");
    // Both sources added here are preferred to the ones set above, which stay wired. 134218019 is
    // 0x08000123, the value in g_cpu.
    uint64_t sync = 5;
    ctx.sync_frames = &sync;
    ctx.cpu = &g_cpu;
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"savestate_load","path":"a"})"),
              R"({"ok":true,"pc":134218019,"frame":5})");
}

TEST(Protocol, RegistersAndSingleSteps) {
    TcpDebugServer::Context ctx;
    EXPECT_EQ(error_of(ctx, R"({"cmd":"registers"})"), "cpu unavailable");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"step_inst"})"), "step_inst callback not wired");

    armv4t::CPUState interp{};
    for (int i = 0; i < 16; ++i) interp.r[i] = 100 + i;
    interp.cpsr = armv4t::CPSR::from_word(0xA000003F);  // N, C, T, System
    ctx.interp_state = &interp;
    corvane::json::Value v = reply_json(ctx, R"({"cmd":"registers"})");
    EXPECT_EQ(v.integer("r0", -1), 100);
    EXPECT_EQ(v.integer("r15", -1), 115);
    EXPECT_EQ(v.integer("cpsr", -1), 0xA000003F);

    ArmCpuState cpu{};
    // Values with the top bit set show that registers are written as unsigned: r0 is 4294967040,
    // not a negative number.
    for (int i = 0; i < 16; ++i) cpu.R[i] = 0xFFFFFF00u + i;
    cpu.cpsr = 0x6000001F;
    ctx.cpu = &cpu;
    uint32_t last = 9;
    // 2 to the power of 40, so a reply cut to 32 bits would show 0.
    uint64_t elapsed = 1ull << 40;
    ctx.last_step_cycles = &last;
    ctx.cycles_elapsed = &elapsed;
    bool step_ok = true;
    // Moves r15 from 0xFFFFFF0F to 0xFFFFFF11. The reply gives pc 4294967057, which is the new
    // value, so the registers are read after the step.
    ctx.step_inst = [&] {
        cpu.R[15] += 2;
        return step_ok;
    };
    const std::string reply = reply_text(ctx, R"({"cmd":"step_inst"})");
    EXPECT_EQ(
        reply.rfind(
            R"({"ok":true,"pc":4294967057,"frame":0,"cycles":9,"cycles_elapsed":1099511627776,"r0":4294967040,)",
            0),
        0u)
        << reply;
    v = reply_json(ctx, R"({"cmd":"registers"})");
    EXPECT_EQ(v.integer("r15", -1), 0xFFFFFF11);
    EXPECT_EQ(v.integer("cpsr", -1), 0x6000001F);
    // A failed step turns `ok` false but still reports the registers. They go up to r14: r15 is
    // already there as pc.
    step_ok = false;
    v = reply_json(ctx, R"({"cmd":"step_inst"})");
    EXPECT_FALSE(v.get("ok")->boolean);
    EXPECT_EQ(v.integer("r14", -1), 0xFFFFFF0E);
    EXPECT_EQ(v.get("r15"), nullptr);

    // With neither CPU source the pc is 0 and the register members are gone, while the cycle
    // counters stay. `ok` is false because `step_ok` still is.
    ctx.cpu = nullptr;
    ctx.interp_state = nullptr;
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"step_inst"})"),
              R"({"ok":false,"pc":0,"frame":0,"cycles":9,"cycles_elapsed":1099511627776})");
}

TEST(Protocol, RunControlAndCounters) {
    TcpDebugServer::Context ctx;
    // Continue and pause answer even with no callback behind them, while run_status and misses
    // report an error.
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused"})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"run_status"})"),
              R"({"ok":false,"error":"no run_status"})");
    // A counter without a pointer reads as 0.
    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"counters"})"),
        R"({"ok":true,"steps":0,"irq_entries":0,"swi_entries":0,"halt_steps":0,"vblank_irqs_raised":0,"cycles_elapsed":0,"last_step_cycles":0,"sync_frames":0})");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"misses"})"), "misses_query callback not wired");

    std::vector<std::string> calls;
    ctx.resume = [&] { calls.push_back("resume"); };
    ctx.pause = [&] { calls.push_back("pause"); };
    ctx.run_status = [&] { return std::string(R"({"ok":true,"run":"paused","parked":true})"); };
    ctx.misses_query = [] { return std::string(R"({"ok":true,"misses":[]})"); };
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"resume"})"), R"({"ok":true,"run":"running"})");
    // A wired run_status supplies the reply to pause, so it can add what the fixed text lacks,
    // such as `parked`.
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused","parked":true})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"misses"})"), R"({"ok":true,"misses":[]})");
    EXPECT_EQ(calls, (std::vector<std::string>{"resume", "pause"}));

    // Eight different values over the two variables, so a pair of swapped counters shows in the
    // reply. 7 is missing here because `last` carries it.
    uint64_t c[7] = {1, 2, 3, 4, 5, 6, 8};
    uint32_t last = 7;
    ctx.irq_entries = &c[0];
    ctx.swi_entries = &c[1];
    ctx.halt_steps = &c[2];
    ctx.vblank_irqs_raised = &c[3];
    ctx.steps = &c[4];
    ctx.cycles_elapsed = &c[5];
    ctx.sync_frames = &c[6];
    ctx.last_step_cycles = &last;
    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"counters"})"),
        R"({"ok":true,"steps":5,"irq_entries":1,"swi_entries":2,"halt_steps":3,"vblank_irqs_raised":4,"cycles_elapsed":6,"last_step_cycles":7,"sync_frames":8})");

    bool quit = false;
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"quit"})", &quit), R"({"ok":true,"bye":true})");
    EXPECT_TRUE(quit);
    reply_text(ctx, "ping", &quit);
    EXPECT_FALSE(quit);
}

TEST(Protocol, FileCommandsStayInTheStateFolderAndEscapeWhatTheyEcho) {
    TcpDebugServer::Context ctx;
    EXPECT_EQ(error_of(ctx, R"({"cmd":"savestate_save","path":"a"})"),
              "savestate_save callback not wired");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"savestate_load","path":"a"})"),
              "savestate_load callback not wired");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"fp_save","path":"a"})"),
              "fp_save callback not wired (insn fingerprinting unavailable)");

    std::vector<std::string> paths;
    std::string answer;
    bool result = true;
    // Records the path it is given, then returns `result` and hands back `answer` as the error
    // text.
    const auto file_op = [&](const std::string& path, std::string& error) {
        paths.push_back(path);
        error = answer;
        return result;
    };
    ctx.savestate_save = file_op;
    ctx.savestate_load = file_op;
    ctx.fp_save = [&](const std::string& path, std::uint32_t& count, std::string& error) {
        paths.push_back(path);
        count = 12;
        error = answer;
        return result;
    };
    // The callbacks get the folder joined to the path, while the savestate_save reply echoes the
    // path as the client sent it, with its quote escaped.
    ctx.state_folder = "states";
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"savestate_save","path":"a\"b"})"),
              R"({"ok":true,"saved":"a\"b"})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"fp_save","path":"fp.bin"})"), R"({"ok":true,"count":12})");
    EXPECT_EQ(paths, (std::vector<std::string>{"states/a\"b", "states/fp.bin"}));

    paths.clear();
    // The path is checked before the callback is called: `paths` stays empty. An absent, empty or
    // non-string path is reported as missing.
    for (const char* cmd : {"savestate_save", "savestate_load", "fp_save"}) {
        SCOPED_TRACE(cmd);
        const std::string head = std::string(R"({"cmd":")") + cmd + "\"";
        EXPECT_EQ(error_of(ctx, head + "}"), "missing path");
        EXPECT_EQ(error_of(ctx, head + R"(,"path":""})"), "missing path");
        EXPECT_EQ(error_of(ctx, head + R"(,"path":7})"), "missing path");
        EXPECT_EQ(error_of(ctx, head + R"(,"path":"/etc/passwd"})"),
                  "path must be relative to the states folder");
        EXPECT_EQ(error_of(ctx, head + R"(,"path":"../../x"})"),
                  "path must stay inside the states folder");
    }
    EXPECT_TRUE(paths.empty());

    // With no text from the callback, the reply falls back to the command's name and "failed"; a
    // text from the callback is passed on.
    result = false;
    EXPECT_EQ(error_of(ctx, R"({"cmd":"savestate_save","path":"x"})"), "savestate_save failed");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"savestate_load","path":"x"})"), "savestate_load failed");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"fp_save","path":"x"})"), "fp_save failed");
    answer = "snapshot: cannot open for read: states/\"odd\"\n";
    EXPECT_EQ(error_of(ctx, R"({"cmd":"savestate_load","path":"x"})"), answer);
}

TEST(Protocol, KeysBreakPointsAndSymbols) {
    debug_test::DebugMachine m;
    TcpDebugServer::Context ctx;
    ctx.bus = m.bus.get();
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"set_keyinput","value":"0x3F7"})"), R"({"ok":true})");
    EXPECT_EQ(m.bus->io.reg16(0x130), 0x3F7);
    EXPECT_EQ(error_of(ctx, R"({"cmd":"set_keyinput"})"), "missing value");
    // The value is 2 to the power of 32 and the break address has 32 bits, so the upper half is
    // lost and 0 is stored.
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"set_break_pc","value":4294967296})"), R"({"ok":true})");
    EXPECT_EQ(g_runtime_break_pc, 0u);
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"set_break_pc","value":"0x080001C4"})"), R"({"ok":true})");
    EXPECT_EQ(g_runtime_break_pc, 0x080001C4u);
    EXPECT_EQ(error_of(ctx, R"({"cmd":"set_break_pc"})"), "missing value");
    // The break address is a global; clearing it keeps the tests that follow in this process free
    // of it.
    corvane::runtime_set_break_pc(0);

    EXPECT_EQ(error_of(ctx, R"({"cmd":"symbol"})"), "missing addr");
    // Names are quoted by the one escaper, whatever they hold.
    const uint32_t cart_count = gba_symbol_cart_count();
    static const GbaSymbolEntry table[] = {{0x08000000, 16, "start"},
                                           {0x08000100, 8, "odd \"name\"\\"}};
    static const GbaSymbolEntry data[] = {{0x03000000, 4, "counter"}};
    gba_symbol_register_cart(table, 2);
    gba_data_symbol_register_cart(data, 1);
    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"symbol","addr":134217728})"),
        R"({"ok":true,"addr":134217728,"name":"start","offset":0,"data_name":null,"data_offset":0})");
    // 0x08000104 lies 4 bytes into the eight-byte symbol at 0x08000100, hence the offset. The
    // address itself is echoed in decimal.
    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"symbol","addr":"0x08000104"})"),
        R"({"ok":true,"addr":134217988,"name":"odd \"name\"\\","offset":4,"data_name":null,"data_offset":0})");
    // 50331650 is 0x03000002, two bytes into `counter`. Code and data names are looked up
    // separately, and the one not found is null with offset 0.
    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"symbol","addr":50331650})"),
        R"({"ok":true,"addr":50331650,"name":null,"offset":0,"data_name":"counter","data_offset":2})");
    gba_symbol_register_cart(kGbaSymbolMap, cart_count);
    gba_data_symbol_register_cart(nullptr, 0);
}

TEST(Protocol, CommandsThatNeedTheMachineSayWhatIsMissing) {
    TcpDebugServer::Context ctx;
    // The line carries addr, len and value together, so a command that needs one of these has it,
    // and the missing bus is what remains to report.
    for (const char* cmd :
         {"read_oam", "read_pal", "read_vram", "read_iwram", "read_ewram", "read_io",
          "matrix_state", "m4a_dump", "m4a_detect", "set_keyinput", "audio_samples", "audio_cap",
          "audio_state", "audio_trace", "state_hash"})
        EXPECT_EQ(
            error_of(ctx, std::string(R"({"cmd":")") + cmd + R"(","addr":0,"len":1,"value":1})"),
            "bus unavailable")
            << cmd;
    for (const char* cmd : {"ppu_state", "screenshot"})
        EXPECT_EQ(error_of(ctx, std::string(R"({"cmd":")") + cmd + R"("})"), "ppu unavailable")
            << cmd;
    debug_test::DebugMachine m;
    ctx.bus = m.bus.get();
    EXPECT_EQ(error_of(ctx, R"({"cmd":"ppu_state"})"), "ppu unavailable");
    EXPECT_EQ(error_of(ctx, R"({"cmd":"runtime_trace"})"), "runtime trace unavailable");
}

}  // namespace

namespace {

// The observing server's thread gets its own copy of the run's Context.
TEST(Protocol, AContextCopyServesLikeTheOriginalAndOutlivesNothing) {
    int resumed = 0;
    uint64_t frames = 12;
    TcpDebugServer::Context original;
    original.sync_frames = &frames;
    original.resume = [&] { ++resumed; };
    {
        // Copying the context copies the pointer and the callback, not what they refer to: both
        // contexts read the same `frames` and add to the same `resumed`. Those variables must
        // therefore outlive the copies too.
        const TcpDebugServer::Context copy = original;
        EXPECT_EQ(reply_text(copy, R"({"cmd":"frame"})"), R"({"ok":true,"frame":12})");
        reply_text(copy, R"({"cmd":"continue"})");
    }
    // The copy is gone by now. One call through it and one through the original make 2.
    reply_text(original, R"({"cmd":"continue"})");
    EXPECT_EQ(resumed, 2);
    EXPECT_EQ(reply_text(original, R"({"cmd":"frame"})"), R"({"ok":true,"frame":12})");
}

}  // namespace
