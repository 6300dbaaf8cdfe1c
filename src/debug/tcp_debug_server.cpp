/*
 * Serves line-based requests on the loopback interface, on the thread that calls run. run sets up
 * the listener, accepts one client at a time and hands it to serve_client, which collects bytes
 * into lines, lets dispatch build each reply and sends it before taking the next line. stop may
 * come from another thread: it sets a flag and shuts down the published descriptors, which wakes
 * the blocking calls, while closing them is left to run under the shared mutex. The flag is not
 * cleared again, so a stopped server object accepts no further clients.
 */
#include "debug/tcp_debug_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>

#include "debug/request.h"

namespace corvane::debug {

namespace {

constexpr std::size_t kReceiveChunk = 4096;

void close_socket(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

bool TcpDebugServer::send_all(int fd, const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE could end the whole process. A short write just moves done forward.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A time-out (EAGAIN) means the client stopped reading.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TcpDebugServer::serve_client(int fd, int listener, const Context& ctx) {
    using Clock = std::chrono::steady_clock;
    std::string buffer;
    std::size_t scanned = 0;  // bytes known to hold no line feed
    bool first_line = true;
    char chunk[kReceiveChunk];
    std::string reply;
    Clock::time_point last_heard = Clock::now();
    bool someone_waits = false;

    // Bytes that arrive while a request runs wait here: the request's line
    // still points into the buffer.
    std::string arrived;
    bool gone = false;
    // Handed to dispatch for long requests. It never blocks, and answers true on a stop, a waiting
    // client, a lost connection or a line that interrupts_long_request accepts.
    const std::function<bool()> interrupted = [&] {
        if (stop_flag_.load()) return true;
        pollfd p[2] = {{fd, POLLIN, 0}, {listener, POLLIN, 0}};
        if (::poll(p, 2, 0) <= 0) return false;
        if (p[1].revents & POLLIN) return true;
        if (p[0].revents == 0) return false;
        char more[kReceiveChunk];
        // Reached on a hang-up or error event as well as on data, so that recv can tell which it
        // was.
        const ssize_t n = ::recv(fd, more, sizeof more, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            gone = true;
            return true;
        }
        if (n < 0) return false;
        // Taken before the append, to start at the unfinished line. With "ab", a line feed and
        // "cd" held, from is 3, and a further "ef" with its line feed is checked as "cdef".
        const std::size_t from = arrived.rfind('\n') == std::string::npos ? 0 : arrived.rfind('\n') + 1;
        arrived.append(more, static_cast<std::size_t>(n));
        // Whole lines only, each looked at once.
        for (std::size_t at = from, feed; (feed = arrived.find('\n', at)) != std::string::npos;
             at = feed + 1) {
            if (interrupts_long_request(std::string_view(arrived).substr(at, feed - at))) return true;
        }
        return false;
    };

    for (;;) {
        std::size_t start = 0;
        for (;;) {
            // Bytes searched in an earlier round are skipped: after 4096 bytes without a line
            // feed, the next search starts at 4096.
            const std::size_t feed = buffer.find('\n', std::max(start, scanned));
            if (feed == std::string::npos) break;
            std::string_view line(buffer.data() + start, feed - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Returning here keeps the headers and body that follow from reaching dispatch as
            // commands.
            if (first_line && looks_like_http(line)) {
                send_all(fd, "{\"ok\":false,\"error\":\"HTTP requests are refused\"}\n");
                return false;
            }
            first_line = false;
            bool quit = false;
            reply.clear();
            dispatch(ctx, line, reply, quit, interrupted);
            reply += '\n';
            if (gone || !send_all(fd, reply)) return false;
            // Tested after the send, so that the quit request still gets its reply.
            if (quit) return true;
            start = feed + 1;
            // Only now may the buffer grow, since that can move the bytes line points to. start is
            // an index and stays valid.
            buffer += arrived;
            arrived.clear();
            // The time a request took to run does not count as the client's idle time.
            last_heard = Clock::now();
        }
        buffer.erase(0, start);
        scanned = buffer.size();
        if (buffer.size() > kMaxLine) {
            send_all(fd, "{\"ok\":false,\"error\":\"line too long\"}\n");
            return false;
        }

        // Wait for more from this client; once another one waits, only for
        // what is left of the idle time-out.
        pollfd p[2] = {{fd, POLLIN, 0}, {listener, POLLIN, 0}};
        nfds_t count = 2;
        int timeout_ms = -1;
        if (someone_waits) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                idle_timeout_ - (Clock::now() - last_heard));
            if (left.count() <= 0) {
                send_all(fd, "{\"ok\":false,\"error\":\"idle while another client waits\"}\n");
                return false;
            }
            // The listener stays readable until the waiting client is accepted, so polling it
            // again would return at once and spin.
            count = 1;
            // The cast drops fractions: 1999.6 ms left becomes 1999, and the extra one makes the
            // wait end past the limit, not just before it.
            timeout_ms = static_cast<int>(left.count()) + 1;
        }
        const int ready = ::poll(p, count, timeout_ms);
        if (ready < 0 && errno != EINTR) return false;
        if (stop_flag_.load()) return false;
        if (ready <= 0) continue;
        // Stays set for the rest of this client's turn. With the 5000 ms default, a client already
        // silent for 7 seconds has -2000 ms left and is dropped on the next pass, unless bytes
        // from it are read first.
        if (count == 2 && (p[1].revents & POLLIN)) someone_waits = true;
        if (p[0].revents == 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        last_heard = Clock::now();
    }
}

bool TcpDebugServer::run(int port, const Context& ctx) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "tcp_debug_server: socket() failed\n");
        return false;
    }
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
        close_socket(fd);
        return false;
    }
    // A deep backlog: clients that connect together wait for their turn
    // instead of having their connections dropped and retried seconds later.
    if (::listen(fd, SOMAXCONN) != 0) {
        std::fprintf(stderr, "tcp_debug_server: listen failed\n");
        close_socket(fd);
        return false;
    }
    // Reads back the port really bound, which matters when port 0 let the system choose.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int actual = ntohs(addr.sin_port);
    std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", actual);
    // Into a pipe stdout is fully buffered, and a program waiting for this line to learn the port
    // would not see it.
    std::fflush(stdout);

