/*
 * Carries one game run from the command line to the exit code. run_game fills a RunState in stages
 * (configuration, images, bus and PPU, back ends, devices, save), and a stage that fails ends the
 * run with 1 before the next begins. It then starts the runtime and enters TCP mode or
 * run_host_mode, whose run_loop alternates slices of guest code with input, presenting, tracing
 * and save flushing. Present hooks can do the frame work from inside a slice instead. finish_run
 * flushes the save and writes the outputs, and RuntimeGuard undoes the global set-up.
 */
#include "app/run_game.h"
#include "app/game_hooks.h"
#include "debug/state_files.h"
#include "gba/io_capture.h"

#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>

#include "app/asset_resolver.h"
#include "app/exit_diagnostics.h"
#include "app/game_config.h"
#include "app/image_writer.h"
#include "app/run_state.h"
#include "app/save_file.h"
#include "app/text_parse.h"
#include "app/view_geometry.h"
#include "common/env_switch.h"
#include "gba/audio/mod_audio.h"
#include "gba/audio/mp2k_detect.h"
#include "gba/digest.h"
#include "gba/ppu/widescreen_hooks.h"
#include "gba/solar_sensor.h"
#include "heal/overlay_loader.h"
#include "heal/self_heal.h"
#include "heal/self_heal_report.h"
#include "runtime/bios_hle.h"
#include "runtime/resumable.h"
#include "runtime/trace.h"
#include "widescreen/ws_provenance.h"
#include "widescreen/ws_sidecar.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRetailBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";
constexpr uint64_t kMinRomSize = 192;
constexpr uint64_t kMaxRomSize = 64ull << 20;
constexpr uint32_t kAudioChunk = 2048;

// "On" for the run's environment switches: set, non-empty, not beginning
// with "0".
bool env_on(const char* name) { return env::on_when_nonempty_not_leading_zero(name); }

void fail(const char* fmt, const std::string& text) { std::fprintf(stderr, fmt, text.c_str()); }

// Changes A to Z only, whatever the locale; load_images uses it so that a digest configured in
// capitals still matches.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ---- Set-up ----------------------------------------------------------------

void reset_globals() {
    // These pointers are process-wide and not part of RunState, so without this a second run in
    // the same process would start with the hooks of the first.
    gba::g_rom_read16_override = nullptr;
    gba::g_rom_read32_override = nullptr;
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_thumb_alu_override = nullptr;
    g_runtime_bus_read_override = nullptr;
    ws_reset_hooks();
}

// Steps 2 to 4: defaults, the configuration file, the command line.
bool read_configuration(RunState& run) {
    run.args = make_default_args(run.options);
    // The file's path may itself come from the command line, so it is looked up ahead of the full
    // parse. parse_cli runs last on the same Args, which lets an option override the file's value.
    prescan_config_path(run.argc, run.argv, &run.args);
    if (!load_config(&run.args, &run.error)) {
        // A load failure ends the run if the file is there. When it is absent, or its existence
        // cannot be established, the run goes on with the defaults and the command line.
        std::error_code ec;
        const bool exists = fs::exists(run.args.config_path, ec) && !ec;
        if (exists) {
            fail("[corvane:runtime] %s\n", run.error);
            return false;
        }
    }
    // Validation appends the build's own digest after everything else, so a
    // different one from the file would otherwise be dropped without a word.
    if (!check_expected_rom_sha1(run.args.rom_sha1, run.options,
                                 "[rom].sha1 in " + run.args.config_path, &run.error)) {
        fail("[corvane:runtime] %s\n", run.error);
        return false;
    }
    if (!parse_cli(run.argc, run.argv, &run.args, &run.error)) {
        fail("[corvane:runtime] %s\n", run.error);
        return false;
    }
    return true;
}

bool resolve_images(RunState& run) {
    Args& a = run.args;
    const std::string program = run.argc > 0 ? run.argv[0] : "";
    AssetRule bios_rule;
    bios_rule.title = "GBA BIOS";
    bios_rule.filter = "GBA BIOS (*.bin;*.BIN)";
    bios_rule.prompt = "Select your GBA BIOS dump (gba_bios.bin)";
    bios_rule.remember_file = run.options.bios_cfg_name ? run.options.bios_cfg_name : "bios.cfg";
    bios_rule.expected_size = gba::GbaBios::kSize;
    const std::string bios_digest = a.bios_sha1.empty() ? kRetailBiosSha1 : a.bios_sha1;
    bios_rule.expected_sha1 = bios_digest.c_str();
    bios_rule.expected_crc32 = a.bios_crc32;
    bios_rule.remember = true;
    const AssetResult bios = resolve_asset(a.bios_path, bios_rule, program);
    if (!bios.ok) {
        fail("[corvane:runtime] BIOS resolution failed: %s\n", bios.error);
        return false;
    }
    a.bios_path = bios.path;

    // The BIOS has a built-in digest to fall back on, a game has none, so a missing one stops the
    // run before a ROM is looked for.
    if (a.rom_sha1.empty()) {
        std::fprintf(stderr,
                     "[corvane:runtime] missing expected ROM SHA-1; refusing to launch (per-game "
                     "TOML must set [rom].sha1)\n");
        return false;
    }
    AssetRule rom_rule;
    rom_rule.title = a.short_name.empty() ? "game ROM" : a.short_name.c_str();
    rom_rule.filter = "GBA ROM (*.gba;*.GBA)";
    rom_rule.prompt = "Select the game ROM (.gba)";
    rom_rule.remember_file = run.options.rom_cfg_name ? run.options.rom_cfg_name : "rom.cfg";
    rom_rule.expected_sha1 = a.rom_sha1.c_str();
    rom_rule.expected_crc32 = a.rom_crc32;
    rom_rule.remember = true;
    const AssetResult rom = resolve_asset(a.rom_path, rom_rule, program);
    if (!rom.ok) {
        fail("[corvane:runtime] ROM resolution failed: %s\n", rom.error);
        return false;
    }
    a.rom_path = rom.path;
    return true;
}

