// Little-endian body encoder and bounds-checked decoder shared by every
// device's snapshot section. Framing the sections is the save-state code's
// job; devices only append and read their own fields.
//
// A device's deserialize decodes its whole body into a staging copy and
// applies it only when the body is complete and describes a state the
// machine can be in. Otherwise it refuses the body through the reader (ok
// false, one reason in error()) and leaves the device exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::debug {

class SnapshotWriter {
  public:
    void u8(std::uint8_t v) { data_.push_back(v); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void bytes(const void* src, std::size_t count);

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t> take() { return std::move(data_); }

  private:
    std::vector<std::uint8_t> data_;
};

// Never reads outside [cur, end): a shortfall clears ok and reads as zero.
class SnapshotReader {
  public:
    SnapshotReader(const std::uint8_t* data, std::size_t size) : cur(data), end(data + size) {}
    explicit SnapshotReader(const std::vector<std::uint8_t>& v)
        : SnapshotReader(v.data(), v.size()) {}

    std::uint8_t u8();
    bool boolean() { return u8() != 0; }
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    // On shortfall the destination is zeroed and cur stays put, so a later,
    // smaller read can still succeed from here.
    void bytes(void* dst, std::size_t count);
    // The next count bytes where they are, so a large block is copied only
    // once the rest of its body has been checked. On shortfall: null, ok
    // cleared and cur unmoved, as for bytes().
    const std::uint8_t* view(std::size_t count);
    std::size_t remaining() const { return static_cast<std::size_t>(end - cur); }

    // Refuses the body: clears ok and keeps the first reason given (later
    // ones are usually consequences of it). Returns false so that a check can
    // end with `return r.refuse(...)`.
    bool refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Why the body was refused; empty when nothing refused it.
    const std::string& error() const { return error_; }

    const std::uint8_t* cur;
    const std::uint8_t* end;
    bool ok = true;

  private:
    std::string error_;
};

}  // namespace corvane::debug
