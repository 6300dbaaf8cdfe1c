// Where the I/O block's warning lines and capture records get their program
// counter and cycle count: from whatever executes guest code. The machine
// does not know who that is; the runtime installs its readers when it is
// given a machine to run, and until then (a machine on its own, as in the
// device tests) both read 0.
#pragma once

#include <cstdint>

namespace gba {

struct StampSource {
    std::uint32_t (*pc)();      // address of the instruction being executed
    std::uint64_t (*cycles)();  // guest cycles retired so far
};

// A missing reader reads 0.
void install_stamp_source(const StampSource& source);

std::uint32_t stamp_pc();
std::uint64_t stamp_cycles();

}  // namespace gba
