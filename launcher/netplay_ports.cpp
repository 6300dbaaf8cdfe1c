/*
 * Decides whether a UDP port is free by binding a throwaway socket to it; the port search repeats
 * that probe and the guest address is built from the search. The two endpoint functions only
 * handle text and share the same range check. A probe reserves nothing, so a caller's own bind
 * must still be checked.
 */
#include "launcher/netplay_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvane::launcher {

namespace {

bool valid_port(long port) { return port >= 1 && port <= 65535; }

}  // namespace

bool krt_net_startup() { return true; }

bool launcher_udp_port_available(int port) {
    if (!valid_port(port)) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

int launcher_udp_find_free_port(int start, int span) {
    if (!valid_port(start)) start = kDefaultNetplayPort;
    if (span <= 0) span = 32;
    // The end is clipped to the last port: start 65530 with span 32 would reach 65561, so only the
    // six ports 65530 to 65535 are tried.
    const long last = std::min<long>(static_cast<long>(start) + span - 1, 65535);
    for (long port = start; port <= last; ++port)
        if (launcher_udp_port_available(static_cast<int>(port))) return static_cast<int>(port);
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, std::size_t size) {
    if (!buffer || size < 16) return -1;
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0) return -1;
    const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
    // snprintf returns the length it wanted to write, so a result of `size` or more means the text
    // was cut.
    return n > 0 && static_cast<std::size_t>(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint) return kDefaultNetplayPort;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || colon[1] == '\0') return kDefaultNetplayPort;
    errno = 0;
    // strtol stops at the first character that is no digit, so ":7780/x" gives 7780; text without
    // digits gives 0, which the range check turns into the default.
    const long port = std::strtol(colon + 1, nullptr, 10);
    return errno == 0 && valid_port(port) ? static_cast<int>(port) : kDefaultNetplayPort;
}

int launcher_endpoint_set_port(char* endpoint, std::size_t size, int port) {
    if (!endpoint || size < 4 || !valid_port(port)) return -1;
    const char* colon = std::strrchr(endpoint, ':');
    // The host is copied out first because the result is written over the same buffer.
    std::string host = colon ? std::string(endpoint, static_cast<std::size_t>(colon - endpoint)) : std::string(endpoint);
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    const std::string text = host + ":" + std::to_string(port);
    if (text.size() >= size) return -1;
    std::memcpy(endpoint, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace corvane::launcher
