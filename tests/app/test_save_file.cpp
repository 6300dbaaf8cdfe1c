/*
 * Exercises the way a save chip's content travels to disk and back. A flush writes the raw image
 * to a temporary file and renames it over the save, so a failure along the way leaves the old save
 * intact; the chip's dirty flag decides whether there is anything to write and is cleared on
 * success. Loading configures the chip for the resolved type, derives a path from the cartridge
 * when none is given, and fills the chip from the file. The two fixtures hold a chip, a temporary
 * folder and an error string for these calls, and one test goes through the run state instead.
 */
#include "app/save_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/run_state.h"
#include "temp_dir.h"

namespace {

using app_test::read_text;
using app_test::TempDir;

class SaveFlush : public ::testing::Test {
  protected:
    // Marks the first and last byte of the chip, so a cut or shifted image would be noticed. A
    // write through the chip sets the dirty flag without further help. EXPECT is used because a
    // fatal ASSERT cannot return from a constructor.
    SaveFlush() {
        save.configure_sram(32768);
        save.sram_write(0, 0x5A);
        save.sram_write(32767, 0xA5);
        EXPECT_TRUE(save.dirty);
    }
    bool flush(const std::string& path, bool quiet = true) {
        return corvane::flush_save_file(save, path, quiet, &error);
    }
    TempDir dir;
    gba::GbaSave save;
    std::string error;
};

TEST_F(SaveFlush, WritesTheRawImageThroughATemporaryFile) {
    const std::string path = dir / "saves/deeper/game.sav";  // folders created on demand
    testing::internal::CaptureStdout();
    ASSERT_TRUE(flush(path, false)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "save_flushed path=\"" + path + "\" size=32768\n");
    const std::string image = read_text(path);
    ASSERT_EQ(image.size(), 32768u);
    EXPECT_EQ(static_cast<uint8_t>(image[0]), 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(image[32767]), 0xA5);
    // The temporary file has been renamed, not copied, so nothing is left beside the save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(save.dirty);

    // Quiet runs write without the line.
    save.sram_write(1, 1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(flush(path, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(static_cast<uint8_t>(read_text(path)[1]), 1);
}

TEST_F(SaveFlush, NothingToWriteTouchesNothing) {
    const std::string path = dir / "game.sav";
    // An empty path counts as success, but the flag stays set because nothing was stored.
    EXPECT_TRUE(flush(""));  // saving off, even with a dirty chip
    EXPECT_TRUE(save.dirty);
    // With a usable path and a clean chip, the flush succeeds without creating a file or printing
    // its line.
    save.dirty = false;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(flush(path, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(path));

    gba::GbaSave none;
    // Set by hand, so that the lack of any configured chip is the only thing that can stop the
    // write.
    none.dirty = true;
    EXPECT_TRUE(corvane::flush_save_file(none, path, false, &error));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SaveFlush, EepromAndFlashImages) {
    gba::GbaSave eeprom;
    eeprom.configure_eeprom(512);
    // No byte was written through the chip, so the flag is set by hand; otherwise the flush would
    // return without making a file.
    eeprom.dirty = true;
    ASSERT_TRUE(corvane::flush_save_file(eeprom, dir / "e.sav", true, &error)) << error;
    EXPECT_EQ(read_text(dir / "e.sav").size(), eeprom.eeprom_bytes().size());

    gba::GbaSave flash;
    flash.configure_flash(131072);
    flash.dirty = true;
    ASSERT_TRUE(corvane::flush_save_file(flash, dir / "f.sav", true, &error)) << error;
    EXPECT_EQ(read_text(dir / "f.sav").size(), 131072u);
}

// Every failure leaves the old save as it was and the chip dirty, so that a
// later flush tries again.
TEST_F(SaveFlush, FailuresKeepTheOldSave) {
    const std::string path = dir.write("game.sav", std::string("old save"));

    // The temporary name is taken by a folder: it cannot be opened.
    std::filesystem::create_directory(path + ".tmp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(flush(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[corvane:runtime] could not open save file for write " + path + ".tmp\n");
    EXPECT_EQ(error, "could not open save file for write " + path + ".tmp");
    EXPECT_EQ(read_text(path), "old save");
    EXPECT_TRUE(save.dirty);
    std::filesystem::remove(path + ".tmp");

    // The folder cannot be made: a file stands where it should be.
    dir.write("blocked", std::string("x"));
    EXPECT_FALSE(flush(dir / "blocked/game.sav"));
    // rfind with start position 0 tests for a prefix. The rest of the message is the system's own
    // wording, which varies.
    EXPECT_EQ(error.rfind("could not create save directory " + (dir / "blocked") + ": ", 0), 0u)
        << error;

    // The save path is a folder with something in it: the rename fails.
    const std::string folder = dir / "folder.sav";
    // The content makes the check below meaningful: "inside" must survive the failed rename.
    std::filesystem::create_directories(folder + "/inside");
    EXPECT_FALSE(flush(folder));
    EXPECT_EQ(error.rfind("save rename failed: ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    // Still dirty after three different failures, so a later flush can try again.
    EXPECT_TRUE(save.dirty);
}

// The run's flushes (periodic, at the end, on leaving) report a failure
// once: the flush itself names it.
TEST_F(SaveFlush, TheRunReportsAFailedFlushOnce) {
    // argv needs writable characters, hence an array instead of a string literal, and ends with a
    // null pointer as main's does.
    char program[] = "corvane";
    char* argv[] = {program, nullptr};
    const corvane::RunOptions options;
    corvane::RunState run(1, argv, options);
    run.bus = std::make_unique<gba::GbaBus>();
    run.bus->save.configure_sram(32768);
    run.bus->save.sram_write(0, 1);
    dir.write("blocked", std::string("x"));
    run.args.save_path = dir / "blocked/game.sav";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(corvane::flush_save(run));
    const std::string printed = testing::internal::GetCapturedStderr();
    // The first and the last occurrence lie at the same position, which rules out a second copy of
    // the message.
    EXPECT_EQ(printed.find("could not create save directory"), printed.rfind("could not create save directory"))
        << printed;
    EXPECT_TRUE(run.bus->save.dirty);
}

}  // namespace

namespace {

using corvane::SaveConfiguration;
using corvane::SaveTypeSource;

class SaveLoad : public ::testing::Test {
  protected:
    // The path goes in and comes out: an empty save_path is filled in by the loader, while one set
    // by the test is used as it is.
    bool load(gba::SaveType type, uint64_t size, bool quiet = true) {
        return corvane::load_save_file(save,
                                       SaveConfiguration{type, size, SaveTypeSource::GameConfig},
                                       rom, &save_path, quiet, &error);
    }
    TempDir dir;
    // Neither the folder nor the ROM exists; the loader needs the path only to derive the save's
    // name.
    std::string rom = dir / "roms/game.gba";
    std::string save_path;
    gba::GbaSave save;
    std::string error;
};

TEST_F(SaveLoad, MissingFileLeavesTheChipErasedUnderTheCartridgeName) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load(gba::SaveType::Sram, 0, false)) << error;
    // Even a run that is not quiet prints nothing when there is no file to load.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(save_path, dir / "roms/game.sav");
    EXPECT_TRUE(save.sram_present);
    // The configuration passed size 0, which selects the default for SRAM.
    EXPECT_EQ(save.sram_size, 32768u);
    // Erased cells read as 0xFF, not 0.
    EXPECT_EQ(save.sram_read(0), 0xFF);

    gba::GbaSave none;
    std::string untouched;
    // A default configuration names no chip, so the loader succeeds without deriving a path or
    // setting up any kind of save.
    EXPECT_TRUE(corvane::load_save_file(none, SaveConfiguration{}, rom, &untouched, false, &error));
    EXPECT_EQ(untouched, "");  // no chip: no file
    EXPECT_FALSE(none.sram_present || none.eeprom_present || none.flash_present);
}

TEST_F(SaveLoad, FileFillsTheChipAndSurvivesAFlush) {
    std::string image(32768, '\0');
    // 31 is odd, so any 256 neighbouring bytes are all different and a shifted or partly loaded
    // image would not match.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31);
    save_path = dir.write("game.sav", image);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load(gba::SaveType::Sram, 0, false)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "save_loaded path=\"" + save_path + "\" size=32768/32768\n");
    // Without this write the flush would skip the clean chip, and the comparison below would pass
    // on the untouched file.
    save.sram_write(5, save.sram_read(5));  // dirty, same bytes
    ASSERT_TRUE(corvane::flush_save_file(save, save_path, true, &error));
    EXPECT_EQ(read_text(save_path), image);

    // A shorter file is taken as far as it goes, and a line says so (also in
    // a quiet run); a whole one says nothing.
    gba::GbaSave flash;
    std::string short_path = dir.write("short.sav", std::string(100, 'x'));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(corvane::load_save_file(
        flash, SaveConfiguration{gba::SaveType::Flash64K, 0, SaveTypeSource::GameConfig}, rom,
        &short_path, true, &error))
        << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[corvane:runtime] save file " + short_path +
                  " holds 100 bytes, fewer than the 65536 of the flash; the rest of the chip stays "
                  "erased\n");
    EXPECT_EQ(flash.flash_size, 65536u);
    // Offset 99 is the last of the 100 bytes in the file, and offset 100 is the first erased cell
    // after them.
    EXPECT_EQ(flash.flash_read(99), 'x');
    EXPECT_EQ(flash.flash_read(100), 0xFF);
}

TEST_F(SaveLoad, ASaveBehindALinkIsReadAndWrittenThroughIt) {
    std::filesystem::create_directories(dir.path() / "cloud");
    const std::string target = dir.write("cloud/game.sav", std::string(32768, 'a'));
    save_path = dir / "game.sav";
    // The save path is a link into another folder. A rename onto the link itself would replace it
    // with a plain file and leave the target stale, so the flush has to write to the place the
    // link points to.
    std::filesystem::create_symlink(target, save_path);
    ASSERT_TRUE(load(gba::SaveType::Sram, 0)) << error;
    EXPECT_EQ(save.sram_read(0), 'a');
    save.sram_write(0, 'b');
    ASSERT_TRUE(corvane::flush_save_file(save, save_path, true, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(save_path));
    // Reads the target, not the link, to prove that the new byte arrived in the real file.
    EXPECT_EQ(read_text(target)[0], 'b');
}

TEST_F(SaveLoad, OversizedOrUnreadableFilesAreRefused) {
    // SRAM and flash are one byte over their limit. The EEPROM file has 8192 bytes, a valid size
    // for the larger EEPROM, but it is measured against the configured 512.
    const struct {
        gba::SaveType type;
        uint64_t size;
        std::size_t file;
        std::string what;
    } cases[] = {
        {gba::SaveType::Sram, 0, 32769, "(32769 bytes, SRAM is 32768 bytes)"},
        {gba::SaveType::Eeprom, 512, 8192, "(8192 bytes, EEPROM is 512 bytes)"},
        {gba::SaveType::Flash128K, 0, 131073, "(131073 bytes, flash is 131072 bytes)"},
    };
    for (const auto& c : cases) {
        // Starts from a fresh chip, so that the type set up by the previous case cannot affect
        // this one.
        save = gba::GbaSave();
        save_path = dir.write("big.sav", std::string(c.file, 'x'));
        EXPECT_FALSE(load(c.type, c.size));
        EXPECT_EQ(error, "save file too large: " + save_path + " " + c.what);
        EXPECT_EQ(read_text(save_path).size(), c.file);  // the file is left alone
    }
    save = gba::GbaSave();
    save_path = dir / "folder.sav";
    std::filesystem::create_directory(save_path);
    EXPECT_FALSE(load(gba::SaveType::Sram, 0));
    EXPECT_EQ(error, "could not open " + save_path + " (it is a folder)");
    save = gba::GbaSave();
    // Opening a FIFO to read would normally wait for a writer, so the loader must recognise it
    // first; otherwise the test would hang here.
    save_path = dir.fifo("fifo.sav");
    EXPECT_FALSE(load(gba::SaveType::Sram, 0));
    EXPECT_EQ(error, "could not open " + save_path + " (it is a FIFO)");
}

}  // namespace
