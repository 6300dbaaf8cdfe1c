/*
 * Checks how the launcher probes and searches UDP ports, and how it reads and rewrites the port in
 * a "host:port" string. The probing test holds a real socket open through HeldPort, so the probe
 * and the search meet a port that is truly taken. The endpoint tests run tables of cases through
 * functions that work on C strings, covering fallback, overflow and short buffers.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "launcher/netplay_ports.h"

namespace {

using namespace corvane::launcher;

// A UDP socket bound to any free port on all interfaces, held for the test.
class HeldPort {
  public:
    // Binding to port 0 lets the system pick a port, and getsockname() then reads back which one
    // it chose. If the socket or the bind fails, port_ stays 0.
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
    }
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(NetplayPorts, ProbingSeesABoundPort) {
    EXPECT_TRUE(krt_net_startup());
    HeldPort held;
    // Stops here if HeldPort could not bind, because the later checks need a port that is really
    // in use.
    ASSERT_GT(held.port(), 0);
    EXPECT_FALSE(launcher_udp_port_available(held.port()));
    for (int bad : {0, -1, 65536}) EXPECT_FALSE(launcher_udp_port_available(bad)) << bad;

    // The search steps over the held port; a span of one on it finds none.
    const int found = launcher_udp_find_free_port(held.port(), 8);
    EXPECT_GT(found, held.port());
    EXPECT_EQ(launcher_udp_find_free_port(held.port(), 1), -1);
    // Never past 65535, even with a long span.
    const int high = launcher_udp_find_free_port(65530, 32);
    // Six candidates remain from 65530 to 65535. Either one of them is returned or, if they are
    // all taken, -1.
    EXPECT_TRUE(high == -1 || (high >= 65530 && high <= 65535)) << high;
}

TEST(NetplayPorts, GuestBind) {
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    char text[32];
    ASSERT_EQ(launcher_udp_prepare_guest_bind(text, sizeof text), 0);
    const int port = launcher_endpoint_port(text);
    EXPECT_EQ(std::string(text), "0.0.0.0:" + std::to_string(port));
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
}

TEST(NetplayPorts, EndpointPort) {
    struct Case {
        const char* endpoint;
        int port;
    };
    // The digits after the last colon count, so "a:b:1234" gives 1234, and a leading space or
    // trailing letters are tolerated. A port that is missing, zero, negative or above 65535 falls
    // back to 7777.
    const Case cases[] = {
        {"192.168.1.5:9000", 9000}, {"host", 7777},   {"host:", 7777},        {"host:0", 7777},
        {"host:70000", 7777},       {"host:-5", 7777}, {"a:b:1234", 1234},     {":65535", 65535},
        {"host: 42x", 42},          {"", 7777},        {"host:99999999999999999999", 7777},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port) << c.endpoint;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(NetplayPorts, EndpointSetPort) {
    struct Case {
        const char* before;
        std::size_t size;
        int port;
        int result;
        const char* after;
    };
    const Case cases[] = {
        {":7777", 32, 7790, 0, "0.0.0.0:7790"},
        {"lan-host", 32, 9000, 0, "lan-host:9000"},
        {"10.0.0.2:1", 32, 2, 0, "10.0.0.2:2"},
        {"host:1", 32, 0, -1, "host:1"},
        {"host:1", 32, 65536, -1, "host:1"},
        {"host:1", 3, 5, -1, "host:1"},
        {"hostname:1", 12, 12345, -1, "hostname:1"},  // does not fit: unchanged
    };
    for (const Case& c : cases) {
        // The buffer is larger than the sizes passed in, so a case such as "hostname:12345" (15
        // bytes with its terminator) against a size of 12 tests the stated limit and can still
        // compare the untouched text.
        char buffer[128];
        std::strcpy(buffer, c.before);
        EXPECT_EQ(launcher_endpoint_set_port(buffer, c.size, c.port), c.result) << c.before;
        EXPECT_STREQ(buffer, c.after);
    }
    // A host longer than 63 characters is cut.
    char buffer[128];
    std::strcpy(buffer, (std::string(70, 'h') + ":1").c_str());
    ASSERT_EQ(launcher_endpoint_set_port(buffer, sizeof buffer, 80), 0);
    EXPECT_EQ(std::string(buffer), std::string(63, 'h') + ":80");
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 80), -1);
}

}  // namespace
