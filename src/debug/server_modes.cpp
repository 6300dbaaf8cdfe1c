/*
 * Fills the debug server's table of pointers and callbacks for the two ways a run is served. In
 * one, callbacks that touch guest state run with the core thread parked; in the other they put the
 * work into a request, submit it and copy the answer out. The callbacks hold the core or the
 * handover by reference and copy what they need from the setup. The core or handover and the
 * objects the setup points to must therefore outlive the context, while the setup itself need not.
 */
#include "debug/server_modes.h"

#include "debug/state_files.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "heal/self_heal_report.h"
#include "host/json.h"
#include "runtime/diag_logs.h"
#include "runtime/runtime.h"

namespace corvane::debug {

TcpDebugServer::Context make_tcp_context(CoreThread& core, const ServerModeSetup& setup) {
    TcpDebugServer::Context ctx;
    ctx.cpu = &g_cpu;
    ctx.bus = setup.snapshot.bus;
    ctx.ppu = setup.snapshot.ppu;
    ctx.step = [&core] { return core.step_frame(); };
    ctx.step_inst = [&core] { return core.step_instruction(nullptr); };
    // A copy for the callbacks to capture, since `setup` may be gone when they run.
    const SnapshotContext snapshot = setup.snapshot;
    // If parking fails, the save is not attempted and `error` holds the reason from park().
    ctx.savestate_save = [&core, snapshot](const std::string& path, std::string& error) {
        return core.park(&error) && save_state_file(path, snapshot, &error);
    };
    ctx.savestate_load = [&core, snapshot](const std::string& path, std::string& error) {
        return core.park(&error) && load_state_file(path, snapshot, &error);
    };
    // The ring the core appends to is read whole.
    ctx.fp_save = [&core](const std::string& path, std::uint32_t& count, std::string& error) {
        // Filled while the core is parked and judged afterwards, so the checks and error texts do
        // not lengthen the stop.
        bool on = false;
        std::uint32_t held = 0;
        count = 0;
        const bool parked = core.with_core_parked(
            [&] {
                // The switch, the number held and the file all belong to the same stopped moment.
                on = g_runtime_insn_trace != 0;
                held = runtime_fp_count();
                // With tracing off or nothing held the file is not touched.
                if (on && held != 0) count = runtime_fp_save_file(path.c_str());
            },
            true, &error);
        if (!parked) return false;
        // The order of these tests matters: count is 0 in all three failures, so it means a failed
        // write only after the first two are ruled out.
        if (!on) {
            error = "instruction fingerprinting is off (start the program with CORVANE_INSN_TRACE=1)";
            return false;
        }
        if (held == 0) {
            error = "no instruction fingerprinted yet; nothing written";
            return false;
        }
        if (count == 0) {
            error = "could not write " + path;
            return false;
        }
        return true;
    };
    ctx.trace_copy = [](RuntimeTraceEntry* out, std::uint32_t max) {
        return runtime_trace_copy_recent(out, max);
    };
    // The counters go out as pointers, so a reader sees the present value instead of the one at
    // set-up. Those taken from the setup may be null.
    ctx.irq_entries = &g_runtime_irq_entries;
    ctx.swi_entries = setup.swi_entries;
    ctx.halt_steps = setup.halted_slices;
    ctx.vblank_irqs_raised = setup.vblank_irqs_raised;
    ctx.steps = setup.slices;
    ctx.cycles_elapsed = &g_runtime_cycles;
    ctx.last_step_cycles = setup.last_halt_cycles;
    ctx.sync_frames = setup.frame_mark;
    // This callback has no error parameter, so a failure to park is returned as a complete error
    // reply in place of the report.
    ctx.misses_query = [&core] {
        std::string report, error;
        if (!core.with_core_parked([&] { report = self_heal_misses_json(); }, true, &error))
            return json::error_reply(error);
        return report;
    };
    ctx.resume = [&core] { core.resume(); };
    ctx.pause = [&core] { core.pause(); };
    ctx.run_status = [&core] { return core.status_json(); };
    ctx.command_hook = setup.command_hook;
    gba::GbaBus* bus = setup.snapshot.bus;
    ctx.audio_drain = [&core, bus](std::int16_t* out, std::uint64_t max, std::uint64_t& count,
                                   std::string& error) {
        // Set first, so that a failed park reports no samples.
        count = 0;
        return core.with_core_parked([&] { count = bus->audio.drain_samples(out, max); }, true,
                                     &error);
    };
    ctx.state_folder = setup.state_folder;
    return ctx;
}

// Single step, resume, pause, the fingerprint file and the run counters are not assigned here.
TcpDebugServer::Context make_observe_context(ObserveHandover& handover,
                                             const ServerModeSetup& setup) {
    TcpDebugServer::Context ctx;
    ctx.cpu = &g_cpu;
    ctx.bus = setup.snapshot.bus;
    ctx.ppu = setup.snapshot.ppu;
    // Builds the save and the load callback from one body. `kind` is captured by value because it
    // is a parameter that ends with this call.
    const auto queue_state = [&handover](ObserveStateRequest::Kind kind) {
        return [&handover, kind](const std::string& path, std::string& error) {
            // Lives on this stack frame, and its result is read straight after submit(); the code
            // relies on submit() returning only once the request has been answered.
            ObserveStateRequest request;
            request.kind = kind;
            request.path = path;
            const bool ok = handover.submit(request);
            // Copied on success too, so it replaces whatever text the caller had there.
            error = request.error;
            return ok;
        };
    };
    ctx.savestate_save = queue_state(ObserveStateRequest::Kind::Save);
    ctx.savestate_load = queue_state(ObserveStateRequest::Kind::Load);
    ctx.trace_copy = [](RuntimeTraceEntry* out, std::uint32_t max) {
        return runtime_trace_copy_recent(out, max);
    };
    ctx.misses_query = [&handover] {
        ObserveStateRequest request;
        request.kind = ObserveStateRequest::Kind::Misses;
        if (!handover.submit(request)) return json::error_reply(request.error);
        return request.text;
    };
    gba::GbaPpu* ppu = setup.snapshot.ppu;
    // Answers directly without a request; a missing picture unit reports frame 0.
    ctx.run_status = [ppu] {
        std::string out;
        json::appendf(
            out,
            "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x%08X\",\"frame\":%llu,"
            "\"vblank_starts\":%llu}",
            g_cpu.R[15], static_cast<unsigned long long>(ppu ? ppu->frame_count : 0),
            static_cast<unsigned long long>(g_runtime_vblank_starts));
        return out;
    };
    ctx.command_hook = setup.command_hook;
    ctx.audio_drain = [&handover](std::int16_t* out, std::uint64_t max, std::uint64_t& count,
                                  std::string& error) {
        ObserveStateRequest request;
        request.kind = ObserveStateRequest::Kind::AudioDrain;
        // The caller's own buffer is filled through the request, so it must stay valid until
        // submit() returns.
        request.samples = out;
        request.max = max;
        const bool ok = handover.submit(request);
        count = request.count;
        error = request.error;
        return ok;
    };
    ctx.state_folder = setup.state_folder;
    return ctx;
}

}  // namespace corvane::debug
