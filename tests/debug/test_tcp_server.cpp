// The debug server's transport on a loopback port: line framing, the line
// limit, one client at a time, stopping from another thread, refused HTTP,
// and clients that vanish or stop reading.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>
#include <mutex>

#include "tcp_client.h"

namespace {

using corvane::debug::TcpDebugServer;
using debug_test::LineClient;
using debug_test::ServerThread;
using namespace std::chrono_literals;

// Runs a real server on a ServerThread and talks to it through LineClient sockets, comparing whole
// reply lines. Where a test needs slow, observable or huge requests it fills the Context hooks
// first, and the locals those hooks capture are declared before the ServerThread so that they
// outlive it. Short reads that must fail show that no reply has come yet, while long ones are only
// upper bounds for a reply that must come.
constexpr const char* kPong = R"({"ok":true,"who":"corvane_native"})";

TEST(TcpServer, LinesAreFramedByLineFeedsWithOrWithoutCarriageReturn) {
    ServerThread s({});
    ASSERT_NE(s.port(), 0);
    LineClient c(s.port());
    EXPECT_EQ(c.request("ping"), kPong);
    EXPECT_EQ(c.request("ping\r"), kPong);
    // An empty line still counts as a request and gets its own reply, so requests and replies stay
    // paired one to one.
    EXPECT_EQ(c.request(""), R"({"ok":false,"error":"unknown command"})");
    // Two requests in one packet: two replies in order.
    ASSERT_TRUE(c.send("ping\n{\"cmd\":\"frame\"}\r\n"));
    std::string line;
    ASSERT_TRUE(c.read_line(line));
    EXPECT_EQ(line, kPong);
    ASSERT_TRUE(c.read_line(line));
    EXPECT_EQ(line, R"({"ok":true,"frame":0})");
    // One request in several packets: answered once its line feed arrives.
    ASSERT_TRUE(c.send("{\"cmd\":"));
    // The short wait must run out here: answering before the line feed would mean the server
    // parsed half a request.
    EXPECT_FALSE(c.read_line(line, 100));
    ASSERT_TRUE(c.send("\"pi"));
    EXPECT_FALSE(c.read_line(line, 100));
    ASSERT_TRUE(c.send("ng\"}\n"));
    ASSERT_TRUE(c.read_line(line));
    EXPECT_EQ(line, kPong);
    // One request cut into three sends gives exactly one reply; an extra one would be left in the
    // stream here.
    EXPECT_FALSE(c.read_line(line, 100));
    // Binary garbage is just an unknown command.
    EXPECT_EQ(c.request(std::string("\x00\xFF\x01\"", 4)),
              R"({"ok":false,"error":"unknown command"})");
}

TEST(TcpServer, TheLineLimitIsExactlyItsSize) {
    ServerThread s({});
    {
        LineClient c(s.port());
        const std::string full(TcpDebugServer::kMaxLine, 'x');
        // Exactly kMaxLine bytes without a line feed must be held, not refused, because the next
        // byte may still be the line feed that completes a legal line.
        ASSERT_TRUE(c.send(full));
        std::string line;
        EXPECT_FALSE(c.read_line(line, 200));
        ASSERT_TRUE(c.send("\n"));
        ASSERT_TRUE(c.read_line(line));
        EXPECT_EQ(line, R"({"ok":false,"error":"unknown command"})");
        EXPECT_EQ(c.request("ping"), kPong);
    }
    {
        LineClient c(s.port());
        // One byte over the limit and no line feed at all: the refusal has to come from the length
        // alone, since the end of the line never arrives.
        ASSERT_TRUE(c.send(std::string(TcpDebugServer::kMaxLine + 1, 'x')));
        std::string line;
        ASSERT_TRUE(c.read_line(line));
        EXPECT_EQ(line, R"({"ok":false,"error":"line too long"})");
        EXPECT_TRUE(c.closed_by_peer());
    }
    LineClient next(s.port());
    EXPECT_EQ(next.request("ping"), kPong);
}

TEST(TcpServer, ASecondClientWaitsForTheFirst) {
    ServerThread s({});
    // Held by pointer so that the test can close this connection in the middle, while the second
    // client stays open.
    auto first = std::make_unique<LineClient>(s.port());
    EXPECT_EQ(first->request("ping"), kPong);
    LineClient second(s.port());
    // The connection and its bytes wait in the system's queues until the server turns to them, so
    // this one send is what gets answered after the first client leaves.
    ASSERT_TRUE(second.send("ping\n"));
    std::string line;
    EXPECT_FALSE(second.read_line(line, 200));
    EXPECT_EQ(first->request("ping"), kPong);
    first.reset();
    ASSERT_TRUE(second.read_line(line));
    EXPECT_EQ(line, kPong);
}

TEST(TcpServer, AnIdleClientMakesWayForOneThatWaits) {
    ServerThread s({});
    s.server.set_idle_timeout(300ms);
    // The second round leaves half a request pending, which must not protect the client from the
    // idle timeout.
    for (const char* idle_with : {"", "{\"cmd\":\"pi"}) {
        SCOPED_TRACE(idle_with);
        LineClient idle(s.port());
        EXPECT_EQ(idle.request("ping"), kPong);
        ASSERT_TRUE(idle.send(idle_with));
        const auto start = std::chrono::steady_clock::now();
        LineClient next(s.port());
        EXPECT_EQ(next.request("ping", 5000), kPong);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        std::string line;
        ASSERT_TRUE(idle.read_line(line));
        EXPECT_EQ(line, R"({"ok":false,"error":"idle while another client waits"})");
        EXPECT_TRUE(idle.closed_by_peer());
    }
    // Alone, an idle client keeps the server as long as it likes.
    LineClient alone(s.port());
    // Longer than the 300 ms idle timeout, so a server that dropped idle clients with nobody
    // waiting would fail the next request.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(alone.request("ping"), kPong);
}

TEST(TcpServer, ManyClientsConnectingAtOnceAreAllServedSoon) {
    ServerThread s({});
    constexpr int kClients = 64;
    std::vector<std::thread> clients;
    // The threads only count successes; a client that fails to send, times out or reads another
    // reply leaves the total below 64.
    std::atomic<int> answered{0};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            LineClient c(s.port());
            std::string line;
            if (c.send("ping\n") && c.read_line(line, 20000) && line == kPong) ++answered;
        });
    }
    // The lambdas hold references to this test's locals, so each thread must end before the count
    // is read and the locals go away.
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(answered.load(), kClients);
    // Connections dropped from a short backlog are retried only after a
    // second or more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(TcpServer, ALongRunEndsForAWaitingClientOrAPause) {
    std::atomic<int> steps{0};
    TcpDebugServer::Context ctx;
    // At 1 ms or more a call, 36000 calls take at least 36 s, far beyond the 5 s reads below, so a
    // reply in time shows the run was cut short.
    ctx.step = [&] {
        ++steps;
        std::this_thread::sleep_for(1ms);
        return true;
    };
    ServerThread s(ctx);
    s.server.set_idle_timeout(300ms);
    const std::string run = R"({"cmd":"run_frames","n":36000})";
    {
        LineClient c(s.port());
        ASSERT_TRUE(c.send(run + "\n"));
        // Gives the run time to start, so that the pause arrives behind a run in progress.
        std::this_thread::sleep_for(50ms);
        // A pause behind it ends it; the pause is then answered itself.
        ASSERT_TRUE(c.send("{\"cmd\":\"pause\"}\n"));
        std::string line;
        ASSERT_TRUE(c.read_line(line, 5000));
        EXPECT_NE(line.find(R"("interrupted":true)"), std::string::npos) << line;
        ASSERT_TRUE(c.read_line(line, 5000));
        EXPECT_EQ(line, R"({"ok":true,"run":"paused"})");
    }
    // A client that waits ends it too, and is served once the runner has
    // had its answer and then says nothing more.
    LineClient c(s.port());
    ASSERT_TRUE(c.send(run + "\n"));
    std::this_thread::sleep_for(50ms);
    LineClient next(s.port());
    EXPECT_EQ(next.request("ping", 5000), kPong);
    std::string line;
    // The runner's reply was sent before the other client was served and has been waiting in this
    // socket since.
    ASSERT_TRUE(c.read_line(line, 5000));
    EXPECT_NE(line.find(R"("interrupted":true)"), std::string::npos) << line;
    // Counts the steps of both runs together, and still stays below the 36000 that a single full
    // run asks for.
    EXPECT_LT(steps.load(), 30000);
}