// Without the sound engine's literal pool the engine is searched for by the
// CRC of its code at every other offset, the longest step of a start-up: it
// runs beside the machine's assembly and is collected when the devices are
// configured.
void start_sound_engine_search(RunState& run) {
    // The thread captures its own handle on the image but only borrows the scan, so run.scan must
    // stay in place and unchanged until configure_cartridge_devices collects the result.
    const SharedImage rom = run.rom;
    const gba::CartridgeScan* scan = &run.scan;
    try {
        run.sound_engine = std::async(std::launch::async, [rom, scan] {
            return gba::mp2k_detect(rom->data(), rom->size(), scan);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the devices' configuration searches itself.
    }
}

bool load_images(RunState& run) {
    Args& a = run.args;
    if (!run.bios.load_from_file(a.bios_path, "", &run.error)) {
        fail("[corvane:runtime] %s\n", run.error);
        return false;
    }
    run.rom = read_image_file(a.rom_path, &run.error);
    if (!run.rom) {
        fail("[corvane:runtime] %s\n", run.error);
        return false;
    }
    if (run.rom->size() < kMinRomSize || run.rom->size() > kMaxRomSize) {
        std::fprintf(stderr, "[corvane:runtime] invalid ROM size: %zu bytes\n", run.rom->size());
        return false;
    }
    run.rom_sha1 = run.rom->sha1_hex();
    if (run.rom_sha1 != lower(a.rom_sha1)) {
        std::fprintf(stderr, "[corvane:runtime] ROM SHA-1 mismatch: got %s expected %s\n",
                     run.rom_sha1.c_str(), a.rom_sha1.c_str());
        return false;
    }
    run.scan = gba::scan_cartridge(run.rom->data(), run.rom->size());
    run.header = gba::parse_rom(run.rom->data(), run.rom->size(), &run.scan);
    // The scan above must be complete by now, since the other thread reads it. When the header is
    // then rejected, destroying the std::async future waits for the search to end.
    start_sound_engine_search(run);
    if (!run.header.valid) {
        fail("[corvane:runtime] invalid ROM header: %s\n", run.header.error);
        return false;
    }
    if (!a.quiet) {
        std::printf("bios_loaded sha1=%s size=%zu\n", run.bios.sha1_hex.c_str(),
                    size_t(gba::GbaBios::kSize));
        std::printf(
            "rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
            run.rom_sha1.c_str(), run.rom->size(), run.header.title.c_str(),
            run.header.game_code.c_str(), run.header.entry_target,
            gba::save_type_name(run.header.save_type), run.header.save_signature.c_str());
    }
    return true;
}

// Step 18: BIOS mode and CPU back end.
bool choose_backends(RunState& run) {
    Args& a = run.args;
    // Presence and value are asked separately: an unset variable keeps the configured choice,
    // while CORVANE_BIOS_HLE=0, or an empty value, turns off what the configuration turned on.
    if (env::value("CORVANE_BIOS_HLE")) a.bios_hle = env_on("CORVANE_BIOS_HLE");
    if (env::value("CORVANE_BIOS_HLE_KEEP_INTRO"))
        a.bios_hle_keep_intro = env_on("CORVANE_BIOS_HLE_KEEP_INTRO");
    // The setting has three values: 1 skips the intro, 0 plays it, and -1 leaves the choice to
    // boot. A set variable replaces -1 with a firm answer.
    if (env::value("CORVANE_BIOS_SKIP_INTRO"))
        a.bios_skip_intro = env_on("CORVANE_BIOS_SKIP_INTRO") ? 1 : 0;
    gba::bios_hle_set_mode(a.bios_hle ? gba::BiosHleMode::Hle : gba::BiosHleMode::Lle);
    if (!a.quiet) std::printf("bios_backend=%s\n", gba::bios_hle_mode_name(gba::bios_hle_mode()));
    g_force_interp = 0;
    if (env::value("CORVANE_FORCE_INTERP")) g_force_interp = env_on("CORVANE_FORCE_INTERP") ? 1 : 0;
    std::fprintf(stderr, "cpu_backend=%s\n",
                 g_force_interp ? "interpreter (CORVANE_FORCE_INTERP)" : "static-recompiled");
    if (env_on("CORVANE_STRICT_STATIC") && g_force_interp) {
        std::fprintf(stderr,
                     "force_interp=REJECTED strict static mode requires the generated native "
                     "backend\n");
        return false;
    }
    if (!a.quiet) {
        std::printf("force_interp=%s\n", g_force_interp ? "ENABLED" : "DISABLED");
        if (g_force_interp)
            std::printf("force-interp: main-thread instructions interpreted (recomp backend disabled)\n");
    }
    return true;
}

// Step 19.
void read_view_switches(RunState& run) {
    Args& a = run.args;
    if (env::value("CORVANE_WS_WIP")) run.ws_wip = env_on("CORVANE_WS_WIP");
    if (env::value("CORVANE_RESIZE_VIEW")) a.resize_view = env_on("CORVANE_RESIZE_VIEW");
    if (env::value("CORVANE_TOUCH_EMULATION")) a.touch_emulation = env_on("CORVANE_TOUCH_EMULATION");
    if (env::value("CORVANE_VIEW_DENSITY")) a.view_density = env_on("CORVANE_VIEW_DENSITY");
    if (const char* v = env::value("CORVANE_TCP_OBSERVE")) {
        const int port = std::atoi(v);
        if (port >= 1 && port <= 65535) a.tcp_observe_port = port;
    }
    if (const char* v = env::value("CORVANE_VIEW_ZOOM")) {
        // An out-of-range zoom is ignored, not clamped: "5" keeps the configured zoom instead of
        // becoming 4.0. Unreadable text gives 0 and is ignored as well.
        const double z = std::atof(v);
        if (z >= 0.25 && z <= 4.0) a.view_zoom = float(z);
    }
}

// Step 21.
void configure_cartridge_devices(RunState& run) {
    gba::GbaBus& bus = *run.bus;
    const uint8_t* rom = run.rom->data();
    const uint64_t size = run.rom->size();
    bus.rom = rom;
    bus.rom_size = size;
    bus.matrix.configure(rom, size);
    bus.rtc.configure(rom, size, &run.scan);
    bus.gpio.attach(&bus.rtc);
    bus.gyro.configure(rom, size);
    bus.gpio.attach(&bus.gyro);
    bus.solar.configure(run.options.solar_sensor || env_on("CORVANE_SOLAR"));
    bus.gpio.attach(&bus.solar);
    // get waits for the search thread and can be called once. The future is not valid if no thread
    // could be started, and the search then runs here.
    const std::vector<gba::Mp2kSig> sigs =
        run.sound_engine.valid() ? run.sound_engine.get() : gba::mp2k_detect(rom, size, &run.scan);
    bus.audio.configure_shadow(sigs, rom, size, bus.ewram, gba::GbaBus::kEwramSize, bus.iwram,
                               gba::GbaBus::kIwramSize, run.args.audio_shadow);
    if (!run.args.quiet && bus.matrix.enabled)
        std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n",
                    size_t(size), size_t(8192), size_t(512));
    gba::set_solar_host_override(-1);
    if (bus.solar.active) {
        gba::set_solar_host_provider(run.options.solar_provider);
        bus.solar.brightness_source = gba::solar_host_brightness;
    } else {
        gba::set_solar_host_provider(nullptr);
    }
}

// Steps 22 and 23.
bool set_up_save(RunState& run) {
    Args& a = run.args;
    const char* env_type = env::value("CORVANE_SAVE_TYPE");
    if (!resolve_save_configuration(run.header.save_type, a.save_type, a.save_size, env_type,
                                    &run.save, &run.error)) {
        fail("[corvane:runtime] %s\n", run.error);
        return false;
    }
    if (run.save.source != SaveTypeSource::RomSignature)
        std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                    save_type_source_name(run.save.source), gba::save_type_name(run.save.type),
                    size_t(run.save.size), gba::save_type_name(run.header.save_type),
                    run.header.save_signature.c_str(), unsigned(run.header.save_signature_offset));
    // From here on the header carries the chosen type. The report above prints the detected one
    // from the same field, so the overwrite has to come after it.
    run.header.save_type = run.save.type;
    a.save_size = run.save.size;
    if (!load_save_file(run.bus->save, run.save, a.rom_path, &a.save_path, a.quiet, &run.error)) {
        fail("[corvane:runtime] %s\n", run.error);
        return false;
    }
    return true;
}

