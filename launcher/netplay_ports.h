// Netplay's small network services that need no netplay host: whether a UDP
// port can be bound on this machine, finding a free one for a LAN lobby or a
// guest, and reading or rewriting the port of a "host:port" endpoint text.
#pragma once

#include <cstddef>

namespace corvane::launcher {

// The port an endpoint without a usable one gets, and where searches start.
inline constexpr int kDefaultNetplayPort = 7777;

// Socket set-up; nothing to do on this platform, kept so callers need not know.
bool krt_net_startup();

// Whether a UDP socket can be bound to `port` on all IPv4 interfaces (the
// socket is closed at once); false outside 1..65535.
bool launcher_udp_port_available(int port);

// The first bindable port of start, start + 1, ... start + span - 1, never
// past 65535; -1 when none. A start outside 1..65535 becomes 7777, a span of
// 0 or below 32.
int launcher_udp_find_free_port(int start, int span);

// "0.0.0.0:<port>" with the first bindable port from 7778 to 7809; 0, or -1
// when no port is free or the buffer (at least 16 bytes) cannot hold it.
int launcher_udp_prepare_guest_bind(char* buffer, std::size_t size);

// The port after the last ":" when it lies in 1..65535, else 7777.
int launcher_endpoint_port(const char* endpoint);

// Rewrites the endpoint as its host (the text before the last ":", or all of
// it; at most 63 characters; "0.0.0.0" when empty), ":" and `port`. 0, or -1
// (endpoint unchanged) for a missing text, a size below 4, a port outside
// 1..65535 or a result that does not fit.
int launcher_endpoint_set_port(char* endpoint, std::size_t size, int port);

}  // namespace corvane::launcher
