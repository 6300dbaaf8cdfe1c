/*
 * Checks how a config file in TOML style is read into the Args record, and what happens with bad
 * values, missing files and region overlays. The fixture's load stores the path in args and calls
 * load_config, which updates args in place and gives the reason for a failure in error. Since args
 * survives from one load to the next, a test can preset values to see which keys replace them, and
 * resets it with Args{} where leftovers would blur the result. Expected paths are built with
 * in_dir from the temporary folder.
 */
#include "app/game_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

using app_test::TempDir;
using corvane::Args;

class GameConfig : public ::testing::Test {
  protected:
    bool load(const std::string& config_path) {
        args.config_path = config_path;
        return corvane::load_config(&args, &error);
    }
    std::string in_dir(const std::string& relative) const {
        // Normalising works on the text alone, so the named files need not exist.
        return (dir.path() / relative).lexically_normal().string();
    }
    TempDir dir;
    Args args;
    std::string error;
};

TEST_F(GameConfig, EveryKeyReachesTheRecord) {
    const std::string path = dir.write("game.toml", R"(
top = "ignored before any section"
[game]
short_name = "demo"   # trailing comment
[bios]
path = bios/gba.bin
sha1 = "ABCDEF"
crc32 = 0x1a2b3c4d
hle = true
hle_keep_intro = 1
skip_intro = false
[rom]
path = "/abs/rom.gba"
sha1 = 0123ABCD
crc32 = DEADBEEF
[save]
path = saves/x.sav
type = EEPROM
size = 0x200
[video]
screen = backlit
view_width = 320
resize_view = true
sharp_filter = 1
affine_filter = yes
[audio]
shadow = true
[[extra_func]]
addr = 0x08001234
)");
    // Loading succeeds although the file has a key before any section and an [[extra_func]] table,
    // neither of which is an error.
    ASSERT_TRUE(load(path)) << error;
    EXPECT_EQ(args.short_name, "demo");
    // Relative paths count from the config file's folder, not from the working folder.
    EXPECT_EQ(args.bios_path, in_dir("bios/gba.bin"));
    // Digests are stored in lower case, whether quoted or bare in the file.
    EXPECT_EQ(args.bios_sha1, "abcdef");
    EXPECT_EQ(args.bios_crc32, 0x1A2B3C4Du);
    EXPECT_TRUE(args.bios_hle);
    EXPECT_TRUE(args.bios_hle_keep_intro);
    EXPECT_EQ(args.bios_skip_intro, 0);
    EXPECT_EQ(args.rom_path, "/abs/rom.gba");
    EXPECT_EQ(args.rom_sha1, "0123abcd");
    // A CRC is read as hex with or without the 0x prefix.
    EXPECT_EQ(args.rom_crc32, 0xDEADBEEFu);
    EXPECT_EQ(args.save_path, in_dir("saves/x.sav"));
    ASSERT_TRUE(args.save_type.has_value());
    EXPECT_EQ(*args.save_type, gba::SaveType::Eeprom);
    // Sizes accept hex too: 0x200 is 512.
    EXPECT_EQ(args.save_size, 512u);
    EXPECT_EQ(args.screen, "backlit");
    EXPECT_EQ(args.view_width, 320);
    EXPECT_TRUE(args.resize_view);
    EXPECT_TRUE(args.sharp_filter);
    EXPECT_FALSE(args.affine_filter);  // only "true" and "1" are true
    EXPECT_TRUE(args.audio_shadow);
}

TEST_F(GameConfig, QuotesCommentsAndPlaceholders) {
    // Preset so that a key that clears a value can be told from one that is ignored: the digest
    // must go, the width must stay.
    args.rom_sha1 = "from the build";
    args.view_width = 256;
    const std::string path = dir.write("game.toml",
                                       "[ rom ]\n"
                                       "sha1 = \"TBD\"\n"
                                       "crc32 = TBD\n"
                                       "path = TBD\n"
                                       "[video]\n"
                                       "screen = \"a#b\" # comment\n"
                                       "view_width = 200\n"
                                       "widescreen = many\n"
                                       "no equals sign here\n"
                                       "   # only a comment\n"
                                       "\t \r\n"
                                       "[game]\n"
                                       "short_name = plain#cut\r\n");
    // Lines without an equals sign and lines of mere white space are passed over without an error.
    ASSERT_TRUE(load(path)) << error;
    EXPECT_EQ(args.rom_sha1, "");  // TBD empties the digest
    EXPECT_EQ(args.rom_crc32, 0u);
    EXPECT_EQ(args.rom_path, "");  // an empty path is ignored
    // A # inside quotes belongs to the value; in the unquoted plain#cut below it starts a comment.
    EXPECT_EQ(args.screen, "a#b");
    EXPECT_EQ(args.view_width, 256);  // out of range and non-numbers leave it
    EXPECT_EQ(args.short_name, "plain");
}

