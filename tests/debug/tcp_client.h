// A debug server on a thread of its own and a small line client for it, on
// a free loopback port.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "debug/tcp_debug_server.h"

namespace debug_test {

// Runs a debug server's run call on a second thread and talks to it over TCP from the test's own
// thread. The constructor returns when the server reports a port, when run has ended, or when the
// wait is used up; the port then goes to the client. Received bytes gather in one buffer, from
// which replies are cut at line feeds. Both threads share the server object and an atomic result.
class ServerThread {
  public:
    explicit ServerThread(corvane::debug::TcpDebugServer::Context ctx, int port = 0)
        : ctx_(std::move(ctx)) {
        // The lambda holds this, so the object must stay in place while the thread runs. Starting
        // it in the body, not the initialiser list, ensures that the members declared after the
        // thread already exist.
        thread_ = std::thread([this, port] { result_ = server.run(port, ctx_) ? 1 : 0; });
        for (int i = 0; i < 5000 && server.listening_port() == 0 && result_ < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ServerThread() { finish(); }

    int port() const { return server.listening_port(); }
    // Stops (when still running) and joins; the result of run: 1 true, 0 false.
    int finish() {
        // Makes a second call harmless, such as the destructor's after a test has already finished
        // the server.
        if (thread_.joinable()) {
            server.stop();
            thread_.join();
        }
        return result_;
    }
    // Waits for run to return by itself.
    bool ended_within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (result_ < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The result is set as the thread's last step, so this join is short, and a later finish
        // skips the stop.
        if (result_ >= 0 && thread_.joinable()) thread_.join();
        return result_ >= 0;
    }
    int result() const { return result_; }

    corvane::debug::TcpDebugServer server;

  private:
    corvane::debug::TcpDebugServer::Context ctx_;
    std::thread thread_;
    // Stays -1 until run returns, which is what both waiting loops test.
    std::atomic<int> result_{-1};
};

class LineClient {
  public:
    explicit LineClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        EXPECT_TRUE(connected_) << "connect to port " << port;
    }
    ~LineClient() { close(); }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Keeps the destructor from closing the same descriptor number again after an explicit
        // close.
        fd_ = -1;
    }
    int fd() const { return fd_; }

    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // One call may take only part of the bytes, so the loop goes on from the rest.
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The next reply line without its line feed; false when none arrives in
    // time or the server closed the connection.
    bool read_line(std::string& line, int timeout_ms = 10000) {
        // The deadline is fixed once, so a reply that trickles in cannot extend the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // The buffer comes before the socket because one receive can bring several lines:
            // after "a\nb\n" the first call returns a, and the second returns b without polling.
            const size_t feed = pending_.find('\n');
            if (feed != std::string::npos) {
                line = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value an error; both count as closed. An
            // unfinished line stays in the buffer.
            if (n <= 0) {
                peer_closed_ = true;
                return false;
            }
            pending_.append(buf, static_cast<size_t>(n));
        }
    }

    std::string request(const std::string& line, int timeout_ms = 10000) {
        EXPECT_TRUE(send(line + "\n"));
        std::string reply;
        EXPECT_TRUE(read_line(reply, timeout_ms)) << "no reply to " << line.substr(0, 80);
        return reply;
    }

    // True when the server closes the connection within the time (any
    // bytes before the close are dropped).
    bool closed_by_peer(int timeout_ms = 5000) {
        std::string ignored;
        // The time limit starts anew for each line dropped. A plain timeout also ends the loop,
        // but leaves the flag false.
        while (read_line(ignored, timeout_ms)) {
        }
        return peer_closed_;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool peer_closed_ = false;
    std::string pending_;
};

}  // namespace debug_test
