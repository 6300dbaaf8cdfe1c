// A small byte-addressed guest memory and a stepping fixture for the
// interpreter tests: every access-cost query is recorded so tests can check
// the widths, addresses and sequential flags the interpreter asks about.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/bus.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/thumb_decoder.h"

namespace interp_test {

struct CostQuery {
    // Holds the address exactly as the interpreter passed it, which may be unaligned.
    uint32_t addr;
    uint8_t width;
    bool sequential;
    // Lets tests compare a whole query list with an expected vector, order included.
    bool operator==(const CostQuery&) const = default;
};

class RecordingBus : public armv4t::Bus {
  public:
    // Bytes not written read as 0, and the map's size tells a test how many distinct bytes were
    // stored.
    std::map<uint32_t, uint8_t> mem;
    uint32_t extra_wait = 0;  // added to the base class's answer
    // Mutable because access_cycles is const. The list grows until a test clears it.
    mutable std::vector<CostQuery> queries;

    uint8_t read8(uint32_t a) override {
        // Uses find because operator[] would insert the byte and change the size that tests check.
        auto it = mem.find(a);
        return it == mem.end() ? 0 : it->second;
    }
    uint16_t read16(uint32_t a) override {
        EXPECT_EQ(a & 1u, 0u) << "unaligned halfword read";
        // Little-endian: 0xAA at a and 0xBB at a + 1 give 0xBBAA.
        return static_cast<uint16_t>(read8(a) | read8(a + 1) << 8);
    }
    uint32_t read32(uint32_t a) override {
        EXPECT_EQ(a & 3u, 0u) << "unaligned word read";
        // The cast comes before the shift because a uint16_t promotes to int, and a high half of
        // 0x8000 or more would reach the sign bit.
        return read16(a) | static_cast<uint32_t>(read16(a + 2)) << 16;
    }
    void write8(uint32_t a, uint8_t v) override { mem[a] = v; }
    void write16(uint32_t a, uint16_t v) override {
        EXPECT_EQ(a & 1u, 0u) << "unaligned halfword write";
        write8(a, static_cast<uint8_t>(v));
        write8(a + 1, static_cast<uint8_t>(v >> 8));
    }
    void write32(uint32_t a, uint32_t v) override {
        EXPECT_EQ(a & 3u, 0u) << "unaligned word write";
        write16(a, static_cast<uint16_t>(v));
        write16(a + 2, static_cast<uint16_t>(v >> 16));
    }
    uint32_t access_cycles(uint32_t a, uint8_t width, bool seq) const override {
        queries.push_back({a, width, seq});
        return Bus::access_cycles(a, width, seq) + extra_wait;
    }

    // Test set-up and inspection go around the alignment checks.
    void poke32(uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i) mem[a + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void poke16(uint32_t a, uint16_t v) {
        mem[a] = static_cast<uint8_t>(v);
        mem[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t peek32(uint32_t a) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(read8(a + i)) << (8 * i);
        return v;
    }
};

constexpr uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlagV = 1u << 28;

// Starts in System mode, ARM state, at 0x08000000.
class InterpTest : public ::testing::Test {
  protected:
    armv4t::CPUState s{};
    RecordingBus bus;
    // step replaces this value instead of adding to it, so it holds the cost of the latest
    // instruction only.
    uint32_t cycles = 0;

    void SetUp() override {
        s.cpsr.mode = armv4t::kModeSystem;
        s.r[15] = 0x08000000;
    }

    void set_cpsr(uint32_t word) {
        // Writes the mode without exchanging banked registers, so tests must fill the live and
        // banked copies themselves.
        s.cpsr = armv4t::CPSR::from_word(word);
        s.thumb = s.cpsr.t;
    }
    uint32_t flags() const { return s.cpsr.word() & 0xF0000000u; }

    armv4t::StepStatus arm(uint32_t encoding) {
        // Decodes for the current r15, so a test that needs another address sets r15 first. The
        // choice of arm or thumb is the caller's; s.thumb is not consulted.
        const armv4t::Instr ins = armv4t::ArmDecoder::decode(encoding, s.r[15]);
        return armv4t::Interpreter::step(s, bus, ins, &cycles);
    }
    armv4t::StepStatus thumb(uint16_t encoding) {
        const armv4t::Instr ins = armv4t::ThumbDecoder::decode(encoding, s.r[15]);
        return armv4t::Interpreter::step(s, bus, ins, &cycles);
    }
};

}  // namespace interp_test
