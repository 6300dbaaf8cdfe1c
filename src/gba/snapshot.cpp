/*
 * Builds every wide integer from single bytes, lowest first, so the format does not depend on the
 * host's byte order. A failed read leaves ok false for good, so a caller can decode a whole body
 * and test it once.
 */
#include "gba/snapshot.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace corvane::debug {

void SnapshotWriter::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
}

void SnapshotWriter::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
}

void SnapshotWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SnapshotWriter::bytes(const void* src, std::size_t count) {
    if (count == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(src);
    data_.insert(data_.end(), p, p + count);
}

std::uint8_t SnapshotReader::u8() {
    // A wide read cut short still consumes what is left: u32 on the bytes 11 22 33 gives
    // 0x00332211 with ok false.
    if (cur < end) return *cur++;
    ok = false;
    return 0;
}

std::uint16_t SnapshotReader::u16() {
    // Separate statements fix the order; within one expression the high byte could be fetched
    // first.
    std::uint16_t lo = u8();
    std::uint16_t hi = u8();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t SnapshotReader::u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
}

std::uint64_t SnapshotReader::u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return v;
}

void SnapshotReader::bytes(void* dst, std::size_t count) {
    // A zero count returns before dst is used, so dst may then be null.
    if (count == 0) return;
    if (remaining() >= count) {
        std::memcpy(dst, cur, count);
        cur += count;
        return;
    }
    ok = false;
    std::memset(dst, 0, count);
}

const std::uint8_t* SnapshotReader::view(std::size_t count) {
    if (remaining() < count) {
        ok = false;
        return nullptr;
    }
    const std::uint8_t* at = cur;
    cur += count;
    return at;
}

bool SnapshotReader::refuse(const char* format, ...) {
    ok = false;
    if (!error_.empty()) return false;
    // Longer reasons are cut to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_ = text;
    return false;
}

}  // namespace corvane::debug
