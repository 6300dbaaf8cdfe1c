// Little-endian body encoder and bounds-checked decoder shared by every
// device's snapshot section. Framing the sections is the save-state code's
// job; devices only append and read their own fields.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Never reads outside [cur, end): a shortfall clears ok and reads as zero, so
// a body missing its trailing parts still leaves the device in a defined state.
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
    std::size_t remaining() const { return static_cast<std::size_t>(end - cur); }

    const std::uint8_t* cur;
    const std::uint8_t* end;
    bool ok = true;
};

}  // namespace corvane::debug
