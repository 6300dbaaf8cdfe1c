// The x86 instruction-set kernels behind gba/digest.h: SHA-1 blocks on the
// SHA extensions and the CRC-32 register folded by carry-less
// multiplication. Only digest.cpp calls them, and only after it has asked
// the host whether it has the instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba::digest_x86 {

// Whether this build has the kernels at all (x86-64 hosts only).
#if defined(__x86_64__)
constexpr bool kBuilt = true;
#else
constexpr bool kBuilt = false;
#endif

// Whether the host runs the instructions each kernel needs.
bool host_has_sha();
bool host_has_clmul();

// Compresses `blocks` 64-byte blocks at `p` into the five-word state `h`.
void sha1_blocks(std::uint32_t h[5], const std::uint8_t* p, std::size_t blocks);

// Advances the CRC-32 register `reg` (as the table loop keeps it: inverted
// at the start, not yet at the end) over `length` bytes; `length` is a
// multiple of 16 and at least 64.
std::uint32_t crc32_fold(std::uint32_t reg, const std::uint8_t* p, std::size_t length);

}  // namespace gba::digest_x86
