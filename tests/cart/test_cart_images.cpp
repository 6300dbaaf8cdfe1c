// The built guest images (header, size) and the interpreter driver: its
// handling of bad image files, and the open BIOS's SWIs whose effect only
// shows in I/O registers or needs an interrupt to finish.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guest/bios_test_image.h"
#include "guest/cpu_test_image.h"
#include "guest/open_bios_image.h"
#include "guest_image.h"
#include "guest_run.h"

namespace {

// Checks built image files byte by byte, feeds broken files to the image loaders, and runs tiny
// hand-encoded programs over the open BIOS to see what its SWIs leave behind. The first two tests
// read whole files with read_all, which gives an empty vector when a file cannot be opened, so
// their size assertions must come before any indexing. BadImages makes files of chosen sizes in a
// temporary directory. The SWI tests build a SwiRun, whose constructor does the whole run, and
// then inspect the stopped machine.
std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CartImages, HeadersAreValidAndImagesAre16MiB) {
    struct Case {
        const char* path;
        const char* game_code;
    };
    for (const Case& c :
         {Case{CORVANE_CPU_TEST_PATH, "CPUT"}, Case{CORVANE_BIOS_TEST_PATH, "BIOT"}}) {
        SCOPED_TRACE(c.path);
        const std::vector<uint8_t> img = read_all(c.path);
        ASSERT_EQ(img.size(), 16u * 1024u * 1024u);
        // ARM words are little-endian, so byte 3 holds the condition and opcode: 0xE is "always",
        // 0xA is a branch without link.
        EXPECT_EQ(img[3], 0xEA) << "entry is not an ARM branch";
        EXPECT_EQ(img[0xB2], 0x96);
        // The length is given because the code is four bytes with no terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[0xAC]), 4), c.game_code);
        // The complement check: header bytes 0xA0-0xBD plus 0x19 sum to 0.
        uint8_t sum = 0x19;
        // The range includes the check byte at 0xBD itself, and the cast wraps the sum modulo 256,
        // which is why a valid header ends at 0.
        for (size_t i = 0xA0; i <= 0xBD; ++i) sum = uint8_t(sum + img[i]);
        EXPECT_EQ(sum, 0);
    }
    EXPECT_EQ(std::string(CORVANE_CPU_TEST_SHA1).size(), 40u);
}

TEST(CartImages, OpenBiosIs16KiBWithBranchVectors) {
    const std::vector<uint8_t> bios = read_all(CORVANE_OPEN_BIOS_PATH);
    ASSERT_EQ(bios.size(), 16384u);
    for (size_t v = 0; v < 0x20; v += 4) EXPECT_EQ(bios[v + 3], 0xEA) << "vector " << v;
}

class BadImages : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name keeps the directories of different tests in this fixture apart.
        dir_ =
            std::filesystem::temp_directory_path() /
            ("corvane_cart_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file_of_size(const char* name, size_t size) {
        const std::string p = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(p, std::ios::binary) << std::string(size, '\xEA');
        return p;
    }

    std::filesystem::path dir_;
};

