/*
 * Exercises the files and settings that belong to a game beside its ROM: battery saves, memory
 * cards, transfer paks, password records, solar settings and an MSU-1 patch. The save tests work
 * on real files in the test's folder and read them back after each call, with status_message
 * giving the model's reason. The other tests fill in the profile first and then call init,
 * directly or through open, because the console name and the offers made there decide what the
 * later calls accept.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_console_stores.h"
#include "launcher/launcher_digest.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_media.h"
#include "model_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::fake;

class BatterySave : public launcher_test::ModelTest {
  protected:
    BatterySave() {
        fs::create_directories(dir / "saves");
        save = path("saves/game.sav");
        // The profile keeps a bare pointer into this string, so save must not be changed for as
        // long as the model uses the profile.
        profile.save_path = save.c_str();
        init();
    }
    std::string save;
};

// An import never overwrites an earlier backup; it takes the next free name.
TEST_F(BatterySave, ImportKeepsEveryPreviousSave) {
    const std::string first(32768, '1'), second(32768, '2'), third(8192, '3');
    put(path("first.sav"), first);
    put(path("second.sav"), second);
    put(path("third.sav"), third);

    launcher_model_import_sram(m, path("first.sav").c_str());  // no save yet: no backup
    EXPECT_EQ(read(save), first);
    EXPECT_FALSE(fs::exists(save + ".bak"));
    EXPECT_STREQ(m->status_message, "Save imported.");

    launcher_model_import_sram(m, path("second.sav").c_str());
    // Here .bak already holds the first save, so the second goes to .bak2 and the third becomes
    // the current save.
    launcher_model_import_sram(m, path("third.sav").c_str());
    EXPECT_EQ(read(save), third);
    EXPECT_EQ(read(save + ".bak"), first);
    EXPECT_EQ(read(save + ".bak2"), second);
    EXPECT_EQ(std::string(m->status_message), "Save imported; the previous save is kept as " + save + ".bak2.");
}

TEST_F(BatterySave, ImportRefusesWhatIsNoSave) {
    // 512 bytes is a valid size, so the refusals below are about the imported file and not about
    // the current save.
    put(save, std::string(512, 's'));
    const std::string before = read(save);
    // One case for each kind of bad size: 0 bytes, 1000 bytes, which is no power of two, and
    // 2097152 bytes, which is too large.
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {{"empty.sav", ""}, {"odd.sav", std::string(1000, 'x')}, {"huge.sav", std::string(2 << 20, 'x')}};
    for (const Case& c : cases) {
        put(path(c.name), c.bytes);
        launcher_model_import_sram(m, path(c.name).c_str());
        EXPECT_EQ(read(save), before) << c.name;
        // A match at position 0 means that the message starts with this prefix; the reason behind
        // it is left open.
        EXPECT_EQ(std::string(m->status_message).rfind("Not imported: ", 0), 0u) << m->status_message;
    }
    launcher_model_import_sram(m, path("none.sav").c_str());
    EXPECT_EQ(read(save), before);
    // Importing the save onto itself changes nothing.
    launcher_model_import_sram(m, save.c_str());
    EXPECT_EQ(read(save), before);
    EXPECT_STREQ(m->status_message, "That file is already the game's save file; nothing was changed.");
    // Refused imports leave neither a backup nor a temporary file behind.
    EXPECT_EQ(listing("saves"), (std::vector<std::string>{"game.sav"}));
}

// A folder that bears the name of a temporary file makes the write of that file fail, which stands
// in for a disk error at a chosen step.
TEST_F(BatterySave, NothingIsLostWhenABackupOrTheWriteFails) {
    const std::string old(8192, 'o');
    put(save, old);
    put(path("new.sav"), std::string(8192, 'n'));
    // The backup cannot be written: the save stays and nothing is imported.
    fs::create_directories(save + ".bak.tmp");
    launcher_model_import_sram(m, path("new.sav").c_str());
    EXPECT_EQ(read(save), old);
    EXPECT_STREQ(m->status_message, "Not imported: the current save could not be backed up.");
    // Clearing needs the same backup first, so it is refused as well and the save is not deleted.
    launcher_model_clear_sram(m);
    EXPECT_EQ(read(save), old);
    EXPECT_STREQ(m->status_message, "Not cleared: the save could not be backed up.");
    // With this folder gone the backup succeeds, and the next import gets as far as writing the
    // save itself.
    fs::remove(save + ".bak.tmp");

    // The new save cannot be written: the old one stays, its backup too.
    fs::create_directories(save + ".tmp");
    launcher_model_import_sram(m, path("new.sav").c_str());
    EXPECT_EQ(read(save), old);
    // The backup is made before the new save is written, so it exists although the import failed.
    EXPECT_EQ(read(save + ".bak"), old);
    EXPECT_STREQ(m->status_message, "Not imported: the save file could not be written; the old save is unchanged.");
}

TEST_F(BatterySave, ClearKeepsAVerifiedCopy) {
    launcher_model_clear_sram(m);  // nothing to clear
    EXPECT_STREQ(m->status_message, "");
    put(save, std::string(65536, 'c'));
    // An older backup takes the first name, so the cleared save has to go to .bak2.
    put(save + ".bak", "an older backup");
    launcher_model_clear_sram(m);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read(save + ".bak"), "an older backup");
    EXPECT_EQ(read(save + ".bak2"), std::string(65536, 'c'));
    EXPECT_EQ(std::string(m->status_message), "Save cleared; it is kept as " + save + ".bak2.");
}

TEST(SaveSizes, ValidSizesArePowersOfTwoOfSaveChips) {
    for (const uint64_t ok : {512u, 8192u, 32768u, 65536u, 131072u, 524288u}) EXPECT_TRUE(launcher_is_valid_save_size(ok)) << ok;
    // 256 and 1048576 are powers of two just outside the accepted range of 512 to 524288; 1000 and
    // 8193 lie inside it but are no powers of two.
    for (const uint64_t bad : {0u, 256u, 1000u, 8193u, 1048576u}) EXPECT_FALSE(launcher_is_valid_save_size(bad)) << bad;
}

class SiblingMedia : public launcher_test::ModelTest {
  protected:
    // Call it again after changing the profile, so that init runs with the new values.
    void open(const char* console, int players) {
        profile.console_name = console;
        profile.player_count = players;
        profile.bios_verify = nullptr;
        init();
    }
};

// Refuses a path that contains "bad"; for others it reports blocks 0 and 4 as used.
int inspect_card(const char* path, LauncherMemcardInfo* out) {
    if (std::strstr(path, "bad")) return 0;
    out->flag = 1;
    out->block_used[0] = out->block_used[4] = 1;
    return 1;
}

TEST_F(SiblingMedia, MemoryCards) {
    open("PLAYSTATION", 2);
    // Without an inspect callback the model answers with fixed numbers for the first two slots.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m, 0), 37);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m, 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m, 2), 0);
    launcher_test::install_fake_stores();
    // A failed format must leave the slot without a card; the same call with a result of 0 then
    // fills it in.
    fake().format_result = -1;
    launcher_model_new_memcard(m, 0, path("card.mcr").c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], "");
    fake().format_result = 0;
    launcher_model_new_memcard(m, 0, path("card.mcr").c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], path("card.mcr").c_str());
    EXPECT_EQ(launcher_model_memcard_blocks_used(m, 0), 0);  // just created

    profile.memcard_inspect = inspect_card;
    open("PLAYSTATION", 2);
    launcher_model_set_memcard_path(m, 1, "slot.mcr");
    // The result is a bit mask with one bit per used block: blocks 0 and 4 give 1 + 16 = 17.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m, 1), 17u);
    launcher_model_set_memcard_path(m, 1, "bad.mcr");
    // A card that cannot be read also wipes what was known of the card before it.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m, 1), 0);
    EXPECT_EQ(m->memcard_ready[1], 0);
    launcher_model_toggle_memcard(m, 1);
    EXPECT_EQ(m->settings.memcard_enabled[1], 0);  // init made it 1
}

TEST_F(SiblingMedia, MultitapAndPlayers) {
    open("PLAYSTATION", 8);
    EXPECT_EQ(launcher_model_multitap_available(m), 1);
    EXPECT_EQ(launcher_model_visible_player_count(m), 2);
    EXPECT_EQ(launcher_model_pak_ports(m), 0);
    // Players count from 0, so 6 is visible only while the multitap is on. Switching it off leaves
    // two players, and the choice falls back to the last of them, 1.
    m->config_player = 6;
    launcher_model_toggle_multitap(m);
    EXPECT_EQ(launcher_model_visible_player_count(m), 8);
    launcher_model_toggle_multitap(m);
    EXPECT_EQ(m->config_player, 1);
    EXPECT_EQ(launcher_model_multitap_analog_available(m), 1);
    launcher_model_toggle_multitap_analog(m);
    EXPECT_EQ(launcher_model_multitap_analog_enabled(m), 1);

    open("SUPER NINTENDO", 2);
    EXPECT_EQ(launcher_model_multitap_available(m), 0);
    // On a console without a multitap the toggle is ignored.
    launcher_model_toggle_multitap(m);
    EXPECT_EQ(m->settings.multitap, 0);
}

// Copies its arguments into the result, so a test can see what the model passed; "(none)" shows
// that the save was null.
int inspect_pak(const char* rom, const char* save, TpakCartInfo* out) {
    std::snprintf(out->cart_title, sizeof out->cart_title, "%s", rom);
    std::snprintf(out->save_text, sizeof out->save_text, "%s", save ? save : "(none)");
    return 1;
}

TEST_F(SiblingMedia, TransferPaks) {
    profile.tpak_inspect = inspect_pak;
    open("NINTENDO 64", 4);
    EXPECT_EQ(launcher_model_pak_ports(m), 4);  // the N64 fixes its ports
    // Choosing a ROM switches the pak on and inspects it at once, still without a save.
    launcher_model_set_tpak_rom(m, 2, "red.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(m, 2), 1);
    EXPECT_STREQ(m->tpak_info[2].save_text, "(none)");
    // The pak is inspected again with the save added.
    launcher_model_set_tpak_save(m, 2, "red.sav");
    EXPECT_STREQ(m->tpak_info[2].save_text, "red.sav");
    launcher_model_toggle_tpak(m, 2);
    EXPECT_EQ(launcher_model_tpak_enabled(m, 2), 0);
    launcher_model_clear_tpak(m, 2);
    EXPECT_EQ(m->tpak_ready[2], 0);
    EXPECT_EQ(launcher_model_tpak_enabled(m, 2), 0);
    // Ports run from 0 to 3, so 4 is past the end and the call changes nothing.
    launcher_model_set_tpak_rom(m, 4, "x.gb");
    EXPECT_EQ(launcher_model_tpak_enabled(m, 4), 0);
}

TEST_F(SiblingMedia, PasswordSaves) {
    profile.password_save_path = "pass.sav";
    profile.password_save_size = 2048;
    open("SUPER NINTENDO", 2);
    put(path("pass.sav"), std::string(100, 'p'));
    // Only digits from 1 to 8 in full are accepted; these three calls must not touch the file.
    launcher_model_password_commit(m, "1289");  // too few digits
    launcher_model_password_commit(m, "1234-5678-1239");  // a 9
    launcher_model_password_commit(m, "1234-5678-1230");  // a 0
    EXPECT_EQ(read(path("pass.sav")), std::string(100, 'p'));
    // Spaces are dropped before the check, and the text is stored in its tidy form.
    launcher_model_password_commit(m, " 1234 - 5678 - 8765 ");
    EXPECT_STREQ(m->password_text, "1234-5678-8765");
    const std::string bytes = read(path("pass.sav"));
    // The record is written at the full password_save_size, so the file grows from 100 to 2048
    // bytes.
    EXPECT_EQ(bytes.size(), 2048u);
    // A damaged check byte makes the record unreadable.
    std::string damaged = bytes;
    // Flipping the lowest bit is enough to make the stored check disagree with the password.
    damaged[21] = static_cast<char>(damaged[21] ^ 1);
    put(path("pass.sav"), damaged);
    launcher_model_password_reload(m);
    EXPECT_STREQ(m->password_text, "");

    profile.password_save_path = nullptr;
    profile.password_text_path = "pass.txt";
    open("SUPER NINTENDO", 2);
    // In the text form line breaks inside the password are removed. The file gets one at its end,
    // the model's text does not.
    launcher_model_password_commit(m, "HELLO\nWORLD");
    EXPECT_EQ(read(path("pass.txt")), "HELLOWORLD\n");
    EXPECT_STREQ(m->password_text, "HELLOWORLD");
}

TEST_F(SiblingMedia, SolarNeedsItsOffer) {
    init();
    // Without the offer in the profile the value is dropped.
    launcher_model_set_solar_zip(m, " 12345 ");
    EXPECT_STREQ(m->settings.solar_zip, "");
    profile.solar_offered = 1;
    init();
    // Spaces and tabs at both ends go first, then the 20 digits are cut to the 15 that are kept.
    launcher_model_set_solar_zip(m, " \t12345678901234567890 ");
    EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
    launcher_model_set_solar_zip(m, "   ");
    EXPECT_STREQ(m->settings.solar_zip, "");
    launcher_model_set_solar_country(m, " de ");
    EXPECT_STREQ(m->settings.solar_country, "de");
    // Numbers out of range are moved to the nearest limit: 5000 becomes 1200, -1 becomes 0 and 7
    // becomes 1.
    launcher_model_set_solar_full_sun(m, 5000);
    EXPECT_EQ(m->settings.solar_full_sun, 1200);
    launcher_model_set_solar_manual_step(m, -1);
    EXPECT_EQ(m->settings.solar_manual_step, 0);
    launcher_model_set_solar_source(m, 7);
    EXPECT_EQ(m->settings.solar_source, 1);
}

// The patch is a small IPS file: after "PATCH" come a three-byte offset, here 8, a two-byte
// length, here 3, the data and "EOF". Its middle part contains null bytes, so the string needs its
// explicit length of 5; without it the text would end at once.
TEST_F(SiblingMedia, Msu1PatchWritesABesideCopy) {
    const std::string rom(64, 'r');
    put(path("snes.sfc"), rom);
    // Writes "MSU" at offset 8.
    put(path("msu1.ips"), std::string("PATCH") + std::string("\0\0\x08\0\x03", 5) + "MSUEOF");
    profile.msu1_offered = 1;
    profile.msu1_patch_path = "msu1.ips";
    // With no SHA-1 list the CRC-32 alone identifies the ROM, and it is computed from the test
    // bytes so that they count as the expected game.
    profile.expected_sha1_list = nullptr;
    profile.expected_sha1_count = 0;
    profile.expected_crc32_set = 1;
    profile.expected_crc32 = corvane::launcher::quarlui_crc32_compute(rom.data(), rom.size());
    open("SUPER NINTENDO", 2);
    EXPECT_EQ(launcher_model_set_rom(m, path("snes.sfc").c_str()), 1);
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: wrote MSU-1 patched ROM: " + path("snes.msu1.sfc") + "\n");
    std::string patched = rom;
    patched.replace(8, 3, "MSU");
    EXPECT_EQ(read(path("snes.msu1.sfc")), patched);
    // The patch goes into a copy: the original stays as it was, and the model moves on to the copy
    // as its ROM.
    EXPECT_EQ(read(path("snes.sfc")), rom);
    EXPECT_STREQ(m->rom_path, path("snes.msu1.sfc").c_str());
    EXPECT_EQ(m->msu1_patch_offer, 0);
}

}  // namespace
