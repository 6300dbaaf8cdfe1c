// The frame every fuzz target shares: libFuzzer's entry points, seed bodies
// written by the project's own serializers, and the oracle checks. A target
// is one fuzz_<name>.cpp that defines fuzz_seeds() and fuzz_one().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gba/rtc.h"
#include "gba/snapshot.h"

namespace corvane::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Defined by each target.
std::vector<Bytes> fuzz_seeds();
void fuzz_one(const std::uint8_t* data, std::size_t size);

// A broken oracle rule: prints it and aborts, which libFuzzer records as a
// crash with the input that caused it.
[[noreturn]] void fail(const std::string& what);
inline void require(bool good, const char* what) {
    if (!good) fail(what);
}

template <typename Unit>
Bytes body_of(const Unit& unit) {
    debug::SnapshotWriter w;
    unit.serialize(w);
    return w.take();
}

// Loads a body; the verdict of every decoder is the reader's. A refusal
// must say why, and only a refusal may.
template <typename Unit>
bool load(Unit& unit, const std::uint8_t* data, std::size_t size) {
    debug::SnapshotReader r(data, size);
    unit.deserialize(r);
    require(r.ok == r.error().empty(), "a refusal without a reason, or a reason without one");
    return r.ok;
}

// The oracle of a section decoder: `unit` and `twin` are set up alike (the
// same chip, image or view; their states may differ, since a unit writes
// every part of its body). A refused body leaves `unit` writing what it
// wrote before; an accepted one writes a body that `twin` takes and writes
// back unchanged. Returns whether the body was accepted, for the target to
// run the unit on.
template <typename Unit>
bool check_section(Unit& unit, Unit& twin, const std::uint8_t* data, std::size_t size) {
    const Bytes before = body_of(unit);
    if (!load(unit, data, size)) {
        require(body_of(unit) == before, "a refused body changed the unit");
        return false;
    }
    const Bytes written = body_of(unit);
    require(load(twin, written.data(), written.size()), "the unit's own body was refused");
    require(body_of(twin) == written, "the unit's own body loads back differently");
    return true;
}

// Host time that stands still, so that a clock writes the same body twice.
struct FrozenHostClock final : gba::RtcHostClock {
    std::int64_t local_seconds() const override { return 1700000000; }
    std::int64_t monotonic_seconds() const override { return 5000; }
};
inline const FrozenHostClock kFrozenHostClock;

// Splits off the first input byte, which a target uses to choose a set-up.
inline std::uint8_t take_selector(const std::uint8_t*& data, std::size_t& size) {
    if (size == 0) return 0;
    --size;
    return *data++;
}

// A seed for a target that reads a selector byte.
inline Bytes with_selector(std::uint8_t selector, const Bytes& body) {
    Bytes seed{selector};
    seed.insert(seed.end(), body.begin(), body.end());
    return seed;
}

}  // namespace corvane::fuzz