TEST_F(BadImages, ErrorsNameTheFileAndLoadNothing) {
    struct Case {
        std::string path;
        bool bios;
        const char* says;
    };
    // Building this table also creates the files. Sizes sit just past each limit: 0xBF is one byte
    // short of a 0xC0 header, and 16383 and 16385 lie either side of the 16 KiB BIOS.
    const Case cases[] = {
        {(dir_ / "missing.gba").string(), false, "cannot open"},
        {file_of_size("empty.gba", 0), false, "truncated"},
        {file_of_size("short.gba", 0xBF), false, "truncated"},
        {file_of_size("huge.gba", 32u * 1024u * 1024u + 1), false, "larger than 32 MiB"},
        {dir_.string(), false, "cannot read"},
        {(dir_ / "missing.bin").string(), true, "cannot open"},
        {file_of_size("short.bin", 16383), true, "truncated"},
        {file_of_size("long.bin", 16385), true, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The buffer starts non-empty so that a loader that clears or partly fills it on failure
        // is caught.
        std::vector<uint8_t> out{1, 2, 3};
        std::string error;
        const bool ok = c.bios ? corvane::load_bios_image(c.path, out, error)
                               : corvane::load_cart_image(c.path, out, error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    }
    std::vector<uint8_t> out;
    std::string error;
    // The smallest accepted cartridge, one byte more than short.gba above.
    EXPECT_TRUE(corvane::load_cart_image(file_of_size("header_only.gba", 0xC0), out, error))
        << error;
    EXPECT_EQ(out.size(), 0xC0u);
}

// Runs `code` from EWRAM in System mode over the open BIOS.
struct SwiRun {
    corvane::GuestMachine m;
    corvane::RunResult res{};

    SwiRun(bool bios, bool thumb, std::vector<uint32_t> code, uint32_t r0, uint32_t r1,
           uint16_t intr_flags) {
        std::vector<uint8_t> image;
        std::string error;
        if (bios) {
            EXPECT_TRUE(corvane::load_bios_image(CORVANE_OPEN_BIOS_PATH, image, error)) << error;
            m.load_bios(image);
        }
        m.start_boot_skip(0x02000000);
        for (size_t i = 0; i < code.size(); ++i)
            m.bus().write32(0x02000000 + 4 * uint32_t(i), code[i]);
        // Registers are set after the start call, so nothing it does to them can replace the SWI's
        // arguments.
        m.cpu().r[0] = r0;
        m.cpu().r[1] = r1;
        if (thumb) {
            // The Thumb state is held in two places, the CPSR bit and the decoder's flag, and both
            // must agree.
            m.cpu().cpsr.t = true;
            m.cpu().thumb = true;
        }
        m.bus().write8(0x04000301, 0xFF);  // HALTCNT: shows whether and what was written
        m.bus().write16(0x03007FF8, intr_flags);
        res = m.run(20000);
    }
    uint8_t haltcnt() { return m.bus().read8(0x04000301); }
    uint16_t intr_flags() { return m.bus().read16(0x03007FF8); }
};

// The offset field is -2 words and the ARM PC reads 8 ahead, so the branch targets itself; the
// driver reports this as IdleLoop.
constexpr uint32_t kArmIdle = 0xEAFFFFFE;  // b .

TEST(OpenBiosSwi, HaltAndStopWriteHaltcntAndReturnToTheCaller) {
    struct Case {
        const char* name;
        bool thumb;
        std::vector<uint32_t> code;
        uint8_t haltcnt;
    };
    // ARM SWIs carry the call number in bits 16-23, so 0xEF020000 is call 2. The Thumb word holds
    // two instructions, low half first: 0xDF02, then 0xE7FE.
    const Case cases[] = {
        {"ARM Halt", false, {0xEF020000, kArmIdle}, 0x00},
        {"ARM Stop", false, {0xEF030000, kArmIdle}, 0x80},
        {"Thumb Halt", true, {0xE7FEDF02}, 0x00},  // swi 2; b .
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwiRun run(true, c.thumb, c.code, 0, 0, 0);
        EXPECT_EQ(run.res.end, corvane::RunEnd::IdleLoop);
        // Stopping on the idle branch proves the return address: one instruction past the SWI, 2
        // bytes in Thumb and 4 in ARM.
        EXPECT_EQ(run.res.pc, c.thumb ? 0x02000002u : 0x02000004u);
        EXPECT_EQ(run.m.cpu().thumb, c.thumb);
        EXPECT_EQ(run.m.cpu().cpsr.mode, armv4t::kModeSystem);
        EXPECT_EQ(run.haltcnt(), c.haltcnt);
    }
}

// With discarding, the flag already acknowledged does not end the wait: the
// BIOS clears it, halts and keeps waiting for an interrupt that this bus never
// raises. Without discarding it returns at once and takes only wanted flags.
TEST(OpenBiosSwi, IntrWaitDiscardsOldFlagsAndWaitsInHalt) {
    struct Case {
        const char* name;
        uint32_t swi, r0, r1;
        uint16_t flags_before, flags_after;
        corvane::RunEnd end;
        uint8_t haltcnt;
    };
    // In the first case flags 3 lose the wanted bit 1, leaving 2, and the wait runs into the
    // instruction limit. In the last, 6 & 3 finds bit 2 already set, so 4 remains and HALTCNT
    // keeps its 0xFF marker because no halt was needed.
    const Case cases[] = {
        {"IntrWait(1, VBlank)", 0xEF040000, 1, 1, 0x0003, 0x0002, corvane::RunEnd::InstructionLimit,
         0x00},
        {"VBlankIntrWait", 0xEF050000, 0, 0, 0x0001, 0x0000, corvane::RunEnd::InstructionLimit,
         0x00},
        {"IntrWait(0, VBlank|HBlank)", 0xEF040000, 0, 3, 0x0006, 0x0004, corvane::RunEnd::IdleLoop,
         0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwiRun run(true, false, {c.swi, kArmIdle}, c.r0, c.r1, c.flags_before);
        EXPECT_EQ(run.res.end, c.end);
        EXPECT_EQ(run.intr_flags(), c.flags_after);
        EXPECT_EQ(run.haltcnt(), c.haltcnt);
        // Only this case has returned to the caller; the others are cut off while still waiting.
        if (c.end == corvane::RunEnd::IdleLoop) {
            EXPECT_EQ(run.m.bus().read16(0x04000208), 1u) << "IME";
        }
    }
}

TEST(OpenBiosSwi, SwiWithoutBiosStopsTheRun) {
    SwiRun run(false, false, {0xEF000000, kArmIdle}, 0, 0, 0);
    EXPECT_EQ(run.res.end, corvane::RunEnd::SwiWithoutBios);
    // The PC stays on the SWI itself, not on the instruction after it.
    EXPECT_EQ(run.res.pc, 0x02000000u);
}

}  // namespace
