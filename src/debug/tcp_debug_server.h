// The automation and inspection port of the game: a TCP server on the
// loopback interface that reads one request per line and answers each with
// one line of JSON. One client is served at a time; others wait in the
// backlog, and a served client that sits idle while another waits is let go,
// so that a client that connects and says nothing cannot shut everyone out.
// The server reaches the machine and the run loop only through its Context,
// which the run loop fills.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/cpu_state.h"
#include "runtime/trace.h"

namespace armv4t {
struct CPUState;
}
namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace corvane::debug {

class TcpDebugServer {
  public:
    // A request line without its line feed may hold at most this many bytes.
    static constexpr std::size_t kMaxLine = 262144;

    // Any member may be empty or null: the commands that need it answer with
    // an error, and a null counter reads as 0.
    struct Context {
        armv4t::CPUState* interp_state = nullptr;  // used only when cpu is null
        ArmCpuState* cpu = nullptr;
        gba::GbaBus* bus = nullptr;
        gba::GbaPpu* ppu = nullptr;
        std::function<bool()> step;       // to the next frame
        std::function<bool()> step_inst;  // one instruction, the guest stopped
        std::function<bool(const std::string& path, std::string& error)> savestate_save;
        std::function<bool(const std::string& path, std::string& error)> savestate_load;
        // Writes the fingerprint ring: true with the record count, or false
        // with the reason (fingerprinting off, the file not written).
        std::function<bool(const std::string& path, std::uint32_t& count, std::string& error)>
            fp_save;
        std::function<std::uint32_t(RuntimeTraceEntry* out, std::uint32_t max)> trace_copy;
        std::uint64_t* irq_entries = nullptr;
        std::uint64_t* swi_entries = nullptr;
        std::uint64_t* halt_steps = nullptr;
        std::uint64_t* vblank_irqs_raised = nullptr;
        std::uint64_t* steps = nullptr;
        std::uint64_t* cycles_elapsed = nullptr;
        std::uint32_t* last_step_cycles = nullptr;
        std::uint64_t* sync_frames = nullptr;
        std::function<std::string()> misses_query;
        std::function<void()> resume;
        std::function<void()> pause;
        std::function<std::string()> run_status;
        // Offered every request first; true = handled, reply written.
        std::function<bool(const std::string& line, std::string& reply)> command_hook;
        // Takes samples out of the sound unit's output ring on the thread
        // that fills it (or while that thread is stopped); empty: the server
        // drains the ring itself, for runs where nothing else touches it.
        std::function<bool(std::int16_t* out, std::uint64_t max, std::uint64_t& count,
                           std::string& error)>
            audio_drain;
        // Paths in requests are taken relative to this folder and may not
        // leave it; empty: the working folder.
        std::string state_folder;
    };

    TcpDebugServer() = default;
    ~TcpDebugServer() = default;
    TcpDebugServer(const TcpDebugServer&) = delete;
    TcpDebugServer& operator=(const TcpDebugServer&) = delete;

    // Serves 127.0.0.1:port on the calling thread until stopped or told to
    // quit; false when the server could not be set up. Port 0 takes any free
    // port (see listening_port).
    bool run(int port, const Context& ctx);
    // From any thread, at any time, also before run starts or after it ended.
    void stop();

    // The port run listens on; 0 until it listens.
    int listening_port() const { return bound_port_.load(); }
    // A reply that cannot be sent within this time drops its client.
    void set_send_timeout(std::chrono::milliseconds timeout) { send_timeout_ = timeout; }
    // A client that has sent nothing (or only part of a line) for this long
    // while another client waits is dropped.
    void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }

  private:
    // True when the client asked to quit. `listener` tells whether another
    // client waits.
    bool serve_client(int fd, int listener, const Context& ctx);
    bool send_all(int fd, const std::string& bytes) const;

    std::atomic<bool> stop_flag_{false};
    std::atomic<int> listen_socket_{-1};
    std::atomic<int> client_socket_{-1};
    std::atomic<int> bound_port_{0};
    // stop() shuts sockets down while run() may be closing them: a closed
    // descriptor number could already name another file.
    std::mutex socket_mutex_;
    std::chrono::milliseconds send_timeout_{5000};
    std::chrono::milliseconds idle_timeout_{5000};
};

// At most this many frames in one run_frames request.
inline constexpr std::uint64_t kMaxRunFrames = 36000;

// Answers one request line; sets quit for the quit command. A request that
// runs many frames asks `interrupted` (when given) before each one and ends
// early, saying so, when it answers true.
void dispatch(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply,
              bool& quit, const std::function<bool()>& interrupted = {});

// A pause or quit request: it ends a run_frames of the same client early.
bool interrupts_long_request(std::string_view line);

}  // namespace corvane::debug
