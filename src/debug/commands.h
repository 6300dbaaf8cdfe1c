// The inspection commands of the debug protocol that have handlers of their
// own: traces and captures, sound, memory and I/O reads. The dispatcher
// calls them with the request line; each replaces the reply with one JSON
// object or an error object.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "debug/tcp_debug_server.h"

namespace gba {
class GbaBus;
}

namespace corvane::debug {

// The count a command asks for: the first of `keys` that is given, else
// `fallback`; at most `largest`.
std::uint64_t requested_count(std::string_view line, std::initializer_list<std::string_view> keys,
                              std::uint64_t fallback, std::uint64_t largest);

void cmd_irq_cap(std::string_view line, std::string& reply);
void cmd_mmio_cap(std::string_view line, std::string& reply);
void cmd_runtime_trace(const TcpDebugServer::Context& ctx, std::string_view line,
                       std::string& reply);
void cmd_cyc_anchor(std::string_view line, std::string& reply);

void cmd_audio_state(gba::GbaBus& bus, std::string& reply);
void cmd_audio_samples(const TcpDebugServer::Context& ctx, gba::GbaBus& bus, std::string_view line,
                       std::string& reply);
void cmd_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply);
void cmd_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply);

void cmd_read_region(const std::uint8_t* data, std::uint64_t size, std::string_view line,
                     std::string& reply, std::uint32_t base);
void cmd_read_io_dynamic(gba::GbaBus& bus, std::string_view line, std::string& reply);

}  // namespace corvane::debug
