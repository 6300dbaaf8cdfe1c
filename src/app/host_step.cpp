// The host step of a windowed run: the window's input to the guest, and the
// player's requests (fast-forward, pause, window hotkeys, light level, save
// slots, rewind, suspend) carried out between guest instructions.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/run_state.h"
#include "app/save_file.h"
#include "gba/solar_sensor.h"

namespace corvane {

namespace {

constexpr uint8_t kSolarSteps[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
int g_solar_override_step = -1;

bool assist_gate(RunState& run) {
    return !run.options.assist_gated || run.window.assist_tools_enabled();
}

void reset_pacer(RunState& run) {
    if (run.pacer) run.pacer->reset();
}

void apply_gyro(RunState& run, const HostInput& in) {
    gba::GbaGyro& gyro = run.bus->gyro;
    if (!gyro.active) return;
    const double raw = in.mouse_tilt ? double(in.mouse_dx) * 25.0 : double(in.gyro_z) * -128.0;
    double v = raw * run.args.gyro_sensitivity * run.gyro_calibration;
    if (!std::isfinite(v)) v = 0;
    if (v > 1536) v = 1536;
    if (v < -1536) v = -1536;
    gyro.set_sample_offset(static_cast<int32_t>(v));
}

void apply_solar(RunState& run, const HostInput& in) {
    if (!run.bus->solar.active) return;
    if (in.solar_live) {
        g_solar_override_step = -1;
        gba::set_solar_host_override(-1);
        std::printf("solar_override=off (%s)\n", run.options.solar_provider
                                                     ? "game provider resumes"
                                                     : "no provider, sensor dark");
        std::fflush(stdout);
        return;
    }
    if (in.solar_brighter == in.solar_dimmer) return;
    int& step = g_solar_override_step;
    if (in.solar_brighter)
        step = step < 0 ? 0 : (step < 8 ? step + 1 : 8);
    else
        step = step < 0 ? 8 : (step > 0 ? step - 1 : 0);
    gba::set_solar_host_override(kSolarSteps[step]);
    std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", step + 1,
                unsigned(kSolarSteps[step]));
    std::fflush(stdout);
}

void window_hotkeys(RunState& run, const HostInput& in) {
    HostWindow& w = run.window;
    if (in.toggle_fullscreen)
        w.set_fullscreen(w.fullscreen() != 0 ? 0 : (run.args.fullscreen ? run.args.fullscreen : 1));
    if (in.window_bigger) w.adjust_scale(1);
    if (in.window_smaller) w.adjust_scale(-1);
    if (in.volume_up) w.set_volume(w.volume() + 10);
    if (in.volume_down) w.set_volume(w.volume() - 10);
    if (in.toggle_fps) w.set_fps_readout(!w.fps_readout());
}

void suspend_on_leave(RunState& run, const HostInput& in) {
    std::string err;
    const bool flushed = flush_save_file(run.bus->save, run.args.save_path, run.args.quiet, &err);
    std::string state_err = "save states are not available in this build";
    const bool saved = false;
    if (in.terminating) run.suspend_written = saved;
    std::fprintf(stderr, "[corvane:runtime] %s: save=%s suspend_state=%s%s%s\n",
                 in.terminating ? "terminating" : "entering background",
                 flushed ? "flushed" : "FAILED", "FAILED ", state_err.c_str(), "");
    std::fflush(stderr);
    if (in.background && !in.terminating) {
        if (run.window.wait_for_foreground())
            reset_pacer(run);
        else
            run.quit = true;
    }
}

// The script's events due at this pump count act as this step's requests; a
// later event overrides an earlier slot request.
void run_assist_events(RunState& run, HostInput& in) {
    AssistScript& a = run.assist;
    ++a.pumps;
    while (a.next < a.events.size() && a.events[a.next].pump <= a.pumps) {
        const AssistScriptEvent& e = a.events[a.next++];
        switch (e.kind) {
            case AssistScriptEvent::kFastOn: a.fast_forward = true; break;
            case AssistScriptEvent::kFastOff: a.fast_forward = false; break;
            case AssistScriptEvent::kSave: in.save_slot = e.slot; break;
            case AssistScriptEvent::kLoad: in.load_slot = e.slot; break;
            case AssistScriptEvent::kRewind: in.rewind = true; break;
            default: break;
        }
        std::printf("assist_script_event pump=%llu action=%s\n", static_cast<unsigned long long>(e.pump),
                    e.action.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

void host_step(RunState& run) {
    if (!run.args.window) return;
    HostInput in = run.window.pump();
    run_assist_events(run, in);
    const bool fast_wish = in.turbo || run.assist.fast_forward;
    if (!run.input.replaying) run.bus->io.set_keyinput(in.keys);
    apply_gyro(run, in);
    if (run.input.recording) {
        const gba::GbaIo& io = run.bus->io;
        run.input.recorder.record(run.frame(), uint16_t(io.host_keys & io.synth_keys & 0x3FF));
    }
    if (in.quit) run.quit = true;
    if (in.background || in.terminating) suspend_on_leave(run, in);
    apply_solar(run, in);
    int32_t mult = run.window.fast_forward_multiplier();
    run.fast_forward_multiplier = mult < 2 ? 2 : (mult > 10 ? 10 : mult);
    run.fast_forward = fast_wish && assist_gate(run);
    window_hotkeys(run, in);
    if (in.toggle_pause) {
        const bool was_paused = run.paused;
        run.paused = !run.paused;
        if (was_paused) reset_pacer(run);
    }
    if (assist_gate(run)) {
        if (in.save_slot > 0)
            std::fprintf(stderr, "[corvane:runtime] savestate save (slot %d) failed: %s\n",
                         in.save_slot, "save states are not available in this build");
        if (in.load_slot > 0)
            std::fprintf(stderr, "[corvane:runtime] savestate load (slot %d) failed: %s\n",
                         in.load_slot, "save states are not available in this build");
        if (in.rewind) std::fprintf(stderr, "[corvane:runtime] rewind history is not ready yet\n");
    }
}

}  // namespace corvane