TEST(TcpServer, StopEndsRunFromAnyStateWithTrue) {
    {
        ServerThread idle({});
        LineClient c(idle.port());
        EXPECT_EQ(c.request("ping"), kPong);
        EXPECT_EQ(idle.finish(), 1);
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        // While a request is being answered: the reply is lost, run ends.
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, release = false;
        TcpDebugServer::Context ctx;
        // Holds the server thread inside the request until the test sets release; entered tells
        // the test that it got there.
        ctx.step = [&] {
            std::unique_lock<std::mutex> lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            return true;
        };
        ServerThread busy(ctx);
        LineClient c(busy.port());
        ASSERT_TRUE(c.send("{\"cmd\":\"step\"}\n"));
        {
            std::unique_lock<std::mutex> lock(m);
            // Stopping only after this wait guarantees that the request is in progress. The
            // predicate also covers a notification sent before the wait began.
            ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return entered; }));
        }
        std::thread stopper([&] { busy.server.stop(); });
        // Joined while the step is still blocked, so stop must return without waiting for the
        // request to finish; otherwise this would deadlock.
        stopper.join();
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        EXPECT_TRUE(busy.ended_within(5s));
        EXPECT_EQ(busy.result(), 1);
    }
    {
        // Before run starts: run prints its line and returns at once.
        TcpDebugServer server;
        server.stop();
        testing::internal::CaptureStdout();
        // Port 0 lets the system choose a free port, which is why only the text before the port
        // number is compared.
        EXPECT_TRUE(server.run(0, {}));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("native: tcp_debug_server listening on 127.0.0.1:", 0), 0u) << out;
        server.stop();  // after run: nothing to do
    }
}

