/*
 * Tests how a chosen game file is measured, hashed and judged, and how the choice is remembered in
 * small side files. Most tests adjust the profile's expected digests or disc table, call init or
 * set_rom, and read the verdict, labels and status text. The profile holds pointers to digest
 * strings and tables, so these must stay alive while the model uses them. Disc consoles take
 * another route, with a set of paths instead of a hash, and the last test checks the path helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_digest.h"
#include "launcher/model_cartridge.h"
#include "model_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::sha1_of;

class ModelCartridge : public launcher_test::ModelTest {};

TEST_F(ModelCartridge, TheExpectedCartridgeVerifies) {
    init(path("game.gba").c_str());
    EXPECT_EQ(m->rom_set, 1);
    EXPECT_STREQ(m->rom_name, "game.gba");
    // The fixture's file is so small that both figures round down to zero.
    EXPECT_STREQ(m->rom_size_label, "0.00 MB (0 Mbit)");
    EXPECT_STREQ(m->rom_sha1_hex, rom_sha1.c_str());
    EXPECT_EQ(launcher_model_rom_verified(m), 1);
    EXPECT_STREQ(m->status_message, "");

    // An upper-case expected digest matches; one of 41 characters never does.
    const std::string upper = [&] {
        std::string u = rom_sha1;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    // The list keeps a bare pointer, so the string has to outlive the init call that reads it.
    sha1_list[0] = upper.c_str();
    init(path("game.gba").c_str());
    EXPECT_EQ(m->sha1_ok, 1);
    // The first 40 characters are correct, so a comparison that stopped at the length of a SHA-1
    // would wrongly accept this one.
    const std::string longer = rom_sha1 + "0";
    sha1_list[0] = longer.c_str();
    init(path("game.gba").c_str());
    EXPECT_EQ(m->sha1_ok, 0);
}

TEST_F(ModelCartridge, HashedPartSkipsCopierAndNesHeaders) {
    // skip is the number of leading bytes that must stay out of the hash. 1536 bytes are one full
    // 1024 block plus a 512-byte copier header, while 2048 leaves no remainder. The NES case has
    // 44 bytes, of which the last 28 are hashed. The bare four-byte magic is shorter than a
    // 16-byte header, so it is hashed whole.
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t skip;
    } const cases[] = {
        {"whole", std::string(2048, 'a'), 0},
        {"copier header", std::string(1536, 'b'), 512},
        {"nes header", std::string("NES\x1A", 4) + std::string(40, 'c'), 16},
        {"nes magic alone", std::string("NES\x1A", 4), 0},
    };
    for (const Case& c : cases) {
        // The digests are taken over the part after the header, then all three kinds of check are
        // configured with them. They live only for one pass, so init has to run before the pass
        // ends.
        put(path("x.bin"), c.bytes);
        const std::string part = c.bytes.substr(c.skip);
        const std::string digest = sha1_of(part);
        uint8_t sha256[32];
        corvane::launcher::quarlui_sha256_compute(part.data(), part.size(), sha256);
        const uint8_t* sha256_list[] = {sha256};
        sha1_list[0] = digest.c_str();
        profile.expected_sha256_list = sha256_list;
        profile.expected_sha256_count = 1;
        profile.expected_crc32 = corvane::launcher::quarlui_crc32_compute(part.data(), part.size());
        profile.expected_crc32_set = 1;
        init(path("x.bin").c_str());
        EXPECT_EQ(m->sha1_ok, 1) << c.name;
        EXPECT_EQ(m->sha256_ok, 1) << c.name;
        EXPECT_EQ(m->crc32_ok, 1) << c.name;
    }
}

TEST_F(ModelCartridge, AFileThatIsNotTheCartridgeSaysSo) {
    put(path("notes.txt"), "just some text\n");
    init(path("notes.txt").c_str());
    EXPECT_EQ(launcher_model_rom_verified(m), 0);
    EXPECT_STREQ(m->status_message, "notes.txt is not the expected ROM: its checksum does not match.");

    // A huge file is measured but never read or hashed.
    const std::string huge = path("huge.gba");
    put(huge, "x");
    // One byte over the limit of 64 MiB, that is 67108865 bytes. Resizing reaches that size
    // without writing the contents, and the label still rounds to 64.00 MB, or 64 times 8 Mbit.
    fs::resize_file(huge, (64u << 20) + 1);
    launcher_model_set_rom(m, huge.c_str());
    EXPECT_STREQ(m->rom_size_label, "64.00 MB (512 Mbit)");
    EXPECT_STREQ(m->rom_sha1_hex, "");
    EXPECT_STREQ(m->status_message, "huge.gba is larger than 64 MiB and cannot be a ROM.");

    // An unreadable file and a folder both show "--" as size, unlike the oversized file, which
    // could be measured.
    launcher_model_set_rom(m, path("missing.gba").c_str());
    EXPECT_STREQ(m->rom_size_label, "--");
    EXPECT_STREQ(m->status_message, "missing.gba cannot be read.");
    launcher_model_set_rom(m, dir.string().c_str());  // a folder is no game file
    EXPECT_STREQ(m->rom_size_label, "--");
    launcher_model_set_rom(m, nullptr);
    EXPECT_STREQ(m->rom_name, "(none)");
    EXPECT_EQ(m->rom_set, 0);

    // Without any configured check nothing is verified, yet the file is fine.
    profile.expected_sha1_list = nullptr;
    profile.expected_sha1_count = 0;
    init(path("notes.txt").c_str());
    // Verified requires a check that matched, whereas lm_configured_checks_pass fails only on a
    // mismatch. With no check configured the two answers differ.
    EXPECT_EQ(launcher_model_rom_verified(m), 0);
    EXPECT_TRUE(lm_configured_checks_pass(m));
}

TEST_F(ModelCartridge, ChoosingAFileDropsAPreparedPatchAndSbiNeedsADisc) {
    init(path("game.gba").c_str());
    // Written straight into the model to imitate a prepared patch. Choosing a file must drop it
    // even when that file is the one already selected, or the old patched copy would be launched.
    std::snprintf(m->effective_rom_path, sizeof m->effective_rom_path, "%s", "cache/patched.gba");
    EXPECT_STREQ(launcher_model_effective_rom_path(m), "cache/patched.gba");
    launcher_model_set_rom(m, path("game.gba").c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(m), path("game.gba").c_str());

    // The extension is recognised in upper case too. An SBI file only accompanies a disc, so the
    // selected cartridge stays in place.
    launcher_model_set_rom(m, "track.SBI");
    EXPECT_STREQ(m->rom_path, path("game.gba").c_str());
    EXPECT_STREQ(m->status_message, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
}

// The profile stores a pointer to this table, so it has static storage instead of living in the
// test body.
LauncherDiscEntry g_discs[3];

TEST_F(ModelCartridge, DiscSetsAndAutofill) {
    fs::create_directories(dir / "set");
    put(path("set/Great Game (Disc 1).cue"), "1");
    put(path("set/Great Game (Disc 2).cue"), "2");
    const std::string disc1 = path("set/Great Game (Disc 1).cue");
    // The default paths do not exist, so no disc is ready at first. They still supply the
    // suggested names, and where the label is null, "Disc 1" is taken from the name.
    g_discs[0] = {0, nullptr, "/nowhere/Great Game (Disc 1).cue"};
    g_discs[1] = {0, "Second", "/nowhere/Great Game (Disc 2).cue"};
    g_discs[2] = {7, nullptr, ""};  // an entry without a default ends the table
    profile.console_name = "PLAYSTATION";
    profile.player_count = 2;
    profile.bios_verify = nullptr;
    profile.disc_table = g_discs;
    profile.disc_table_count = 3;
    init();
    EXPECT_EQ(launcher_model_disc_count(m), 2);
    EXPECT_STREQ(launcher_model_disc_label(m, 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(m, 1), "Second");
    EXPECT_STREQ(launcher_model_disc_suggested_name(m, 1), "Great Game (Disc 2).cue");
    EXPECT_EQ(launcher_model_disc_number(m, 2), 0);
    EXPECT_EQ(launcher_model_discs_ready_count(m), 0);

    launcher_model_set_disc_path(m, 0, disc1.c_str());
    // The sibling is searched for in the folder of disc 1 under the suggested name of the empty
    // slot, so one given path completes the set.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m), 1);
    EXPECT_STREQ(launcher_model_disc_path(m, 1), path("set/Great Game (Disc 2).cue").c_str());
    EXPECT_EQ(launcher_model_discs_ready_count(m), 2);

    // Selecting a file of the set by its stem selects that disc.
    launcher_model_set_rom(m, path("set/great game (disc 2).CUE").c_str());
    EXPECT_EQ(launcher_model_disc_selected(m), 1);
    EXPECT_EQ(m->settings.disc_number, 2);
    // A disc console hashes nothing and takes the built-in verdict.
    EXPECT_EQ(m->disc_verdict, 1);
    EXPECT_STREQ(m->disc_region, "USA");

    // The disc game remembers its set.
    lm_persist_setup_sidecars(m);
    // One path per line, in slot order.
    EXPECT_EQ(read(path("disc.cfg")), disc1 + "\n" + path("set/Great Game (Disc 2).cue") + "\n");
}

TEST_F(ModelCartridge, SideFilesAndTheRememberedCartridge) {
    init(path("game.gba").c_str());
    // Set directly in the settings, so that the side files can be tested without a BIOS request.
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", path("bios.bin").c_str());
    lm_persist_setup_sidecars(m);
    // Both copies are checked, the one in the test folder and the one in the program's folder,
    // since either may be read back later.
    for (const char* where : {"", "prog/"}) {
        EXPECT_EQ(read(path(std::string(where) + "rom.cfg")), path("game.gba") + "\n") << where;
        EXPECT_EQ(read(path(std::string(where) + "bios.cfg")), path("bios.bin") + "\n") << where;
        // A cartridge game never reads a disc list.
        EXPECT_FALSE(fs::exists(path(std::string(where) + "disc.cfg"))) << where;
    }
    // An empty path deletes both copies; a stale one would bring the cleared BIOS back on the next
    // start.
    m->settings.bios_path[0] = '\0';
    lm_persist_setup_sidecars(m);
    EXPECT_FALSE(fs::exists(path("bios.cfg")));
    EXPECT_FALSE(fs::exists(path("prog/bios.cfg")));

    // A disc list left by another game is not taken for the cartridge.
    fs::remove(path("rom.cfg"));
    fs::remove(path("prog/rom.cfg"));
    // Both rom.cfg copies are gone by now, so the disc list is the sole remaining hint and must
    // still be ignored.
    put(path("disc.cfg"), path("game.gba") + "\n");
    init();
    EXPECT_EQ(m->rom_set, 0);
    fs::remove(path("disc.cfg"));

    // A relative remembered line counts from the side file's own folder.
    fs::remove(path("rom.cfg"));
    // The line ending is stripped whether it is CRLF or LF, and "prog/../game.gba" is reduced to
    // the plain path.
    put(path("prog/rom.cfg"), "../game.gba\r\n");
    init();
    EXPECT_STREQ(m->rom_path, path("game.gba").c_str());

    // The commit remembers a verified cartridge only.
    fs::remove(path("prog/rom.cfg"));
    // The relative name is verified and then saved in full, so the remembered line does not depend
    // on the working folder.
    init("game.gba");
    launcher_model_commit(m, nullptr);
    EXPECT_EQ(read(path("prog/rom.cfg")), path("game.gba") + "\n");
    fs::remove(path("prog/rom.cfg"));
    fs::remove(path("rom.cfg"));
    // Its contents match no expected digest, so the commit must not create the side file.
    put(path("other.gba"), "other");
    init(path("other.gba").c_str());
    launcher_model_commit(m, nullptr);
    EXPECT_FALSE(fs::exists(path("prog/rom.cfg")));
}

TEST_F(ModelCartridge, HelpersTable) {
    char stem[128];
    // Backslashes separate folders too, and just the last extension is removed: "zelda.disc1" has
    // 11 characters, which is the return value. A leading dot as in ".hidden" starts no extension.
    EXPECT_EQ(lm_path_stem("C:\\Games\\Zelda.Disc1.CUE", stem), 11);
    EXPECT_STREQ(stem, "zelda.disc1");
    EXPECT_EQ(lm_path_stem("dir/.hidden", stem), 7);
    // Folders and letter case are ignored here, yet an empty name matches nothing.
    EXPECT_EQ(lm_same_cache_name("a/ROM.cfg", "b\\rom.CFG"), 1);
    EXPECT_EQ(lm_same_cache_name("", "rom.cfg"), 0);
    EXPECT_EQ(lps_streq_ci("Rom.Cfg", "rom.cfg"), 1);
    char out[16];
    EXPECT_EQ(lm_cache_candidate_path("dir", "rom.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "dir/rom.cfg");
    // A name with a drive letter already says where it is, so the folder is not put in front.
    EXPECT_EQ(lm_cache_candidate_path("dir", "C:rom.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "C:rom.cfg");
    // The folder alone has 18 characters and cannot fit into 16 bytes; the call reports 0 instead
    // of handing out a shortened path.
    EXPECT_EQ(lm_cache_candidate_path("a-very-long-folder", "rom.cfg", out, sizeof out), 0);
    EXPECT_EQ(lm_cache_candidate_path("dir", "", out, sizeof out), 0);
}

}  // namespace