// The power-on state of the guest CPU, and the intro choice.
void boot(RunState& run) {
    const Args& a = run.args;
    g_cpu = ArmCpuState{};
    // Stack tops near the end of internal work RAM: 0x03007F00 for user mode, 0x03007FA0 for IRQ
    // and 0x03007FE0 for supervisor. R[13] repeats the supervisor value because the CPU starts in
    // that mode.
    g_cpu.R[13] = 0x03007FE0;
    g_cpu.banked_sp[2] = 0x03007FA0;
    g_cpu.banked_sp[3] = 0x03007FE0;
    g_cpu.banked_sp[0] = 0x03007F00;
    // 0xD3 is 1101 0011 in binary: IRQ and FIQ are masked, the Thumb bit is clear, and the low
    // five bits, 10011, select supervisor mode.
    g_cpu.cpsr = 0xD3;
    self_heal_reset();
    // An explicit 1 or 0 decides. With -1 the intro is skipped when the HLE BIOS is on and was not
    // told to keep it, so an LLE BIOS plays its intro by default.
    const bool skip = a.bios_skip_intro == 1 ||
                      (a.bios_skip_intro == -1 && a.bios_hle && !a.bios_hle_keep_intro);
    // A state named on the command line is loaded later, in run_host_mode, and brings its own
    // point to continue from, so the intro choice does not apply.
    if (!a.load_state.empty()) return;
    if (skip) gba::bios_hle_boot_skip(0x08000000);
    if (!a.quiet)
        std::printf("bios_boot=%s (%s)\n", a.bios_hle ? "HLE" : "LLE",
                    skip ? "intro skipped" : "real intro");
}