    {
        // A stop before this point finds -1 and shuts nothing down, but its flag is already set
        // and the loop tests that before its first accept.
        std::lock_guard<std::mutex> lock(socket_mutex_);
        listen_socket_.store(fd);
        bound_port_.store(actual);
    }
    bool quit = false;
    while (!quit && !stop_flag_.load()) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stop_flag_.load()) break;
            // Out of descriptors or a connection reset before accept: retry
            // without spinning.
            if (errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // 1500 ms becomes 1 s and 500000 us. For the socket option, zero in both means no time-out
        // at all.
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(send_timeout_.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((send_timeout_.count() % 1000) * 1000);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        client_socket_.store(client);
        // Checked after the store: a stop between accept and here has not
        // seen this client.
        if (!stop_flag_.load()) quit = serve_client(client, fd, ctx);
        std::lock_guard<std::mutex> lock(socket_mutex_);
        client_socket_.store(-1);
        close_socket(client);
    }
    std::lock_guard<std::mutex> lock(socket_mutex_);
    listen_socket_.store(-1);
    bound_port_.store(0);
    close_socket(fd);
    return true;
}

void TcpDebugServer::stop() {
    // Set before the shutdowns, so that the calls they wake find the flag when they test it.
    stop_flag_.store(true);
    std::lock_guard<std::mutex> lock(socket_mutex_);
    // Shut down, not closed: a blocked receive or accept returns, and run
    // closes the descriptors it owns.
    const int client = client_socket_.load();
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
    const int listener = listen_socket_.load();
    if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
}

}  // namespace corvane::debug
