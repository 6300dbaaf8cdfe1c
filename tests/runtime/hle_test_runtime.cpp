// TEST DOUBLE of the guest CPU runtime's bus entry points, runtime_tick, the
// question whether guest code must stop, and g_bios_hle_hook, so that the
// BIOS emulation can be tested on its own. Drop
// this file once the test links the real runtime (g_cpu already comes from
// corvane_runtime).
//
// Memory is flat and sparse over 0x00000000-0x0FFFFFFF (higher address bits
// are ignored); halfword and word accesses are aligned down as the GBA bus
// does. Every access through the entry points is recorded.
#include "runtime/hle_test_runtime.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"

namespace hle_test {
namespace {

constexpr std::uint32_t kPageBits = 12;
constexpr std::uint32_t kAddressMask = 0x0FFFFFFFu;

std::unordered_map<std::uint32_t, std::unique_ptr<std::array<std::uint8_t, 1u << kPageBits>>>
    g_pages;
std::vector<Access> g_accesses;
std::uint64_t g_cycles = 0;
std::uint32_t g_tick_calls = 0;
std::uint64_t g_stop_after = UINT64_MAX;

std::uint8_t& byte_at(std::uint32_t address) {
    address &= kAddressMask;
    auto& page = g_pages[address >> kPageBits];
    if (!page) page = std::make_unique<std::array<std::uint8_t, 1u << kPageBits>>();
    return (*page)[address & ((1u << kPageBits) - 1)];
}

std::uint32_t load(std::uint32_t address, std::uint32_t width) {
    address &= ~(width - 1);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v |= std::uint32_t{byte_at(address + i)} << (8 * i);
    return v;
}

void store(std::uint32_t address, std::uint32_t value, std::uint32_t width) {
    address &= ~(width - 1);
    for (std::uint32_t i = 0; i < width; ++i) byte_at(address + i) = std::uint8_t(value >> (8 * i));
}

std::uint32_t read(std::uint32_t address, std::uint32_t width) {
    const std::uint32_t v = load(address, width);
    g_accesses.push_back({false, width, address, v});
    return v;
}

void write(std::uint32_t address, std::uint32_t value, std::uint32_t width) {
    if (width < 4) value &= (1u << (8 * width)) - 1;
    g_accesses.push_back({true, width, address, value});
    store(address, value, width);
}

}  // namespace

void reset() {
    g_pages.clear();
    reset_counters();
}

void reset_counters() {
    g_accesses.clear();
    g_cycles = 0;
    g_tick_calls = 0;
    g_stop_after = UINT64_MAX;
}

void stop_guest_after(std::uint64_t cycles) {
    g_stop_after = cycles;
}

std::uint64_t cycles() {
    return g_cycles;
}
std::uint32_t tick_calls() {
    return g_tick_calls;
}
const std::vector<Access>& accesses() {
    return g_accesses;
}

void poke8(std::uint32_t address, std::uint8_t value) {
    store(address, value, 1);
}
void poke16(std::uint32_t address, std::uint16_t value) {
    store(address, value, 2);
}
void poke32(std::uint32_t address, std::uint32_t value) {
    store(address, value, 4);
}
void poke_bytes(std::uint32_t address, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) byte_at(address++) = b;
}
void fill(std::uint32_t address, std::uint32_t length, std::uint8_t value) {
    for (std::uint32_t i = 0; i < length; ++i) byte_at(address + i) = value;
}
std::uint8_t peek8(std::uint32_t address) {
    return std::uint8_t(load(address, 1));
}
std::uint16_t peek16(std::uint32_t address) {
    return std::uint16_t(load(address, 2));
}
std::uint32_t peek32(std::uint32_t address) {
    return load(address, 4);
}
std::vector<std::uint8_t> peek_bytes(std::uint32_t address, std::uint32_t length) {
    std::vector<std::uint8_t> out(length);
    for (std::uint32_t i = 0; i < length; ++i) out[i] = byte_at(address + i);
    return out;
}

}  // namespace hle_test

extern "C" {

int (*g_bios_hle_hook)(uint32_t number, uint32_t comment_low) = nullptr;

void runtime_tick(uint32_t cycles) {
    hle_test::g_cycles += cycles;
    ++hle_test::g_tick_calls;
}

uint32_t bus_read_u8(uint32_t address) {
    return hle_test::read(address, 1);
}
uint32_t bus_read_u16(uint32_t address) {
    return hle_test::read(address, 2);
}
uint32_t bus_read_u32(uint32_t address) {
    return hle_test::read(address, 4);
}
void bus_write_u8(uint32_t address, uint32_t value) {
    hle_test::write(address, value, 1);
}
void bus_write_u16(uint32_t address, uint32_t value) {
    hle_test::write(address, value, 2);
}
void bus_write_u32(uint32_t address, uint32_t value) {
    hle_test::write(address, value, 4);
}

}  // extern "C"

namespace corvane {

NativeGuestWork::NativeGuestWork() = default;
NativeGuestWork::~NativeGuestWork() = default;

bool runtime_guest_should_stop() {
    return hle_test::g_cycles >= hle_test::g_stop_after;
}

}  // namespace corvane