// ---- The run ------------------------------------------------------------------

void render_now(RunState& run, uint8_t* out) {
    gba::GbaBus& bus = *run.bus;
    run.ppu->render(out, bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
}

void copy_or_render(RunState& run, uint8_t* out) {
    const gba::GbaPpu& ppu = *run.ppu;
    if (ppu.frame_latched)
        std::memcpy(out, ppu.presented_frame.data(), ppu.view_bytes());
    else
        render_now(run, out);
}

// The present sequence for frame `f`; `in_place` is the hook form.
void present_sequence(RunState& run, uint64_t f, bool in_place) {
    // The stamps bound the parts of a frame: t0 to t1 drawing, to t2 presenting and dumping, to t3
    // audio, to t4 host step and replay, and from there the wait for the pacer. With timing off
    // all of them are 0.
    const bool timed = run.phases.enabled();
    const uint64_t t0 = timed ? FramePhaseRing::now_ns() : 0;
    uint64_t t1 = t0;
    // With a multiplier of 4, frames 8 and 12 are shown and 9, 10 and 11 are not. run_host_mode
    // starts the multiplier at 2 or more; a 0 would divide by zero here.
    const bool skipped = run.fast_forward && (f % uint64_t(run.fast_forward_multiplier)) != 0;
    if (!skipped) {
        // A latched frame has the size of the view it was drawn for.
        const bool resized = run.window.is_open() && update_resize_view(run);
        // The buffer follows the view's size, which update_resize_view may just have changed. The
        // latched frame still has the old size in that case, so the picture is drawn afresh
        // instead of copied.
        run.frame_buffer.resize(run.ppu->view_bytes());
        if (resized)
            render_now(run, run.frame_buffer.data());
        else
            copy_or_render(run, run.frame_buffer.data());
        if (timed) t1 = FramePhaseRing::now_ns();
        run.window.present(run.frame_buffer.data());
    }
    if (!in_place && run.dumper.enabled() && run.dumper.wants(f)) {
        run.dumper.dump(f, run.frame_buffer.data(), run.view_width(), run.view_height());
        if (run.dumper.finished()) run.quit = true;
    }
    const uint64_t t2 = timed ? FramePhaseRing::now_ns() : 0;
    // Everything the frame made, in runs of one rate: at the sound unit's
    // fastest rate a frame holds more than four thousand samples.
    int16_t samples[kAudioChunk];
    uint32_t rate = 0;
    // The queue is emptied even in fast-forward, where the samples are dropped; left there, they
    // would pile up. At one rate 4,500 samples could come out as 2048, 2048 and 404, and the 0
    // after them ends the loop.
    for (uint64_t n; (n = run.bus->audio.drain_run(samples, kAudioChunk, rate)) != 0;) {
        if (run.fast_forward) continue;
        gba_mod_audio_mix(samples, uint32_t(n));
        run.window.push_audio_samples(samples, n, rate);
    }
    const uint64_t t3 = timed ? FramePhaseRing::now_ns() : 0;
    host_step(run);
    // Replay goes after the host step so that the recorded keys are the last ones set here. Frames
    // presented from the loop skip this, as run_loop feeds the replay after a slice.
    if (in_place && run.input.replaying) replay_feed(run.input.replay, f, run.bus->io);
    const uint64_t t4 = timed ? FramePhaseRing::now_ns() : 0;
    run.last_presented_frame = f;
    // Skipped frames neither count towards the frame limit nor wait for the pacer. At a multiplier
    // of 4 the guest thus gets through four frames for each wait.
    if (!skipped) {
        ++run.presented_frames;
        if (run.args.frames >= 0 && run.presented_frames >= run.args.frames) run.quit = true;
        if (run.pacer) run.pacer->wait_for_next_frame();
    }
    if (timed) run.phases.record(f, t0, t1, t2, t3, t4, FramePhaseRing::now_ns());
    // Both forms ran the host step just now, so the next poll is 512 slices away.
    run.poll_counter = 0;
}

// The memory-change trace wants every frame; frames presented in place never
// reach the loop, so the present hooks take the step too.
void trace_new_frame(RunState& run) {
    // The hooks and run_loop can both call this for the same frame; trace_frame lets the first
    // call through and stops the others.
    if (run.trace.is_open() && run.frame() != run.trace_frame) {
        run.trace.step();
        run.trace_frame = run.frame();
    }
}

bool windowed_present_hook(RunState& run) {
    trace_new_frame(run);
    const uint64_t f = run.frame();
    // A result of true makes the guest unwind to run_loop, false lets it run on. A frame that was
    // already presented must not be paced or counted twice, so it is answered straight away.
    if (f == run.last_presented_frame) return run.quit;
    present_sequence(run, f, true);
    return run.quit;
}

void run_loop(RunState& run, uint64_t step_limit) {
    if (step_limit == 0) return;
    const bool windowed = run.args.window;
    uint64_t slices = 0;
    uint64_t sidecar_frame = UINT64_MAX;
    run.poll_counter = 0;
    while (true) {
        if (runtime_stop_requested() && !run.quit) {
            std::fprintf(stderr, "[corvane:runtime] interrupted; ending the run\n");
            run.quit = true;
        }
        if (run.quit) break;
        if (windowed && run.paused) {
            // The host step keeps running so that input can still end the pause, and the sleep of
            // 10,000,000 ns, or 10 ms, keeps the wait from using a whole core. A stop request
            // leaves this loop without setting quit, so one more slice runs before the test at the
            // top catches it.
            while (run.paused && !run.quit && !runtime_stop_requested()) {
                host_step(run);
                run.window.present(run.frame_buffer.data());
                struct timespec ts {0, 10 * 1000 * 1000};
                nanosleep(&ts, nullptr);
            }
            if (run.quit) break;
        }
        runtime_run_slice(run.counters);
        run.frame_mark = run.frame();
        // Replay goes before demo input when both are on. It can be fed after each slice because
        // feeding the same frame twice sets the same keys.
        if (run.input.replaying) {
            replay_feed(run.input.replay, run.frame(), run.bus->io);
        } else if (run.demo_input && run.frame() != run.demo_input_frame) {
            run.bus->io.set_keyinput(demo_input_keys(run.demo_scenario, run.frame()));
            run.demo_input_frame = run.frame();
        }
        if (ws_sidecar_enabled() && run.frame() != sidecar_frame) {
            if (!ws_sidecar_active_mode())
                ws_sidecar_sync_frame();
            else if (run.view_width() > 240)
                ws_sidecar_active_fill();
            sidecar_frame = run.frame();
        }
        if (windowed) {
            // Polls on the 512th slice since the last host step. present_sequence does its own and
            // resets the counter, so this matters when no new frame comes for a long time.
            if (++run.poll_counter > 511) {
                host_step(run);
                run.poll_counter = 0;
            }
            if (run.frame() != run.last_presented_frame) present_sequence(run, run.frame(), false);
        }
        trace_new_frame(run);
        flush_save_when_due(run);
        // Counts guest frames from start_frame, so a state loaded at frame 5000 with a limit of 10
        // ends at frame 5010. A windowed run stops by presented frames instead, in
        // present_sequence.
        if (!windowed && run.args.frames >= 0 &&
            run.frame() - run.start_frame >= uint64_t(run.args.frames))
            break;
        if (++slices == step_limit) break;
    }
}

// The I/O write capture, oldest record first, when CORVANE_MMIO_DUMP names a file.
void write_mmio_dump() {
    const char* path = env::value("CORVANE_MMIO_DUMP");
    if (!path || !*path) return;
    std::FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fputs("idx,cycle,pc,addr,value,size\n", f);
    const uint64_t oldest = gba::gba_mmio_cap_oldest();
    const uint64_t total = gba::gba_mmio_cap_total();
    std::vector<gba::MmioCapEntry> batch(1024);
    // The query reports in first where the batch really begins, so the next position is worked out
    // from that and not from the one asked for. 2,500 records starting at 0 would take batches of
    // 1024, 1024 and 452.
    for (uint64_t at = oldest; at < total;) {
        uint64_t first = at;
        const uint64_t n = gba::gba_mmio_cap_query(at, batch.size(), batch.data(), first);
        if (n == 0) break;
        for (uint64_t i = 0; i < n; ++i) {
            const gba::MmioCapEntry& e = batch[i];
            std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n",
                         static_cast<unsigned long long>(first + i),
                         static_cast<unsigned long long>(e.cycle), e.pc, e.address, e.value, e.width);
        }
        at = first + n;
    }
    std::fclose(f);
    std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(oldest),
                 static_cast<unsigned long long>(total), path);
}

