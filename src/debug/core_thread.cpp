#include "debug/core_thread.h"

#include <cstdio>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "host/json.h"
#include "runtime/runtime.h"

namespace corvane::debug {

namespace {

constexpr std::size_t kCoreStackBytes = std::size_t{16} << 20;
constexpr auto kParkedWake = std::chrono::milliseconds(4);

const char* run_word(int command) {
    switch (command) {
        case CoreThread::kStep:
        case CoreThread::kInstruction:
            return "stepping";
        case CoreThread::kExit:
            return "quit";
        case CoreThread::kRun:
            return "running";
        default:
            return "paused";
    }
}

}  // namespace

CoreThread::CoreThread(Options options) : options_(std::move(options)) {}

CoreThread::~CoreThread() {
    exit_and_join();
}

bool CoreThread::start() {
    if (started_) return true;
    {
        // A core that starts parked is parked from the start: it touches no
        // guest state before its first command, and a client asking at once
        // must hear so.
        std::lock_guard<std::mutex> lock(mutex_);
        if (command_.load() == kPark) parked_ = true;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kCoreStackBytes);
    const int rc = pthread_create(&thread_, &attr, &CoreThread::entry, this);
    pthread_attr_destroy(&attr);
    started_ = rc == 0;
    return started_;
}

void* CoreThread::entry(void* self) {
    static_cast<CoreThread*>(self)->loop();
    return nullptr;
}

void CoreThread::exit_and_join() {
    if (!started_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        command_.store(kExit);
    }
    cv_.notify_all();
    pthread_join(thread_, nullptr);
    started_ = false;
}

void CoreThread::loop() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        int command = command_.load();
        while (command == kPark) {
            if (!parked_) {
                parked_ = true;
                cv_.notify_all();
            }
            cv_.wait_for(lock, kParkedWake);
            command = command_.load();
        }
        // Cleared before the lock is let go: whoever sees the core unparked
        // knows it may be touching guest state.
        parked_ = false;
        if (command == kExit) return;
        lock.unlock();
        if (command != kInstruction) {
            run_until_frame(command);
            continue;
        }
        const bool stepped = run_one_instruction();
        lock.lock();
        if (command_.load() == kInstruction) {
            step_result_ = stepped;
            step_done_ = true;
            command_.store(kPark);
            // Parked from here on: the client that hears the step is done
            // must find the core parked.
            parked_ = true;
            cv_.notify_all();
        }
    }
}

void CoreThread::run_until_frame(int command) {
    const std::uint64_t start = g_runtime_vblank_starts;
    for (std::uint64_t slice = 0; slice < options_.slice_limit; ++slice) {
        options_.run_slice();
        if (g_runtime_vblank_starts != start) {
            if (options_.on_new_frame) options_.on_new_frame();
            std::lock_guard<std::mutex> lock(mutex_);
            if (command_.load() == kStep) {
                step_result_ = true;
                step_done_ = true;
                command_.store(kPark);
                parked_ = true;
                cv_.notify_all();
            }
            return;
        }
        // A pause, a park request or the exit is seen after every slice, so
        // that even a core that makes no frames stops at once.
        if (command_.load() != command) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const int now = command_.load();
    if (now == kStep) {
        step_result_ = false;
        step_done_ = true;
        command_.store(kPark);
        parked_ = true;
    } else if (now == kRun) {
        command_.store(kPark);
        parked_ = true;
    }
    cv_.notify_all();
}

bool CoreThread::wait_parked(std::unique_lock<std::mutex>& lock) {
    return cv_.wait_for(lock, options_.park_timeout, [this] { return parked_; });
}

bool CoreThread::step_frame() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (command_.load() == kExit) return false;
    step_done_ = false;
    step_result_ = false;
    command_.store(kStep);
    cv_.notify_all();
    if (cv_.wait_for(lock, options_.step_timeout, [this] { return step_done_; }))
        return step_result_;
    // A frame that does not come in time is not waited for: the core parks
    // after its current slice and the client hears of it.
    if (command_.load() == kStep) {
        command_.store(kPark);
        cv_.notify_all();
    }
    wait_parked(lock);
    return false;
}

void CoreThread::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (command_.load() == kExit) return;
        command_.store(kRun);
    }
    cv_.notify_all();
}

void CoreThread::pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (command_.load() == kRun) command_.store(kPark);
    cv_.notify_all();
    wait_parked(lock);
}

bool CoreThread::park(std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (command_.load() == kRun) command_.store(kPark);
    cv_.notify_all();
    if (!started_ || wait_parked(lock)) return true;
    if (error) *error = "core not parked (running/wedged) \xE2\x80\x94 pause first";
    return false;
}

bool CoreThread::with_core_parked(const std::function<void()>& work, bool resume_after,
                                  std::string* error) {
    const bool was_running = command_.load() == kRun;
    if (!park(error)) return false;
    work();
    if (resume_after && was_running) resume();
    return true;
}

bool CoreThread::run_one_instruction() {
    gba::GbaBus* bus = active_bus();
    if (!bus) return false;
    if (bus->io.halted) {
        // No instruction runs while halted: the step is the advance to the
        // wake.
        options_.run_slice();
        return true;
    }
    // The unwind a state load asked for is taken by a slice, which then
    // runs no guest code.
    if (runtime_unwinding()) options_.run_slice();
    // Stepping off a break point executes the instruction at it.
    const std::uint32_t break_pc = g_runtime_break_pc;
    if (break_pc) runtime_set_break_pc(0);
    // A pending frame start makes the first yield check stop the step
    // without running anything.
    bool stepped = false;
    for (int tries = 0; tries < 3 && !stepped; ++tries) {
        const std::uint64_t cycles = g_runtime_cycles;
        const std::uint32_t pc = g_cpu.R[15];
        runtime_force_interp_step();
        stepped = g_runtime_cycles != cycles || g_cpu.R[15] != pc;
    }
    if (break_pc) runtime_set_break_pc(break_pc);
    return stepped;
}

bool CoreThread::step_instruction(std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_ || command_.load() == kExit) {
        if (error) *error = "core thread not running";
        return false;
    }
    if (command_.load() == kRun) command_.store(kPark);
    cv_.notify_all();
    if (!wait_parked(lock)) {
        if (error) *error = "core not parked (running/wedged) \xE2\x80\x94 pause first";
        return false;
    }
    step_done_ = false;
    step_result_ = false;
    command_.store(kInstruction);
    cv_.notify_all();
    if (cv_.wait_for(lock, options_.step_timeout, [this] { return step_done_; }))
        return step_result_;
    if (command_.load() == kInstruction) command_.store(kPark);
    wait_parked(lock);
    if (error) *error = "instruction step timed out";
    return false;
}

std::string CoreThread::status_json() const {
    int command;
    bool parked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        command = command_.load();
        parked = parked_;
    }
    const gba::GbaPpu* ppu = active_ppu();
    std::string out;
    json::appendf(out,
                  "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\","
                  "\"frame\":%llu,\"vblank_starts\":%llu}",
                  run_word(command), parked ? "true" : "false", g_cpu.R[15], g_cpu.cpsr,
                  static_cast<unsigned long long>(ppu ? ppu->frame_count : 0),
                  static_cast<unsigned long long>(g_runtime_vblank_starts));
    return out;
}

bool CoreThread::parked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return parked_;
}

}  // namespace corvane::debug
