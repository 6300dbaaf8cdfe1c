/*
 * Exercises how the launcher model checks a BIOS file and how the result opens or blocks play.
 * Each test initialises the model from the fixture's profile, requests a BIOS path, then reads the
 * status text, the stored path and the launch verdict. A refused file leaves the stored path
 * alone, while one that needs a rebuild is parked as pending until it is confirmed or cancelled.
 * Tests that swap the verify callback or other profile fields do so before init.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/model_bios.h"
#include "launcher/model_cartridge.h"
#include "model_fixture.h"

namespace {

class ModelBios : public launcher_test::ModelTest {
  protected:
    // Brings the model to the launchable state that several tests start from: init loads the
    // cartridge first, then the BIOS request is made on that model.
    void ready() {
        init(path("game.gba").c_str());
        launcher_model_request_bios_path(m, path("bios.bin").c_str());
    }
};

TEST_F(ModelBios, PlayNeedsTheCartridgeAndTheBiosChecks) {
    init(path("game.gba").c_str());
    EXPECT_EQ(m->bios_ok, 0);
    EXPECT_STREQ(m->bios_status, "Retail Game Boy Advance BIOS required (16 KB).");
    EXPECT_EQ(launcher_model_can_launch(m), 0);
    launcher_model_request_bios_path(m, path("bios.bin").c_str());
    EXPECT_STREQ(m->settings.bios_path, path("bios.bin").c_str());
    EXPECT_STREQ(m->bios_status, "Retail Game Boy Advance BIOS verified (16 KB).");
    EXPECT_EQ(launcher_model_can_launch(m), 1);
    // Side files follow a BIOS change.
    EXPECT_EQ(read(path("prog/bios.cfg")), path("bios.bin") + "\n");

    // A running job blocks play although both checks pass. The flag is cleared again so that the
    // next refusal can come from the wrong cartridge alone.
    m->job_running = 1;
    EXPECT_EQ(launcher_model_can_launch(m), 0);
    m->job_running = 0;
    put(path("other.gba"), "x");
    launcher_model_set_rom(m, path("other.gba").c_str());
    EXPECT_EQ(launcher_model_can_launch(m), 0);
    EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
}

TEST_F(ModelBios, ABadBiosIsRefusedAndThePreviousStays) {
    ready();
    // 16384 bytes is exactly the 16 KB a GBA BIOS has, so the refusal must come from the digest
    // and not from the size.
    put(path("bad.bin"), std::string(16384, 'x'));
    launcher_model_request_bios_path(m, path("bad.bin").c_str());
    EXPECT_STREQ(m->settings.bios_path, path("bios.bin").c_str());
    // rfind with position 0 matches at the very start or not at all, which makes this a prefix
    // test; the rest of the message may vary.
    EXPECT_EQ(std::string(m->bios_status).rfind("BIOS SHA-1 mismatch", 0), 0u) << m->bios_status;
    // Play stays possible because the earlier, verified BIOS is still the one in the settings.
    EXPECT_EQ(launcher_model_can_launch(m), 1);
}

TEST_F(ModelBios, PathsDifferingInLetterCaseAreDifferentFiles) {
    ready();
    // The contents differ from bios.bin, so a mismatch message shows that this file was really
    // read. A path comparison ignoring case would have kept the verified status.
    put(path("BIOS.BIN"), std::string(16384, 'z'));
    launcher_model_request_bios_path(m, path("BIOS.BIN").c_str());
    // Another file: it is checked (and refused), not taken for the same one.
    EXPECT_EQ(std::string(m->bios_status).rfind("BIOS SHA-1 mismatch", 0), 0u) << m->bios_status;
    EXPECT_STREQ(m->settings.bios_path, path("bios.bin").c_str());
}

TEST_F(ModelBios, ClearingTheBiosClearsItAndPlayFollows) {
    ready();
    ASSERT_EQ(launcher_model_can_launch(m), 1);
    // An empty path means removal rather than a failed check: the status returns to the "required"
    // text and the side file is deleted.
    launcher_model_request_bios_path(m, "");
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(m->bios_ok, 0);
    EXPECT_STREQ(m->bios_status, "Retail Game Boy Advance BIOS required (16 KB).");
    EXPECT_EQ(launcher_model_can_launch(m), 0);
    EXPECT_FALSE(std::filesystem::exists(path("prog/bios.cfg")));
}

TEST_F(ModelBios, ABadRememberedBiosKeepsPlayOffWithoutAnotherConsolesPrompt) {
    put(path("bad.bin"), std::string(100, 'x'));
    // The path arrives through saved settings instead of a request, so init itself has to check
    // it.
    LauncherSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", path("bad.bin").c_str());
    init(path("game.gba").c_str(), &s);
    EXPECT_EQ(launcher_model_can_launch(m), 0);
    // No rebuild route on this build: nothing to offer, no prompt opens.
    EXPECT_EQ(launcher_model_bios_blocks_play(m), 0);
    launcher_model_bios_play_prompt(m);
    EXPECT_EQ(m->bios_prompt_open, 0);
}

// Return value of the stub below, where 0 stands for a failed verification. It is shared by the
// whole program, so a test that lowers it must set it back to 1.
int g_answers = 1;
// Stands in for a console whose BIOS may need a rebuild: an empty path is accepted as it is, and
// every other path asks for regeneration without being opened.
int rebuild_bios_verify(const char* path, QuarlLauncherCBiosVerify* out) {
    *out = {};
    if (!*path) {
        out->ok = 1;
        return g_answers;
    }
    out->needs_regen = 1;
    return g_answers;
}

TEST_F(ModelBios, SiblingBiosThatNeedsARebuildWaitsForConfirmation) {
    profile.console_name = "PLAYSTATION";
    profile.bios_verify = rebuild_bios_verify;
    init(path("game.gba").c_str());
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");  // an empty path answered ok without a message
    EXPECT_EQ(m->bios_ok, 1);
    launcher_model_request_bios_path(m, path("bios.bin").c_str());
    EXPECT_EQ(m->bios_confirm_open, 1);
    EXPECT_STREQ(m->bios_pending_path, path("bios.bin").c_str());
    // The request alone must not touch the settings; the path waits in bios_pending_path until the
    // user decides.
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(std::string(m->bios_status).rfind("This retail BIOS is not compiled", 0), 0u);
    launcher_model_bios_confirm_cancel(m);
    EXPECT_EQ(m->bios_confirm_open, 0);
    EXPECT_STREQ(m->bios_pending_path, "");

    // Accepting without a wizard brings the previous (empty) path back.
    launcher_model_request_bios_path(m, path("bios.bin").c_str());
    launcher_model_bios_confirm_accept(m);
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_EQ(m->bios_restore_previous, 0);

    // The stub still sets needs_regen, but a return of 0 wins over the struct, so the failure text
    // appears.
    g_answers = 0;
    launcher_model_request_bios_path(m, path("bios.bin").c_str());
    EXPECT_STREQ(m->bios_status, "BIOS verification failed.");
    g_answers = 1;
}

TEST_F(ModelBios, RefreshWithoutACallback) {
    profile.bios_verify = nullptr;
    init();
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
    EXPECT_EQ(m->bios_ok, 1);
    // A relative name is stored as a full path even though the file does not exist.
    launcher_model_set_bios_path(m, "missing.bin");
    EXPECT_STREQ(m->bios_status, "BIOS file not found.");
    EXPECT_STREQ(m->settings.bios_path, path("missing.bin").c_str());  // stored in full
    // A console without BIOS support counts as satisfied, so its launch check is not held up by a
    // file it cannot use.
    profile.bios_supported = 0;
    init();
    EXPECT_EQ(m->bios_ok, 1);
}

TEST_F(ModelBios, WizardQueriesWithoutAWizard) {
    ready();
    EXPECT_EQ(launcher_model_setup_media_confirm_only(m), 0);
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(m), 0);
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m), nullptr);
    EXPECT_EQ(launcher_model_can_finish_setup(m), 1);
    // Setup is opened and the message given some text by hand, so that the asserts after
    // finish_setup prove both were reset.
    m->setup_open = 1;
    m->status_message[0] = 'x';
    launcher_model_finish_setup(m);
    EXPECT_EQ(m->setup_open, 0);
    EXPECT_STREQ(m->status_message, "");
    EXPECT_EQ(launcher_model_netplay_disc_ok(m), 0);
}

}  // namespace