// Shutdown of a windowed or windowless run; the result is the exit code.
int32_t finish_run(RunState& run) {
    // The hooks go first: they reach into the run or its window, and the window is closed a few
    // lines down.
    runtime_set_frame_present_hook({});
    runtime_set_host_service_hook({});
    if (run.args.window) run.phases.dump();
    write_mmio_dump();
    if (run.observe) run.observe->stop();
    run.window.close();
    const bool flushed = flush_save(run);
    bool outputs_ok = true;
    // The marker stays after a suspend, so that the next start can resume. After another ending it
    // is removed, to keep an old suspended state from coming back.
    if (!run.suspend_written) debug::remove_suspend_marker(run.args.rom_path);
    write_session_diagnostics(run.options, "exit", run.frame());
    const Args& a = run.args;
    if (!a.dump_bmp.empty() || !a.dump_png.empty()) {
        std::vector<uint8_t> frame(run.ppu->view_bytes(), 0);
        if (ws_sidecar_enabled() && run.view_width() > 240 && ws_sidecar_active_mode()) {
            // The margins of the last frame come from the tiles drawn now.
            ws_sidecar_active_fill();
            gba::GbaBus& b = *run.bus;
            run.ppu->render(frame.data(), b.io.read16(0), b.io.regs, b.vram, b.oam, b.palette);
        } else {
            copy_or_render(run, frame.data());
        }
        // The run's own output: a failed write fails the run.
        if (!a.dump_bmp.empty() && !write_bmp(a.dump_bmp, frame.data(), run.view_width(), run.view_height())) {
            fail("[corvane:runtime] failed to write %s\n", a.dump_bmp);
            outputs_ok = false;
        }
        if (!a.dump_png.empty() && !write_png(a.dump_png, frame.data(), run.view_width(), run.view_height())) {
            fail("[corvane:runtime] failed to write %s\n", a.dump_png);
            outputs_ok = false;
        }
    }
    const gba::GbaBus& bus = *run.bus;
    std::printf(
        "\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u "
        "ppu_frames=%llu frames_presented=%d\n",
        g_cpu.R[15], size_t(bus.unmapped_count), size_t(bus.io.io_unhandled),
        static_cast<unsigned long long>(run.counters.slices),
        static_cast<unsigned long long>(run.counters.halted_cycles), unsigned(run.ppu->vcount),
        static_cast<unsigned long long>(run.ppu->frame_count), run.presented_frames);
    auto nonzero = [](const uint8_t* p, size_t n) {
        size_t c = 0;
        for (size_t i = 0; i < n; ++i) c += p[i] != 0;
        return c;
    };
    std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
                nonzero(bus.palette, sizeof bus.palette), nonzero(bus.vram, sizeof bus.vram),
                nonzero(bus.oam, sizeof bus.oam));
    if (bus.matrix.enabled)
        std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n",
                    unsigned(bus.matrix.remap_count), unsigned(bus.matrix.mapped_end));
    const char* probe_dump = env::value("CORVANE_WS_PROBE_DUMP");
    if (ws_provenance_armed() && probe_dump && *probe_dump)
        ws_provenance_dump(probe_dump, int(g_ws_extra));
    const char* sidecar_dump = env::value("CORVANE_WS_SC_DUMP");
    if (ws_sidecar_enabled() && sidecar_dump && *sidecar_dump)
        ws_sidecar_dump(sidecar_dump, int(g_ws_extra));
    std::fflush(stdout);
    // RuntimeGuard shuts the overlay loader down again later, so it has to tolerate a second call.
    // reports_written keeps the guard from writing the reports twice.
    overlay_loader_shutdown();
    write_self_heal_reports(run.header.game_code.c_str());
    run.reports_written = true;
    write_exit_dumps(bus);
    // An exit code of 0 needs both the save flush and the requested images to succeed. The
    // diagnostics and dumps do not affect it.
    return flushed && outputs_ok ? 0 : 1;
}

