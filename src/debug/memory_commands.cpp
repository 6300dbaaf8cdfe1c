// The memory and I/O read commands: bytes straight out of the bus's arrays,
// or the I/O registers as the guest would read them now. These reads cost
// no guest time and resolve no mirrors.
#include <vector>

#include "debug/commands.h"
#include "debug/request.h"
#include "gba/bus.h"
#include "host/json.h"

namespace corvane::debug {

namespace {

constexpr std::uint32_t kIoBase = 0x04000000;
constexpr std::uint64_t kIoSize = 0x400;

// The region offset of a request: an address at or above the base counts
// from the base, a smaller value is already an offset.
bool region_range(std::string_view line, std::uint64_t size, std::uint64_t base,
                  std::uint64_t& offset, std::uint64_t& len, std::string& reply) {
    std::uint64_t addr = 0;
    if (!extract_uint(line, "\"addr\"", addr) || !extract_uint(line, "\"len\"", len)) {
        emit_error(reply, "missing addr/len");
        return false;
    }
    offset = addr >= base ? addr - base : addr;
    if (offset > size || len > size || offset + len > size) {
        emit_error(reply, "out of range");
        return false;
    }
    return true;
}

void reply_bytes(std::string& reply, std::uint64_t address, const std::uint8_t* data,
                 std::uint64_t len) {
    reply.clear();
    reply.reserve(64 + 2 * len);
    json::appendf(reply,
                  "{\"ok\":true,\"base\":%u,\"len\":%llu,\"data\":", static_cast<unsigned>(address),
                  static_cast<unsigned long long>(len));
    json_emit_hex(reply, data, static_cast<std::size_t>(len));
    reply += '}';
}

}  // namespace

void cmd_read_region(const std::uint8_t* data, std::uint64_t size, std::string_view line,
                     std::string& reply, std::uint32_t base) {
    std::uint64_t offset = 0, len = 0;
    if (!region_range(line, size, base, offset, len, reply)) return;
    reply_bytes(reply, std::uint64_t{base} + offset, data + offset, len);
}

void cmd_read_io_dynamic(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    std::uint64_t offset = 0, len = 0;
    if (!region_range(line, kIoSize, kIoBase, offset, len, reply)) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len));
    for (std::uint64_t i = 0; i < len; ++i)
        bytes[i] = bus.io.read8(static_cast<std::uint32_t>(offset + i));
    reply_bytes(reply, kIoBase + offset, bytes.data(), len);
}

}  // namespace corvane::debug
