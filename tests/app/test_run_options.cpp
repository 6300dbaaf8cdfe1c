#include "app/run_options.h"

#include <gtest/gtest.h>

#include <string>

#include "app/build_images.h"

namespace {

// The build's record carries the digest of the cartridge it was translated
// from and this game's fixed choices.
TEST(RunOptions, ThisBuildsValues) {
    const corvane::RunOptions o = corvane::make_run_options();
    ASSERT_NE(o.rom_sha1, nullptr);
    EXPECT_STREQ(o.rom_sha1, corvane::kBuildCartSha1);
    EXPECT_EQ(std::string(corvane::kBuildCartSha1).size(), 40u);
    EXPECT_EQ(std::string(corvane::kBuildBiosSha1).size(), 40u);
    // What the entry and the launcher rely on.
    EXPECT_STREQ(o.default_save_path, "saves/hevo_usa.sav");
    EXPECT_STREQ(o.config_file, "game.toml");
    EXPECT_FALSE(o.netplay_session);
}

}  // namespace
