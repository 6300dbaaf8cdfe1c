// What one game run owns and what its parts share: the configuration, the
// machine, the host window and the run-loop variables that the run slice,
// the present sequence and the host step read and write. One instance lives
// in run_game's frame for the whole run.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/args.h"
#include "app/assist_script.h"
#include "app/debug_modes.h"
#include "app/frame_dump.h"
#include "app/frame_pacer.h"
#include "app/frame_phase.h"
#include "app/image_store.h"
#include "app/input_trace.h"
#include "app/memory_trace.h"
#include "app/run_options.h"
#include "app/save_config.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/cartridge_scan.h"
#include "gba/ppu/ppu.h"
#include "gba/rom_header.h"
#include "host/host_window.h"
#include "runtime/runtime.h"

namespace corvane {

struct RunState {
    RunState(int32_t argc_in, char** argv_in, const RunOptions& options_in)
        : argc(argc_in), argv(argv_in), options(options_in) {}

    int32_t argc;
    char** argv;
    const RunOptions& options;

    // ---- Configuration and images
    Args args;
    std::string error;
    gba::GbaBios bios;
    SharedImage rom;  // the cartridge bytes, as the start-up checks read them
    gba::CartridgeScan scan;  // the one pass over the cartridge for the header and devices
    std::future<std::vector<gba::Mp2kSig>> sound_engine;  // under way until the devices take it
    gba::RomHeader header;
    std::string rom_sha1;  // lower-case hex of the cartridge bytes
    SaveConfiguration save;
    float gyro_calibration = 1.0f;
    bool ws_wip = false;           // widened-view work-in-progress mode
    bool resize_capable = false;   // the resize-driven view may run
    bool game_set_margins = false;  // the game's view-margin callback ran

    // ---- The machine
    std::unique_ptr<gba::GbaBus> bus;
    std::unique_ptr<gba::GbaPpu> ppu;
    bool runtime_up = false;  // published to the runtime (shut it down on the way out)
    bool reports_written = false;  // the self-heal reports of this run are on disk

    // ---- Run-loop variables
    SliceCounters counters;
    uint64_t frame_mark = 0;
    bool quit = false;
    bool paused = false;
    bool fast_forward = false;
    int32_t fast_forward_multiplier = 2;
    uint64_t last_presented_frame = 0;
    int32_t presented_frames = 0;
    uint64_t start_frame = 0;
    uint64_t last_flush_frame = 0;
    int32_t poll_counter = 0;
    bool suspend_written = false;
    bool demo_input = false;
    uint64_t demo_input_frame = UINT64_MAX;
    std::string demo_scenario;

    // ---- Host side (a windowed run)
    HostWindow window;
    std::vector<uint8_t> frame_buffer;
    std::optional<FramePacer> pacer;
    FrameDumper dumper;
    InputTrace input;
    AssistScript assist;
    FramePhaseRing phases;
    MemoryChangeTrace trace;
    uint64_t trace_frame = UINT64_MAX;  // frame the memory trace last wrote

    // ---- Save states
    struct RewindPoint {
        uint64_t frame = 0;
        std::vector<uint8_t> state;
    };
    std::deque<RewindPoint> rewind;
    uint64_t rewind_capacity = 0;  // 0: no capture
    uint64_t rewind_interval = 1;
    uint64_t next_rewind_frame = 0;
    std::unique_ptr<ObserveServer> observe;
    bool present_in_place = true;

    uint64_t frame() const { return ppu->frame_count; }
    uint32_t view_width() const { return ppu->view_width(); }
    uint32_t view_height() const { return ppu->view_height(); }
};

// The host step: once per frame in a windowed run (and while paused, and
// every 512 slices without a frame). Polls the window, hands the keys to the
// guest and carries out what the player asked for.
void host_step(RunState& run);

// Writes the save file when the chip holds changes; false when that failed
// (the flush has said why).
bool flush_save(RunState& run);
// The same at most every 60 frames, as the run goes: a run that is killed
// loses no more than the last second of saves.
void flush_save_when_due(RunState& run);

// Loads the --load-state file into the machine and prints the
// "savestate_loaded" line; false, after one message, when it cannot.
bool load_state_argument(RunState& run);

// The keys the demo-input driver presses at frame `f` (active-low, ten bits).
uint16_t demo_input_keys(const std::string& scenario, uint64_t f);

}  // namespace corvane
