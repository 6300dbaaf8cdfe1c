/*
 * Runs the startup check of BIOS and cartridge against made-up images, whose digests are computed
 * on the spot so that no real dump is needed. The fixture writes one good pair of files and fills
 * the options with the matching cartridge digest, and the tests then vary the argument list or
 * swap in a damaged file. A pass returns 0 and appends the accepted paths and digest to the
 * arguments; a refusal returns 1, prints one line to stderr and leaves the arguments as they were.
 * Asking for help returns 0 without appending anything.
 */
#include "app/input_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gba/digest.h"
#include "temp_dir.h"

namespace {

using app_test::TempDir;

constexpr std::size_t kCart = 16u * 1024 * 1024;

// Deterministic filler: byte i is (i / 256 + i + seed) modulo 256. With seed 3, byte 0 is 3 and
// byte 256 is 1 + 256 + 3 = 260, stored as 4, so neighbouring 256-byte blocks differ. The same
// size and seed give the same digest again, and another seed changes the content but not the size.
std::vector<uint8_t> pattern(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i >> 8) + i + seed);
    return b;
}

class Validation : public ::testing::Test {
  protected:
    Validation() {
        const std::vector<uint8_t> bios_bytes = pattern(16384, 3);
        bios = dir.write("bios.bin", bios_bytes);
        bios_sha1 = gba::sha1(bios_bytes.data(), bios_bytes.size()).hex();
        const std::vector<uint8_t> cart_bytes = pattern(kCart, 5);
        rom = dir.write("game.gba", cart_bytes);
        rom_sha1 = gba::sha1(cart_bytes.data(), cart_bytes.size()).hex();
        // The options hold a bare pointer into the rom_sha1 member, so that string must not be
        // changed or destroyed while they are in use.
        options.rom_sha1 = rom_sha1.c_str();
        options.cart_title = "TEST CART";
        options.cart_code = "TSTC";
    }
    // Runs the check; returns its result and what it printed.
    int run(std::vector<std::string>& args, std::string* printed) {
        testing::internal::CaptureStderr();
        const int r = corvane::game_validate_inputs(args, options, bios_sha1);
        *printed = testing::internal::GetCapturedStderr();
        return r;
    }
    std::vector<std::string> with(std::vector<std::string> rest) const {
        // The check expects the program path first, as in argv; here it also places the program
        // inside the temporary folder.
        rest.insert(rest.begin(), dir / "corvane");
        return rest;
    }

    TempDir dir;
    std::string bios, bios_sha1, rom, rom_sha1;
    corvane::RunOptions options;
};

TEST_F(Validation, PassingFilesAreAppended) {
    // For a repeated option the last value counts: old.bin and x do not exist in the test folder
    // and would be refused if they were used.
    std::vector<std::string> args =
        with({"--bios", "old.bin", "--rom", "x", "--bios", bios, "--rom", rom});
    std::string printed;
    ASSERT_EQ(run(args, &printed), 0) << printed;
    EXPECT_EQ(printed, "");
    const std::vector<std::string> tail(args.end() - 6, args.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"--rom", rom, "--bios", bios, "--rom-sha1", rom_sha1}));
}

TEST_F(Validation, HelpSkipsEveryCheck) {
    std::vector<std::string> args = with({"--frames", "2", "-h"});
    std::string printed;
    EXPECT_EQ(run(args, &printed), 0);
    // Program name plus three arguments: nothing was appended, and the missing BIOS did not
    // matter.
    EXPECT_EQ(args.size(), 4u);
    // "--rom --help" names a cartridge called "--help": no help, checks run.
    args = with({"--rom", "--help"});
    EXPECT_EQ(run(args, &printed), 1);
}

