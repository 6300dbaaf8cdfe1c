/*
 * Checks the process-wide log of guest writes to I/O registers. Records carry a running index that
 * goes on across tests, so a test notes the total first and then looks only at what came after it.
 * The log is a ring: old records are overwritten, and a query reports the index at which its
 * answer really starts. The program counter and cycle in a record come from a stamp source that is
 * also global.
 */
#include "gba/io_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gba/bus.h"
#include "gba/stamp_source.h"
#include "support/env_guard.h"

namespace {

// Capture is decided once per process at its first question; switch it on
// before any test runs.
const bool s_capture_on = [] {
    // The last argument replaces a value inherited from the shell, which could otherwise leave
    // capture off. Initialisers at namespace scope like this one run before main's tests.
    setenv("CORVANE_MMIO_CAP", "1", 1);
    return true;
}();

using test_support::EnvGuard;

TEST(IoCapture, SwitchRule) {
    EnvGuard cap("CORVANE_MMIO_CAP"), dump("CORVANE_MMIO_DUMP");
    // A null pointer means the variable is unset, which is different from set but empty.
    struct Case {
        const char* cap;
        const char* dump;
        bool on;
    };
    const Case cases[] = {
        {"0", nullptr, false},  {"", nullptr, false},   {"1", nullptr, true},
        {"yes", nullptr, true}, {"0x", nullptr, false}, {nullptr, "out.txt", true},
        {"0", "out.txt", true}, {nullptr, "", false},   {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        cap.set(c.cap);
        dump.set(c.dump);
        // Capture is on when the first variable is non-empty and does not begin with '0', or when
        // the dump name is non-empty. So "0x" is off, while "0" with a dump file is on.
        EXPECT_EQ(gba::mmio_cap_env_rule(), c.on)
            << (c.cap ? c.cap : "unset") << " / " << (c.dump ? c.dump : "unset");
    }
}

// Fetches the records from index start up to now. start must not exceed the total, because the
// subtraction is unsigned. The vector is then cut to the number really copied, and the check on
// actual fails if the ring has already dropped the first record wanted.
std::vector<gba::MmioCapEntry> records_since(std::uint64_t start) {
    std::vector<gba::MmioCapEntry> out(gba::gba_mmio_cap_total() - start);
    std::uint64_t actual = 0;
    out.resize(gba::gba_mmio_cap_query(start, out.size(), out.data(), actual));
    EXPECT_EQ(actual, start);
    return out;
}

TEST(IoCapture, OneRecordPerGuestWrite) {
    ASSERT_TRUE(gba::gba_mmio_cap_enabled());
    auto bus = std::make_unique<gba::GbaBus>();
    bus->io.dma_bus = bus.get();
    bus->write16(0x03000000, 0x0005);
    const std::uint64_t start = gba::gba_mmio_cap_total();

    // A word write gives one record of width 4, not two halfword records.
    bus->write32(0x04000008, 0x12345678);
    bus->write8(0x04000410, 0x7F);  // dropped, but recorded
    bus->write8(0x04000411, 0x01);  // unhandled: not recorded
    (void)bus->read16(0x04000000);  // reads are never recorded
    // A DMA started by the high half of a word write: the DMA's own
    // register store is a write of its own.
    bus->write32(0x040000D4, 0x03000000);
    bus->write32(0x040000D8, 0x04000200);
    // Enables an immediate DMA of one halfword, which copies the 5 from 0x03000000 to 0x04000200.
    // The triggering write is recorded before the DMA's store, so they are records 4 and 5.
    bus->write32(0x040000DC, 0x80000001);

    const auto recs = records_since(start);
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[0].address, 0x04000008u);
    EXPECT_EQ(recs[0].value, 0x12345678u);
    EXPECT_EQ(recs[0].width, 4u);
    EXPECT_EQ(recs[1].address, 0x04000410u);
    EXPECT_EQ(recs[1].width, 1u);
    EXPECT_EQ(recs[4].address, 0x040000DCu);
    EXPECT_EQ(recs[4].width, 4u);
    EXPECT_EQ(recs[5].address, 0x04000200u);
    EXPECT_EQ(recs[5].value, 5u);
    EXPECT_EQ(recs[5].width, 2u);
}

TEST(IoCapture, RecordsCarryTheWritingInstructionAndGuestTime) {
    gba::GbaIo io;
    const std::uint64_t start = gba::gba_mmio_cap_total();
    // The first function supplies the program counter, the second the cycle count. Both stay
    // installed until replaced, so the empty source below keeps them out of later tests' records.
    gba::install_stamp_source({[] { return 0x08001234u; }, [] { return std::uint64_t{777}; }});
    io.write16(0x010, 0x0042);
    gba::install_stamp_source({});

    const auto recs = records_since(start);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].pc, 0x08001234u);
    EXPECT_EQ(recs[0].cycle, 777u);
}

TEST(IoCapture, RingKeepsTheNewestAndQueriesPage) {
    gba::GbaIo io;
    const std::uint64_t start = gba::gba_mmio_cap_total();
    // Write i gets index start + i and the value i cut to 16 bits, so a record's value can be
    // computed from its index. The last, 299999, is stored as 37855.
    for (std::uint32_t i = 0; i < 300000; ++i) io.write16(0x010, static_cast<std::uint16_t>(i));
    const std::uint64_t total = gba::gba_mmio_cap_total();
    ASSERT_EQ(total - start, 300000u);
    const std::uint64_t oldest = gba::gba_mmio_cap_oldest();
    EXPECT_EQ(oldest, total - gba::kMmioRingSize);

    gba::MmioCapEntry out[10];
    std::uint64_t actual = 0;
    // Index 0 has long been overwritten, so the query moves up to the oldest record and says so in
    // actual.
    EXPECT_EQ(gba::gba_mmio_cap_query(0, 10, out, actual), 10u);
    EXPECT_EQ(actual, oldest);
    EXPECT_EQ(out[0].value, static_cast<std::uint16_t>(oldest - start));
    EXPECT_EQ(out[9].value, static_cast<std::uint16_t>(oldest - start + 9));

    EXPECT_EQ(gba::gba_mmio_cap_query(total - 3, 10, out, actual), 3u);
    EXPECT_EQ(out[2].value, static_cast<std::uint16_t>(299999));
    // Asking at the total is valid and yields nothing; so do a count of 0 and a null output array.
    EXPECT_EQ(gba::gba_mmio_cap_query(total, 10, out, actual), 0u);
    EXPECT_EQ(actual, total);
    EXPECT_EQ(gba::gba_mmio_cap_query(oldest, 0, out, actual), 0u);
    EXPECT_EQ(gba::gba_mmio_cap_query(oldest, 5, nullptr, actual), 0u);
}

}  // namespace