TEST(TcpServer, QuitRepliesThenEndsTheServer) {
    ServerThread s({});
    LineClient c(s.port());
    // The ping follows the quit in the same send, yet the client expects the connection to close
    // after the quit's reply.
    ASSERT_TRUE(c.send("{\"cmd\":\"quit\"}\nping\n"));
    std::string line;
    ASSERT_TRUE(c.read_line(line));
    EXPECT_EQ(line, R"({"ok":true,"bye":true})");
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_TRUE(s.ended_within(5s));
    EXPECT_EQ(s.result(), 1);
}

TEST(TcpServer, AnHttpRequestIsRefusedAndItsBodyNeverRuns) {
    bool quit_seen = false;
    TcpDebugServer::Context ctx;
    // This flag watches the continue line of the body. A quit that ran would show differently, by
    // ending the server before the later clients are answered.
    ctx.resume = [&] { quit_seen = true; };
    ServerThread s(ctx);
    for (const char* first : {"POST / HTTP/1.1", "GET /x HTTP/1.0", "HTTP/1.1 200 OK"}) {
        SCOPED_TRACE(first);
        LineClient c(s.port());
        ASSERT_TRUE(c.send(std::string(first) +
                           "\r\nHost: 127.0.0.1\r\nContent-Type: "
                           "text/plain\r\n\r\n{\"cmd\":\"quit\"}\n{\"cmd\":\"continue\"}\n"));
        std::string line;
        ASSERT_TRUE(c.read_line(line));
        EXPECT_EQ(line, R"({"ok":false,"error":"HTTP requests are refused"})");
        EXPECT_TRUE(c.closed_by_peer());
    }
    EXPECT_FALSE(quit_seen);
    // Only the first line decides: a later line that looks like HTTP is an
    // ordinary (unknown) request.
    LineClient c(s.port());
    EXPECT_EQ(c.request("ping"), kPong);
    EXPECT_EQ(c.request("GET / HTTP/1.1"), R"({"ok":false,"error":"unknown command"})");
    EXPECT_FALSE(s.ended_within(10ms));
}

TEST(TcpServer, ClientsThatVanishOrStopReadingAreDropped) {
    // At 400000 bytes a reply, the 200 requests below ask for about 80 MB, more than the socket
    // buffers are expected to absorb, so the server's sends must stall.
    std::string big(400000, 'x');
    TcpDebugServer::Context ctx;
    ctx.run_status = [&] { return "{\"ok\":true,\"pad\":\"" + big + "\"}"; };
    ServerThread s(ctx);
    s.server.set_send_timeout(300ms);
    {
        // Gone before its reply is written.
        LineClient c(s.port());
        // Two requests, because a first write to a closed peer may still succeed and only a later
        // one meet the error.
        ASSERT_TRUE(c.send("{\"cmd\":\"run_status\"}\n{\"cmd\":\"run_status\"}\n"));
        c.close();
    }
    {
        // Asks for megabytes and never reads them: the server gives up on it.
        LineClient c(s.port());
        std::string many;
        for (int i = 0; i < 200; ++i) many += "{\"cmd\":\"run_status\"}\n";
        const auto start = std::chrono::steady_clock::now();
        // The result is not checked, since the server may drop this client while it is still
        // sending.
        c.send(many);
        LineClient next(s.port());
        // The stalled client is still open here, so this reply can only come once the send timeout
        // has made the server give it up.
        EXPECT_EQ(next.request("ping", 20000), kPong);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    }
    LineClient last(s.port());
    EXPECT_EQ(last.request("ping"), kPong);
}

TEST(TcpServer, ABindThatFailsNamesThePortAndPrintsNoListeningLine) {
    ServerThread holder({});
    const int taken = holder.port();
    TcpDebugServer server;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Called on the test's own thread, as a failed bind returns at once instead of serving. False
    // sets this apart from a run ended by stop, which returns true.
    EXPECT_FALSE(server.run(taken, {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tcp_debug_server: bind 127.0.0.1:" + std::to_string(taken) + " failed\n");
}

}  // namespace
