/*
 * Checks the recorder that times presents, prints periodic summaries and dumps its history as CSV.
 * Each record call takes start and end ticks, a refresh count where 0 means unknown, a fullscreen
 * flag and a refresh rate, and returns a line only when a summary is due. Times are converted with
 * the tick rate given to the constructor, so the tests choose rates that make the microseconds
 * easy to follow.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/present_cadence.h"
#include "host_test_util.h"

using namespace corvane;

TEST(PresentCadence, SamplesTimeThePresents) {
    PresentCadence c(1000000);  // one tick per microsecond
    EXPECT_FALSE(c.record(1000, 1250, 0, false, 0).has_value());
    EXPECT_FALSE(c.record(17700, 17800, 0, true, 0).has_value());
    // Block time is end minus start, 1250 - 1000. The gap runs from start to start, 17700 - 1000 =
    // 16700, and is 0 for the first present, which has no predecessor.
    EXPECT_EQ(c.sample(0).block_us, 250u);
    EXPECT_EQ(c.sample(0).gap_us, 0u);
    EXPECT_EQ(c.sample(1).gap_us, 16700u);
    EXPECT_EQ(c.sample(1).fullscreen, 1);
    // A gap too long for 32 bits saturates.
    c.record(17700 + 0x1'0000'0000ull, 17700 + 0x1'0000'0001ull, 0, false, 0);
    // The gap is exactly 2^32 microseconds, one more than the field holds; plain truncation would
    // store 0.
    EXPECT_EQ(c.sample(2).gap_us, 0xFFFFFFFFu);

    // A tick rate of 0 must give zero times instead of a division by zero.
    PresentCadence zero(0);
    zero.record(5, 10, 0, false, 0);
    EXPECT_EQ(zero.sample(0).block_us, 0u);
}

TEST(PresentCadence, OneSummaryLineEvery360Presents) {
    PresentCadence c(1000000);
    std::vector<std::string> lines;
    for (uint64_t i = 0; i < 720; ++i) {
        // Blocks of 100..459 us; presents 16,667 us apart; refresh counts step by
        // one, unknown every 100 presents (an unknown count forgets the last one).
        const uint64_t start = i * 16667;
        const uint64_t refresh = (i % 100 == 50) ? 0 : 1000 + i;
        if (auto line = c.record(start, start + 100 + (i % 360), refresh, i % 2 == 0, 60.0))
            lines.push_back(*line);
    }
    ASSERT_EQ(lines.size(), 2u);
    // The line covers presents 360 to 719, although n counts from the start. The block times are
    // 100 to 459, so p50 is index 179, or 279, and p95 is index 341, or 441. Refresh counts are
    // unknown at 450, 550 and 650, hence na:3. The present after each of these and the first of
    // the window have no delta, which leaves 360 - 3 - 3 - 1 = 353.
    EXPECT_EQ(lines[1],
              "[present-cadence] n=720 fps=60.00 block_us p50=279 p95=441 max=459 gap_us p50=16667 "
              "rdel{0:0 1:353 2:0 3:0 4:0 5+:0 na:3} dwm_hz=60.00 fs=180/360\n");
}

TEST(PresentCadence, PercentilesSelectByIndex) {
    EXPECT_EQ(PresentCadence::summarize({}, 0.5), 0u);
    EXPECT_EQ(PresentCadence::summarize({9, 1, 5, 3}, 0.5), 3u);  // index floor(3 x 0.5) = 1
    // The index is rounded down without interpolation: 3 x 0.95 = 2.85 selects index 2 of the
    // sorted 1, 3, 5, 9.
    EXPECT_EQ(PresentCadence::summarize({9, 1, 5, 3}, 0.95), 5u);
    EXPECT_EQ(PresentCadence::summarize({9, 1, 5, 3}, 1.0), 9u);
}

TEST(PresentCadence, CsvHoldsTheNewestRing) {
    const auto dir = host_test::scratch_dir();
    PresentCadence c(1000);  // one tick per millisecond
    for (uint64_t i = 0; i < 20000; ++i) c.record(i * 17, i * 17 + 2, i < 19990 ? 0 : 500 + 2 * i, false, 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.write_csv((dir / "cadence.csv").string()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dumped 16384 presents"), std::string::npos);

    std::ifstream in(dir / "cadence.csv");
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(in, line)) rows.push_back(line);
    // One header and 16384 rows: the ring has dropped the oldest 20000 - 16384 = 3616 presents, so
    // the first row has index 3616.
    ASSERT_EQ(rows.size(), 16385u);
    EXPECT_EQ(rows[0], "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen");
    // Time restarts at 0 with the oldest row kept, but its gap is still 17000, since gaps are
    // stored at recording time and survive the loss of the predecessor. An rdelta of -1 means
    // there is no earlier known count.
    EXPECT_EQ(rows[1], "3616,0.000,17000,2000,0,-1,0");
    EXPECT_EQ(rows[2], "3617,17.000,17000,2000,0,-1,0");
    EXPECT_EQ(rows[16384 - 10 + 1].substr(0, 6), "19990,");
    // Refresh deltas start after the first known count and never forget it.
    EXPECT_TRUE(rows[16384 - 10 + 1].ends_with(",2000,40480,-1,0")) << rows[16384 - 10 + 1];
    // The last count is 500 + 2 x 19999 = 40498, two above the one before it.
    EXPECT_TRUE(rows.back().ends_with(",2000,40498,2,0")) << rows.back();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.write_csv((dir / "missing" / "cadence.csv").string()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
}
