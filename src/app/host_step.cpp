// The host step of a windowed run: the window's input to the guest, and the
// player's requests (fast-forward, pause, window hotkeys, light level, save
// slots, rewind, suspend) carried out between guest instructions.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/run_state.h"
#include "app/exit_diagnostics.h"
#include "app/save_file.h"
#include "debug/state_files.h"
#include "gba/solar_sensor.h"

namespace corvane {

namespace {

// Indexed by the override step, 0 to 8; the log prints the step plus one.
constexpr uint8_t kSolarSteps[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
// Kept between host steps; -1 means no override is in force, so the next key press picks a
// starting end.
int g_solar_override_step = -1;

// A build that does not gate its assists always passes; a gated one passes only while the window
// has the tools enabled.
bool assist_gate(RunState& run) {
    return !run.options.assist_gated || run.window.assist_tools_enabled();
}

void reset_pacer(RunState& run) {
    if (run.pacer) run.pacer->reset();
}

// Scales either mouse motion or the gyro reading to one sample offset. With sensitivity and
// calibration at 1, a mouse_dx of 10 gives 250 and a gyro_z of 2 gives -256.
void apply_gyro(RunState& run, const HostInput& in) {
    gba::GbaGyro& gyro = run.bus->gyro;
    if (!gyro.active) return;
    const double raw = in.mouse_tilt ? double(in.mouse_dx) * 25.0 : double(in.gyro_z) * -128.0;
    double v = raw * run.args.gyro_sensitivity * run.gyro_calibration;
    // NaN would slip through both comparisons below, and converting it to an integer is undefined.
    // Infinity also becomes 0 here, not the limit.
    if (!std::isfinite(v)) v = 0;
    if (v > 1536) v = 1536;
    if (v < -1536) v = -1536;
    gyro.set_sample_offset(static_cast<int32_t>(v));
}

void apply_solar(RunState& run, const HostInput& in) {
    if (!run.bus->solar.active) return;
    // Releasing the override wins over a brighter or dimmer request in the same step.
    if (in.solar_live) {
        g_solar_override_step = -1;
        gba::set_solar_host_override(-1);
        std::printf("solar_override=off (%s)\n", run.options.solar_provider
                                                     ? "game provider resumes"
                                                     : "no provider, sensor dark");
        std::fflush(stdout);
        return;
    }
    // Neither key, or both at once, leaves the level alone.
    if (in.solar_brighter == in.solar_dimmer) return;
    int& step = g_solar_override_step;
    // From no override, brighter starts at the lowest step and dimmer at the highest; after that
    // each press moves one step and stops at the ends.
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
    // Any fullscreen mode toggles back to 0; from windowed, the configured mode is used, or 1 when
    // none is set.
    if (in.toggle_fullscreen)
        w.set_fullscreen(w.fullscreen() != 0 ? 0 : (run.args.fullscreen ? run.args.fullscreen : 1));
    if (in.window_bigger) w.adjust_scale(1);
    if (in.window_smaller) w.adjust_scale(-1);
    if (in.volume_up) w.set_volume(w.volume() + 10);
    if (in.volume_down) w.set_volume(w.volume() - 10);
    if (in.toggle_fps) w.set_fps_readout(!w.fps_readout());
}

// Flushes the cartridge save before attempting the suspend state, so a failed state does not keep
// the save from being written.
void suspend_on_leave(RunState& run, const HostInput& in) {
    const bool flushed = flush_save(run);
    write_session_diagnostics(run.options, in.terminating ? "terminating" : "background", run.frame());
    const std::string state_path = debug::suspend_state_path(run.args.rom_path);
    std::string state_err;
    // The && order matters: the marker is written only once the state file has been saved, so it
    // never announces a state that failed.
    const bool saved = debug::save_state_file(state_path, run_snapshot(run), &state_err) &&
                       debug::write_suspend_marker(run.args.rom_path, run.frame(), &state_err);
    if (in.terminating) run.suspend_written = saved;
    std::fprintf(stderr, "[corvane:runtime] %s: save=%s suspend_state=%s%s%s\n",
                 in.terminating ? "terminating" : "entering background",
                 flushed ? "flushed" : "FAILED", saved ? state_path.c_str() : "FAILED ",
                 saved ? "" : state_err.c_str(), "");
    std::fflush(stderr);
    // Blocks here while in the background. On return the marker is removed, as the run simply
    // continues; if the foreground never comes back, the run quits. A terminating step skips the
    // wait.
    if (in.background && !in.terminating) {
        if (run.window.wait_for_foreground()) {
            debug::remove_suspend_marker(run.args.rom_path);
            reset_pacer(run);
        } else {
            run.quit = true;
        }
    }
}

// A loaded state is presented anew and paced from now.
void after_load(RunState& run) {
    // Makes the current frame number differ from the last presented one, even when the load landed
    // on the frame already shown.
    run.last_presented_frame = run.frame() - 1;
    reset_pacer(run);
}

// Does nothing until the next due frame, so most steps cost only this test. A capacity of zero
// turns the history off.
void capture_rewind_point(RunState& run) {
    if (run.rewind_capacity == 0 || !assist_gate(run) || run.frame() < run.next_rewind_frame) return;
    RunState::RewindPoint point;
    point.frame = run.frame();
    std::string err;
    if (debug::capture_state(point.state, run_snapshot(run), &err)) {
        run.rewind.push_back(std::move(point));
        while (run.rewind.size() > run.rewind_capacity) run.rewind.pop_front();
    } else {
        std::fprintf(stderr, "[corvane:runtime] rewind capture failed: %s\n", err.c_str());
    }
    // Moves on after a failure too, so a failing capture is retried an interval later and not at
    // every step.
    run.next_rewind_frame = run.frame() + run.rewind_interval;
}

// Saving comes before loading: a step asking for both on one slot loads back what it has just
// saved. Slot numbers of zero or below mean no request.
void state_slots(RunState& run, const HostInput& in) {
    if (in.save_slot > 0) {
        const std::string path = debug::slot_state_path(run.args.rom_path, in.save_slot);
        std::string err;
        if (debug::save_state_file(path, run_snapshot(run), &err)) {
            std::printf("savestate_saved slot=%d path=\"%s\"\n", in.save_slot, path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "[corvane:runtime] savestate save (slot %d) failed: %s\n",
                         in.save_slot, err.c_str());
        }
    }
    if (in.load_slot > 0) {
        const std::string path = debug::slot_state_path(run.args.rom_path, in.load_slot);
        std::string err;
        if (debug::load_state_file(path, run_snapshot(run), &err)) {
            std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", in.load_slot,
                        path.c_str(), g_cpu.R[15], static_cast<unsigned long long>(run.frame()));
            std::fflush(stdout);
            after_load(run);
            // The old points belong to the timeline before the load. Making the next one due now
            // lets the history restart at the following host step.
            run.rewind.clear();
            run.next_rewind_frame = run.frame();
        } else {
            std::fprintf(stderr, "[corvane:runtime] savestate load (slot %d) failed: %s\n",
                         in.load_slot, err.c_str());
        }
    }
}

void rewind_one_second(RunState& run) {
    const uint64_t f = run.frame();
    // Clamped so that the unsigned subtraction cannot wrap during the first 60 frames.
    const uint64_t target = f < 60 ? 0 : f - 60;
    // The newest point at least a second back.
    auto it = run.rewind.end();
    // Searches from the newest point backwards. At frame 200 the target is 140, so of points at
    // 60, 120 and 180 the one at 120 is taken.
    for (auto r = run.rewind.rbegin(); r != run.rewind.rend(); ++r) {
        if (r->frame <= target) {
            // A reverse iterator's base lies one past its element, hence the step back.
            it = std::prev(r.base());
            break;
        }
    }
    if (it == run.rewind.end()) {
        std::fprintf(stderr, "[corvane:runtime] rewind history is not ready yet\n");
        return;
    }
    std::string err;
    if (!debug::restore_state(it->state, run_snapshot(run), &err)) {
        std::fprintf(stderr, "[corvane:runtime] rewind failed: %s\n", err.c_str());
        return;
    }
    // Drops the points later than the restored one but keeps that one. They must go because the
    // search relies on frames rising through the history.
    run.rewind.erase(it + 1, run.rewind.end());
    after_load(run);
    run.next_rewind_frame = run.frame() + run.rewind_interval;
    std::printf("rewind_loaded frame=%llu\n", static_cast<unsigned long long>(run.frame()));
    std::fflush(stdout);
}

// The script's events due at this pump count act as this step's requests; a
// later event overrides an earlier slot request.
void run_assist_events(RunState& run, HostInput& in) {
    AssistScript& a = run.assist;
    // Counted before the comparison, so an event for pump 1 fires in the first call.
    ++a.pumps;
    // Events are consumed in list order, so they must be sorted by pump; a later one placed first
    // would hold back those behind it. Fast-forward persists across steps, while slot and rewind
    // requests last for this step only.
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

// Runs one round of requests. The script is merged into the input before anything acts on it, so
// scripted requests pass the same gate as the player's.
void host_step(RunState& run) {
    if (!run.args.window) return;
    capture_rewind_point(run);
    HostInput in = run.window.pump();
    // A served handover is treated like a loaded state.
    if (run.observe && run.observe->handover().serve(run_snapshot(run))) after_load(run);
    run_assist_events(run, in);
    const bool fast_wish = in.turbo || run.assist.fast_forward;
    if (!run.input.replaying) run.bus->io.set_keyinput(in.keys);
    apply_gyro(run, in);
    // Must follow set_keyinput so that this step's host keys are recorded, merged with the touch
    // keys last set at VBlank.
    if (run.input.recording) {
        const gba::GbaIo& io = run.bus->io;
        run.input.recorder.record(run.frame(), uint16_t(io.host_keys & io.synth_keys & 0x3FF));
    }
    if (in.quit) run.quit = true;
    if (in.background || in.terminating) suspend_on_leave(run, in);
    apply_solar(run, in);
    int32_t mult = run.window.fast_forward_multiplier();
    // Held between 2 and 10, whatever the window reports.
    run.fast_forward_multiplier = mult < 2 ? 2 : (mult > 10 ? 10 : mult);
    run.fast_forward = fast_wish && assist_gate(run);
    window_hotkeys(run, in);
    if (in.toggle_pause) {
        const bool was_paused = run.paused;
        run.paused = !run.paused;
        // Only resuming needs this, so that the time spent paused is not counted against the
        // pacing.
        if (was_paused) reset_pacer(run);
    }
    // Slots and rewind need the gate; pause, window hotkeys and the light level above do not.
    if (!assist_gate(run)) return;
    state_slots(run, in);
    if (in.rewind) rewind_one_second(run);
}

}  // namespace corvane