int32_t run_host_mode(RunState& run) {
    Args& a = run.args;
    run.dumper = FrameDumper::from_environment();
    if (const char* csv = env::value("CORVANE_FRAME_PHASE"); csv && *csv) run.phases.enable(csv);
    if (a.window) {
        run.window.set_caller_option(run.options.window_option);
        const char* title = run.options.title && *run.options.title ? run.options.title : "corvane";
        if (!run.window.open(a.scale, int32_t(run.view_width()), int32_t(run.view_height()), title,
                             a.screen.empty() ? nullptr : a.screen.c_str(), a.linear_filter,
                             a.sharp_filter, run.resize_capable, run.options.window_resizable))
            return 1;
        const fs::path program(run.argc > 0 ? run.argv[0] : "");
        const std::string folder =
            program.has_parent_path() ? program.parent_path().string() : std::string(".");
        run.window.load_input_config(folder.c_str(), run.options.assist_tools_default != 0,
                                     run.options.fast_forward_default);
        run.window.configure_touch(run.options.touch_mapping_callback != nullptr,
                                   run.options.touch_claims, run.options.touch_pad_default,
                                   a.touch_emulation);
        run.window.set_touch_config_dir(folder.c_str());
        run.window.set_host_overlay(run.options.host_overlay_callback);
        run.window.set_view_margins(run.ppu->margin_left, run.ppu->margin_right,
                                    run.ppu->margin_top, run.ppu->margin_bottom);
        if (a.fullscreen != 0) run.window.set_fullscreen(a.fullscreen);
        run.window.set_volume(a.volume);
        run.window.set_fps_readout(run.options.fps_readout);
        if (a.tcp_observe_port >= 1) {
            run.observe = std::make_unique<ObserveServer>();
            if (!run.observe->start(run, a.tcp_observe_port)) run.observe.reset();
        }
        if (run.window.is_open()) update_resize_view(run);
        // A run that is paused before its first frame presents this buffer, so it needs the view's
        // size from the start. The zeros are a black picture.
        if (run.frame_buffer.empty()) run.frame_buffer.assign(run.ppu->view_bytes(), 0);
        run.pacer.emplace(FramePacer::kConsoleFramesPerSecond);
    }
    run.last_presented_frame = run.frame();
    run.suspend_written = false;
    run.rewind.clear();
    run.rewind_interval = run.options.rewind_interval == 0 ? 1 : run.options.rewind_interval;
    // Snapshots needed to span the time, rounded up, plus one. Ten seconds at an interval of 7
    // give (600 + 6) / 7 = 86, and 87 with the extra one. An interval of 0 was raised to 1 above,
    // as it would divide by zero.
    run.rewind_capacity =
        run.options.rewind_seconds == 0
            ? 0
            : (uint64_t(run.options.rewind_seconds) * 60 + run.rewind_interval - 1) / run.rewind_interval + 1;
    run.next_rewind_frame = run.frame();
    const int32_t mult = run.window.fast_forward_multiplier();
    run.fast_forward_multiplier = mult < 2 ? 2 : (mult > 10 ? 10 : mult);
    if (!setup_input_trace(a.quiet, &run.input)) return 1;
    if (!setup_assist_script(a.quiet, &run.assist)) return 1;
    if (a.window) {
        HostWindow* w = &run.window;
        runtime_set_host_service_hook([w] { w->service_events(); });
    }
    // The tilemap sidecar works between slices, so every frame has to come
    // back to the loop.
    run.present_in_place = !(env::value("CORVANE_PRESENT_IN_PLACE") &&
                             env::value("CORVANE_PRESENT_IN_PLACE")[0] == '0') &&
                           !ws_sidecar_enabled();
    if (a.window && run.present_in_place) {
        std::fprintf(stderr,
                     "[corvane:runtime] present-in-place ON (frame-boundary resume misses "
                     "eliminated structurally; CORVANE_PRESENT_IN_PLACE=0 to disable)\n");
        // The hook presents from within a slice, so the guest need not return to run_loop for each
        // frame. It holds a bare pointer to the run, so it must be cleared before the run goes
        // away; finish_run and RuntimeGuard do that.
        RunState* r = &run;
        runtime_set_frame_present_hook([r] { return windowed_present_hook(*r); });
    }
    // A negative count becomes 0, which makes run_loop return at once; finish_run still writes its
    // outputs. Without a step count the limit is too large to be reached.
    const uint64_t step_limit = a.steps_given ? uint64_t(a.steps < 0 ? 0 : a.steps) : UINT64_MAX;
    if (!a.load_state.empty()) {
        if (!load_state_argument(run)) return 1;
        // One less than the current frame marks it as not yet presented, so the restored picture
        // can be shown without waiting for the next frame. At frame 0 it wraps to the largest
        // value, which differs as well.
        run.last_presented_frame = run.frame() - 1;
    } else if (run.options.resume_suspended && debug::suspend_pending(a.rom_path)) {
        const std::string path = debug::suspend_state_path(a.rom_path);
        std::string err;
        if (debug::load_state_file(path, run_snapshot(run), &err)) {
            std::printf("suspend_resumed path=\"%s\" frame=%llu\n", path.c_str(),
                        static_cast<unsigned long long>(run.frame()));
            std::fflush(stdout);
            run.last_presented_frame = run.frame() - 1;
        } else {
            std::fprintf(stderr, "[corvane:runtime] suspend resume failed: %s (booting normally)\n",
                         err.c_str());
        }
        // Removed after success and failure alike, so a state that cannot be read is tried once
        // and not at each start.
        debug::remove_suspend_marker(a.rom_path);
    }
    if (!a.window && env::value("CORVANE_DEMO_INPUT")) {
        run.demo_input = true;
        run.demo_scenario = env::value("CORVANE_DEMO_INPUT");
    }
    // Both marks are taken after a state is loaded; otherwise the restored frame number would
    // itself count towards the limit.
    run.start_frame = run.frame();
    run.last_flush_frame = run.frame();
    // Demo input and replay set keys between slices, so they need the ordinary loop. Without them
    // the guest runs on from frame to frame and unwinds at the limit: 60 frames from frame 100 end
    // at 160.
    if (!a.window && a.frames >= 0 && !run.demo_input && !run.input.replaying && run.present_in_place) {
        std::fprintf(stderr,
                     "[corvane:runtime] headless present-in-place ON (unwind at final frame only; "
                     "CORVANE_PRESENT_IN_PLACE=0 to disable)\n");
        RunState* r = &run;
        runtime_set_frame_present_hook([r] {
            trace_new_frame(*r);
            return r->frame() - r->start_frame >= uint64_t(r->args.frames);
        });
    }
    // The keys for the opening frame must be in place before the first slice reads them, because
    // run_loop feeds the replay after a slice.
    if (run.input.replaying) replay_feed(run.input.replay, run.frame(), run.bus->io);
    if (a.window) host_step(run);
    run_loop(run, step_limit);
    return finish_run(run);
}