TEST_F(Validation, EachRefusalPrintsItsLine) {
    // The line names the cartridge the build was made for, whatever it is.
    const std::string size_line = "[hevo] Expected the 16 MiB cartridge \"TEST CART\" (TSTC, SHA-1 " +
                                  rom_sha1 + "); select it in the launcher or pass --rom.\n";
    // One byte too few and one too many pin the exact size, while other_rom has the right size and
    // so gets as far as the digest comparison.
    const std::string short_rom = dir.write("short.gba", pattern(kCart - 1, 5));
    const std::string long_rom = dir.write("long.gba", pattern(kCart + 1, 5));
    const std::string other_rom = dir.write("other.gba", pattern(kCart, 6));
    const std::string short_bios = dir.write("short.bin", pattern(16383, 3));
    const std::string other_bios = dir.write("other.bin", pattern(16384, 4));
    // The order of the checks shows here: a wrong BIOS is reported even when no cartridge is
    // given, and the cartridge's size is judged before its digest. Opening a FIFO to read normally
    // waits for a writer, so it has to be refused before that or the test would hang.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--rom", rom},
         "[hevo] Retail BIOS required: select it in the launcher or pass --bios.\n"},
        {{"--bios", short_bios, "--rom", rom},
         "[hevo] BIOS identity rejected: BIOS size mismatch: expected 16384 bytes, got 16383\n"},
        {{"--bios", other_bios},
         "[hevo] BIOS identity rejected: BIOS SHA-1 mismatch: got " +
             gba::sha1(pattern(16384, 4).data(), 16384).hex() + " expected " + bios_sha1 + "\n"},
        {{"--bios", dir / "none.bin"},
         "[hevo] BIOS identity rejected: open failed: " + (dir / "none.bin") + "\n"},
        {{"--bios", dir.path().string()},
         "[hevo] BIOS identity rejected: open failed: " + dir.path().string() + " is a folder\n"},
        {{"--bios", dir.fifo("bios.fifo")},
         "[hevo] BIOS identity rejected: open failed: " + (dir / "bios.fifo") + " is a FIFO\n"},
        {{"--bios", bios, "--rom", dir.fifo("rom.fifo")}, size_line},
        {{"--bios", bios}, size_line},
        {{"--bios", bios, "--rom", short_rom}, size_line},
        {{"--bios", bios, "--rom", long_rom}, size_line},
        {{"--bios", bios, "--rom", dir.path().string()}, size_line},
        {{"--bios", bios, "--rom", other_rom},
         "[hevo] ROM SHA-1 mismatch; expected " + rom_sha1 + ".\n"},
    };
    for (const auto& [list, line] : cases) {
        std::vector<std::string> args = with(list);
        std::string printed;
        EXPECT_EQ(run(args, &printed), 1) << line;
        EXPECT_EQ(printed, line);
        // The extra one is the program name put in front by with().
        EXPECT_EQ(args.size(), list.size() + 1);  // nothing appended
    }
}

TEST_F(Validation, ExpectedDigestIsComparedExactly) {
    // The same digest in capital letters is refused, so the build's record has to use the
    // lower-case form. The string must outlive run(), which reads it through the options.
    std::string upper = rom_sha1;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    options.rom_sha1 = upper.c_str();
    std::vector<std::string> args = with({"--bios", bios, "--rom", rom});
    std::string printed;
    EXPECT_EQ(run(args, &printed), 1);
    EXPECT_EQ(printed, "[hevo] ROM SHA-1 mismatch; expected " + upper + ".\n");
}

TEST_F(Validation, RememberedPathsCountFromTheirOwnFolder) {
    // The remembered BIOS path is relative and ends in a space, a tab and CRLF, which must be
    // trimmed; the cartridge path is absolute.
    dir.write("bios.cfg", "bios.bin \t\r\n");
    dir.write("rom.cfg", rom + "\n");
    std::vector<std::string> args = with({});
    std::string printed;
    const auto cwd = std::filesystem::current_path();
    // From the root folder the relative "bios.bin" cannot be found through the working directory,
    // so it has to be resolved against the folder of its own .cfg file.
    std::filesystem::current_path("/");
    const int result = run(args, &printed);
    // Restored before the ASSERT, which returns from the test on failure and would leave later
    // tests running in the root folder.
    std::filesystem::current_path(cwd);
    ASSERT_EQ(result, 0) << printed;
    const std::vector<std::string> tail(args.end() - 6, args.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"--rom", rom, "--bios", bios, "--rom-sha1", rom_sha1}));
}

}  // namespace