TEST_F(GameConfig, MissingFiles) {
    // The default name may be absent; another name must exist.
    const auto cwd = std::filesystem::current_path();
    // The default name is tried from a folder that has no game.toml, so the result does not depend
    // on where the tests are started.
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(load("game.toml"));
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(load(""));
    EXPECT_FALSE(load(dir / "other.toml"));
    EXPECT_EQ(error, "config file does not exist: " + (dir / "other.toml"));
    std::filesystem::create_directory(dir / "folder.toml");
    EXPECT_FALSE(load(dir / "folder.toml"));
    EXPECT_EQ(error, "could not open config " + (dir / "folder.toml") + " (it is a folder)");
    const std::string fifo = dir.fifo("fifo.toml");
    EXPECT_FALSE(load(fifo));
    EXPECT_EQ(error, "could not open config " + fifo + " (it is a FIFO)");
}

TEST_F(GameConfig, BadSaveValuesNameFileAndLine) {
    const std::string type_file = dir.write("type.toml", "[save]\n\ntype = eeprom2\n");
    EXPECT_FALSE(load(type_file));
    EXPECT_EQ(error, "invalid [save].type value \"eeprom2\" in " + type_file +
                         ":3 (expected sram|eeprom|flash512|flash1m)");

    const std::string size_file = dir.write("size.toml", "[save]\ntype = sram\nsize = 8k\n");
    args = Args{};
    EXPECT_FALSE(load(size_file));
    EXPECT_EQ(error, "invalid [save].size value in " + size_file + ":3");
    // Lines before the failing one stay applied.
    EXPECT_EQ(args.save_type, gba::SaveType::Sram);
}

TEST_F(GameConfig, RegionOverlaysApplyInOrderAgainstTheirFolder) {
    // The region usa and the name my_game select the overlays. The screen goes from main to region
    // to game, so the overlay named after the game is applied after the plain region one.
    const std::string main = dir.write("game.toml",
                                       "[game]\nshort_name = my_game\ndefault_region = usa\n"
                                       "[video]\nscreen = main\n");
    dir.write("config/usa.toml", "[video]\nscreen = region\n[rom]\npath = roms/x.gba\n");
    dir.write("config/my_game_usa.toml", "[video]\nscreen = game\n[game]\ndefault_region = eur\n");
    // The name with its underscore removed is tried as well; hle can only come from here.
    dir.write("config/mygame_usa.toml", "[bios]\nhle = true\n");
    // The game overlay sets default_region to eur, but the region is not chosen anew, so this file
    // must have no effect.
    dir.write("config/eur.toml", "[video]\nscreen = never\n");
    ASSERT_TRUE(load(main)) << error;
    EXPECT_EQ(args.screen, "game");
    // A path in an overlay counts from the overlay's folder, hence the extra config part.
    EXPECT_EQ(args.rom_path, in_dir("config/roms/x.gba"));
    EXPECT_TRUE(args.bios_hle);

    // A broken overlay fails the whole configuration with its own name.
    dir.write("config/usa.toml", "[save]\ntype = tape\n");
    args = Args{};
    EXPECT_FALSE(load(main));
    EXPECT_NE(error.find("config/usa.toml:2"), std::string::npos) << error;
}

TEST_F(GameConfig, RelativeConfigPathIsMadeAbsolute) {
    dir.write("sub/game.toml", "[rom]\npath = ../x.gba\n");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const bool ok = load("sub/game.toml");
    // Restored before the ASSERT, which would otherwise return with the process still in the
    // temporary folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(ok) << error;
    // sub/../x.gba shrinks to x.gba in the temporary folder. Had the config path stayed relative,
    // the folder part would be lacking here.
    EXPECT_EQ(args.rom_path, in_dir("x.gba"));
}

TEST(ConfigPath, AbsoluteValuesStayAndRelativeOnesJoinTheFolder) {
    // An absolute value ignores the folder but is still normalised, so the ./ part goes.
    EXPECT_EQ(corvane::resolve_config_path("/games", "/roms/./x.gba"), "/roms/x.gba");
    EXPECT_EQ(corvane::resolve_config_path("/games/cfg", "../roms/x.gba"), "/games/roms/x.gba");
    EXPECT_EQ(corvane::resolve_config_path("", "x.gba"), "x.gba");
}

}  // namespace