// Ctrl+C and SIGTERM end the run as a quit would: the guest unwinds to the
// run loop, the save is flushed and the exit diagnostics are written. A
// second signal finds the default action back in place and ends the process.
extern "C" void on_stop_signal(int) { runtime_request_stop_async(); }

struct StopSignals {
    struct sigaction old_int {}, old_term {};
    StopSignals() {
        struct sigaction sa {};
        // A signal handler may call async-signal-safe functions alone, so it just raises a
        // request, and run_loop does the actual ending in ordinary code.
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
    }
    ~StopSignals() {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// Everything on the way out of a run that reached the runtime.
struct RuntimeGuard {
    RunState& run;
    ~RuntimeGuard() {
        // Callbacks are cleared before the runtime is torn down, so that none is called against a
        // half-dismantled run.
        runtime_set_frame_start_hook({});
        runtime_set_vblank_input_hook({});
        runtime_set_frame_present_hook({});
        runtime_set_host_service_hook({});
        g_runtime_ram_dispatch_hook = nullptr;
        g_runtime_force_interp_hook = nullptr;
        if (run.observe) run.observe->stop();
        if (!run.runtime_up) return;
        overlay_loader_shutdown();
        if (!run.reports_written) write_self_heal_reports(run.header.game_code.c_str());
        runtime_shutdown();
        // The bus and PPU belong to RunState and die after this guard, so the global pointers to
        // them are dropped here.
        set_active_bus(nullptr);
        set_active_ppu(nullptr);
    }
};

}  // namespace

bool flush_save(RunState& run) {
    // The flush names its own failure; saying it again here would report
    // every failed attempt twice.
    std::string err;
    return flush_save_file(run.bus->save, run.args.save_path, run.args.quiet, &err);
}

void flush_save_when_due(RunState& run) {
    // Writes at most once in 60 frames, about a second, however often the guest saves.
    // last_flush_frame moves on after a failure too, so a failed write is tried again 60 frames
    // later instead of after the next slice.
    if (!run.bus->save.dirty || run.frame() < run.last_flush_frame + 60) return;
    flush_save(run);
    run.last_flush_frame = run.frame();
}

bool load_state_argument(RunState& run) {
    const std::string& path = run.args.load_state;
    std::string err;
    if (!debug::load_state_file(path, run_snapshot(run), &err)) {
        std::fprintf(stderr, "[corvane:runtime] --load-state \"%s\" failed: %s\n", path.c_str(),
                     err.c_str());
        return false;
    }
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", path.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(run.frame()));
    std::fflush(stdout);
    return true;
}

int32_t run_game(int32_t argc, char** argv, const RunOptions& options) {
    RunState run(argc, argv, options);
    reset_globals();
    if (!read_configuration(run)) return 1;
    const float cal = options.gyro_calibration;
    // NaN, infinity, zero and negative calibrations become 1.0, which leaves the user's
    // sensitivity as it is. A sensitivity of 1.5 with a calibration of 2 is reported as 3.00x.
    run.gyro_calibration = (std::isfinite(cal) && cal > 0) ? cal : 1.0f;
    if (options.gyro_supported && run.gyro_calibration != 1.0f)
        std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n",
                     double(run.args.gyro_sensitivity), double(run.gyro_calibration),
                     double(run.args.gyro_sensitivity * run.gyro_calibration));
    g_ws_affine_filter_enabled = run.args.affine_filter ? 1 : 0;
    if (!resolve_images(run)) return 1;
    Args& a = run.args;
    // With no limit and no TCP port given, a window is chosen if one is available and the user
    // said nothing about windows. A run without a window would have no end of its own, so it gets
    // a limit of one frame.
    if (!a.steps_given && !a.frames_given && a.tcp_port <= 0) {
        if (!a.window_explicit && HostWindow::is_available()) {
            a.window = true;
            a.quiet = true;
        } else if (!a.window) {
            a.frames = 1;
            a.frames_given = true;
        }
    }
    if (!load_images(run)) return 1;
    run.bus = std::make_unique<gba::GbaBus>();
    run.ppu = std::make_unique<gba::GbaPpu>();
    // The bus is tied to the BIOS, the PPU and itself by address. RunState owns all of them, so it
    // must stay where it is from here on.
    run.bus->bios = &run.bios;
    run.bus->audio_shadow = a.audio_shadow;
    run.bus->io.ppu = run.ppu.get();
    run.bus->io.dma_bus = run.bus.get();
    if (!choose_backends(run)) return 1;
    read_view_switches(run);
    set_up_view(run);
    configure_cartridge_devices(run);
    if (!set_up_save(run)) return 1;

    // Declared after run and before the runtime comes up, so it is destroyed while the bus and PPU
    // still exist and covers each return below.
    RuntimeGuard guard{run};
    StopSignals stop_signals;
    runtime_init(run.bus.get());
    runtime_reset_state();
    set_active_bus(run.bus.get());
    set_active_ppu(run.ppu.get());
    run.runtime_up = true;
    runtime_trace_reset();
    boot(run);
    runtime_refresh_fast_paths();
    self_heal_set_program_identity(run.header.title.c_str(), run.header.game_code.c_str(),
                                   run.rom_sha1.c_str());
    overlay_loader_init("quarl_cache", run.rom_sha1, &run.bios);
    // reset_globals cleared the entry hook, the tilemap provider and the
    // pillarbox before anything could arm them.
    ws_provenance_init_from_env();
    if (run.ws_wip) ws_sidecar_init_from_env();
    run.trace.open_from_environment(*run.bus);
    install_game_hooks(run);
    int32_t result = 1;
    if (a.tcp_port > 0) {
        result = run_tcp_mode(run);
    } else {
        result = run_host_mode(run);
    }
    return result;
}

}  // namespace corvane
