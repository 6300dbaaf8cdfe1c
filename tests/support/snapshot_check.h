// Shared checks of the save-state section tests: the body a unit writes, a
// body with one field overwritten, the places to cut a body short, and the
// rule every decoder keeps: a refused body names its fault and leaves the
// unit byte for byte as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gba/snapshot.h"

namespace snapshot_test {

template <typename Unit>
std::vector<std::uint8_t> body_of(const Unit& unit) {
    corvane::debug::SnapshotWriter w;
    unit.serialize(w);
    return w.take();
}

// The body with `width` bytes at `at` replaced by `value`, least significant first.
inline std::vector<std::uint8_t> patched(std::vector<std::uint8_t> body, std::size_t at,
                                         std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) body.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return body;
}

inline std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& body, std::size_t length) {
    return {body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Lengths that end a body at the start of each field and one byte into it,
// for fields of the given sizes laid out from `from` on. The length after the
// last field is not included: that is the whole run of fields.
inline std::vector<std::size_t> field_cuts(std::size_t from, std::initializer_list<std::size_t> sizes) {
    std::vector<std::size_t> cuts;
    std::size_t at = from;
    for (std::size_t size : sizes) {
        cuts.push_back(at);
        if (size > 1) cuts.push_back(at + 1);
        if (size > 2) cuts.push_back(at + size - 1);
        at += size;
    }
    return cuts;
}

// Loads the body; true when the unit took it. Works for decoders that return
// their verdict and for those that leave it in the reader alone.
template <typename Unit>
bool load(Unit& unit, const std::vector<std::uint8_t>& body, std::string* error = nullptr) {
    corvane::debug::SnapshotReader r(body);
    unit.deserialize(r);
    if (error) *error = r.error();
    EXPECT_EQ(r.ok, r.error().empty()) << "a refusal always gives its reason";
    return r.ok;
}

// The body is refused with a reason that contains `reason`, and the unit
// writes the same body afterwards as before.
template <typename Unit>
::testing::AssertionResult refused_unchanged(Unit& unit, const std::vector<std::uint8_t>& body,
                                             const std::string& reason) {
    const auto before = body_of(unit);
    std::string error;
    if (load(unit, body, &error)) return ::testing::AssertionFailure() << "the body was taken";
    if (error.find(reason) == std::string::npos)
        return ::testing::AssertionFailure() << "reason \"" << error << "\" lacks \"" << reason << "\"";
    if (body_of(unit) != before) return ::testing::AssertionFailure() << "the unit changed";
    return ::testing::AssertionSuccess();
}

// The body is taken, and what the unit then writes is taken by `fresh` and
// written again unchanged: an accepted state survives save and load.
template <typename Unit>
::testing::AssertionResult reloads_identically(Unit& unit, Unit& fresh,
                                               const std::vector<std::uint8_t>& body) {
    std::string error;
    if (!load(unit, body, &error)) return ::testing::AssertionFailure() << "refused: " << error;
    const auto written = body_of(unit);
    if (!load(fresh, written, &error))
        return ::testing::AssertionFailure() << "its own body refused: " << error;
    if (body_of(fresh) != written) return ::testing::AssertionFailure() << "written differently";
    return ::testing::AssertionSuccess();
}

}  // namespace snapshot_test
