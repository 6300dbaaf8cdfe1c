/*
 * Connects a build's two optional callbacks to the running guest. The installer registers lambdas
 * that keep a pointer to the RunState, so that object must outlive the hooks. At VBlank the touch
 * path drains the hub, lets the mapping callback turn the touches into a key mask, stores that
 * mask beside the host's keys and records both; the frame-start path hands over geometry and
 * registers instead. Key masks are ten bits wide and active low, so 0x3FF means nothing is
 * pressed.
 */
#include "app/game_hooks.h"

#include <cstdio>

#include "app/run_state.h"
#include "common/env_switch.h"
#include "host/touch_hub.h"

namespace corvane {

namespace {

void vblank_input(RunState& run) {
    TouchHub& hub = TouchHub::instance();
    const uint64_t frame = run.ppu->frame_count;
    // Drained during a replay as well; the touches then go unused, the mask stays at 0x3FF, and a
    // sample is still recorded below.
    const TouchDrain drain = hub.drain(frame, touch_clock_ms());
    gba::GbaIo& io = run.bus->io;
    uint16_t synth = 0x3FF;
    if (!run.input.replaying) {
        const TouchPresentation p = hub.presentation();
        const gba::GbaPpu& ppu = *run.ppu;
        TouchFrameInput in;
        in.frame = frame;
        in.clock_ms = drain.clock_ms;
        in.host_keys = io.host_keys;
        in.view_width = uint32_t(p.view_w);
        in.view_height = uint32_t(p.view_h);
        in.margin_left = ppu.margin_left;
        in.margin_right = ppu.margin_right;
        in.margin_top = ppu.margin_top;
        in.margin_bottom = ppu.margin_bottom;
        in.drawable_width = p.drawable_w;
        in.drawable_height = p.drawable_h;
        in.layout_x = p.layout_x;
        in.layout_y = p.layout_y;
        in.layout_width = p.layout_w;
        in.layout_height = p.layout_h;
        in.integer_scale = uint32_t(p.integer_scale);
        in.px_per_mm = p.px_per_mm;
        // Physical density in guest pixels: a 240-pixel view laid out 960 wide at 16 px/mm gives 4
        // per mm. The fallback avoids a division by zero and equals a 4x layout.
        in.view_px_per_mm = p.layout_w > 0 ? float(p.view_w) * p.px_per_mm / float(p.layout_w)
                                           : p.px_per_mm * 0.25f;
        in.safe_left = p.insets[0];
        in.safe_top = p.insets[1];
        in.safe_right = p.insets[2];
        in.safe_bottom = p.insets[3];
        in.touch_pad_visible = run.args.window && run.window.touch_pad_visible() ? 1 : 0;
        // The event, gesture and point arrays belong to the local drain, so the callback may read
        // them only until it returns.
        in.events = drain.events.data();
        in.event_count = drain.events.size();
        in.gestures = drain.gestures.data();
        in.gesture_count = drain.gestures.size();
        in.points = drain.points.data();
        in.point_count = drain.points.size();
        // No null test is needed here, since the hook is installed only when this callback exists.
        synth = uint16_t(run.options.touch_mapping_callback(&in) & 0x3FF);
    }
    io.set_synthesized_keyinput(synth);
    KeySynthSample s;
    s.frame = frame;
    s.host = io.host_keys;
    s.synth = synth;
    // ANDing active-low masks merges the presses: host 0x3FE and touch 0x3FD give 0x3FC, both keys
    // down.
    s.composed = uint16_t(io.host_keys & synth & 0x3FF);
    hub.record_key_synth(s);
}

}  // namespace

void call_frame_start(RunState& run) {
    if (!run.options.frame_start_callback) return;
    const gba::GbaPpu& ppu = *run.ppu;
    GameFrameInfo info;
    info.frame = ppu.frame_count;
    info.view_width = 240 + ppu.margin_left + ppu.margin_right;
    info.margin_left = ppu.margin_left;
    info.margin_right = ppu.margin_right;
    info.view_height = 160 + ppu.margin_top + ppu.margin_bottom;
    info.margin_top = ppu.margin_top;
    info.margin_bottom = ppu.margin_bottom;
    // Points at the live registers, not a copy.
    info.io = run.bus->io.regs;
    info.io_size = 1024;
    info.state_epoch = g_runtime_state_epoch;
    run.options.frame_start_callback(&info);
}

void install_game_hooks(RunState& run) {
    RunState* r = &run;
    if (run.options.frame_start_callback) {
        runtime_set_frame_start_hook([r] { call_frame_start(*r); });
        call_frame_start(run);
    }
    if (!run.options.touch_mapping_callback) return;
    TouchHub& hub = TouchHub::instance();
    hub.set_claims(run.options.touch_claims);
    // No window exists yet: the native view's presentation stands until a
    // window publishes its own.
    const gba::GbaPpu& ppu = *run.ppu;
    TouchPresentation p;
    p.view_w = int32_t(240 + ppu.margin_left + ppu.margin_right);
    p.view_h = int32_t(160 + ppu.margin_top + ppu.margin_bottom);
    // Stands in for a window at 4x: without margins, 240x160 becomes a 960x640 drawable filled by
    // the layout.
    p.drawable_w = p.view_w * 4;
    p.drawable_h = p.view_h * 4;
    p.layout_x = p.layout_y = 0;
    p.layout_w = p.drawable_w;
    p.layout_h = p.drawable_h;
    p.integer_scale = 4;
    p.margins[0] = ppu.margin_left;
    p.margins[1] = ppu.margin_right;
    p.margins[2] = ppu.margin_top;
    p.margins[3] = ppu.margin_bottom;
    p.px_per_mm = 16.0f;
    hub.set_presentation(p);
    runtime_set_vblank_input_hook([r] { vblank_input(*r); });
    // Affects only the printed note; vblank_input goes by run.input.replaying.
    const char* replay = env::value("CORVANE_INPUT_REPLAY");
    if (!run.args.quiet)
        std::printf("touch_policy=ENABLED claims=0x%x%s\n", unsigned(run.options.touch_claims),
                    replay && *replay ? " (suspended: input replay)" : "");
}

}  // namespace corvane
