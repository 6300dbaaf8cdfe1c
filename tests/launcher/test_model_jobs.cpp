/*
 * Runs the launcher model's background jobs against fake callbacks, whose behaviour the tests
 * steer through the globals below. A test starts a job with a launcher_model call, the callback
 * runs on a worker thread, and its progress and result reach the model when
 * launcher_model_poll_prepare_disc is called on the test's own thread. finish() repeats that poll
 * until job_running is 0, so results are checked after it. The globals must be set before the job
 * that reads them starts, except g_release, which is there to be flipped while a job waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "launcher/model_bios.h"
#include "launcher/model_jobs.h"
#include "model_fixture.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_release{true};
std::atomic<bool> g_finished{false};
// Not atomic, unlike its neighbours: change it only while no job runs, because fake_job reads it
// on the worker thread.
std::string g_output;  // what the fake jobs report; empty: no output path
std::atomic<int> g_result{1};

int fake_job(const char* input, char* output, int output_size, char* error, int error_size,
             LauncherJobProgress progress, void* job) {
    // Reported before the wait, so a test that holds g_release at false can see 0.5 and "half way"
    // while the job is still running.
    if (progress) progress(job, 0.5f, "half way");
    while (!g_release) std::this_thread::sleep_for(1ms);
    // The output path is filled in even when the result is 0, so the failure tests show that the
    // return value decides, not a missing path.
    std::snprintf(output, output_size, "%s", g_output.c_str());
    if (!g_result) std::snprintf(error, error_size, "failed on %s", input);
    // Set after the outputs are written, so true means that the job ran to its end.
    g_finished = true;
    return g_result;
}

// Writes its text on success too, because that text is how the test sees which mode and archive
// the model passed. It does not wait for g_release.
int fake_install(int mode, const char* archive, char* error, int error_size, LauncherJobProgress, void*) {
    std::snprintf(error, error_size, "mode %d %s", mode, archive ? archive : "none");
    return g_result;
}

// Accepts each path as good but asks for a rebuild when it is not empty, which is what makes the
// model open its confirm dialog.
int needs_rebuild(const char* path, QuarlLauncherCBiosVerify* out) {
    *out = {};
    out->ok = 1;
    out->needs_regen = *path ? 1 : 0;
    return 1;
}

class ModelJobs : public launcher_test::ModelTest {
  protected:
    ModelJobs() {
        // The globals outlive a test when several share a process, so each test starts from a
        // released, successful job.
        g_release = true;
        g_finished = false;
        g_result = 1;
        g_output = path("prepared.cue");
        put(g_output, "prepared");
        profile.console_name = "PLAYSTATION";
        profile.player_count = 2;
        profile.bios_verify = nullptr;
        profile.setup_wizard_offered = 1;
        profile.prepare_disc_progress = fake_job;
        profile.rebuild = fake_job;
        profile.pgo_optimize = fake_job;
        init(path("game.gba").c_str());
        // The profile offers the setup wizard; closing it by hand makes the tests independent of
        // what init decided.
        m->setup_open = 0;
    }
    // Shutdown waits for a running job, so no worker still reads the globals when the next test
    // resets them.
    ~ModelJobs() override { launcher_jobs_shutdown(); }
    void finish() {
        // At most 5000 polls with a pause of 1 ms each, so a stuck job ends in a failed assertion
        // and not in an endless loop.
        for (int i = 0; i < 5000 && m->job_running; ++i) {
            launcher_model_poll_prepare_disc(m);
            std::this_thread::sleep_for(1ms);
        }
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(m->job_running, 0);
    }
};

TEST_F(ModelJobs, PreparedDiscBecomesTheGameFile) {
    g_release = false;
    launcher_model_start_prepare_disc(m, path("game.gba").c_str());
    EXPECT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_detail, "Preparing disc image\u2026");
    // A second start while one runs changes nothing.
    launcher_model_start_rebuild(m);
    EXPECT_STREQ(m->job_detail, "Preparing disc image\u2026");
    // job_progress is negative until the first report arrives through a poll.
    for (int i = 0; i < 2000 && m->job_progress < 0; ++i) {
        launcher_model_poll_prepare_disc(m);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f);
    EXPECT_STREQ(m->job_detail, "half way");
    EXPECT_EQ(launcher_model_can_launch(m), 0);  // Play waits for the job
    g_release = true;
    finish();
    EXPECT_STREQ(m->rom_path, g_output.c_str());
    EXPECT_EQ(m->media_prepared, 1);
    EXPECT_STREQ(m->job_detail, "Disc ready.");
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
}

TEST_F(ModelJobs, SuccessWithoutAnOutputIsAFailure) {
    g_output.clear();
    launcher_model_start_rebuild(m);
    finish();
    EXPECT_STREQ(m->status_message, "Rebuild failed.");
    EXPECT_STREQ(m->built_game_path, "");
    EXPECT_EQ(m->action, kActionNone);

    // With a result of 0 the job's own error text is shown in place of the general message.
    g_result = 0;
    launcher_model_start_prepare_disc(m, path("game.gba").c_str());
    finish();
    EXPECT_STREQ(m->status_message, ("failed on " + path("game.gba")).c_str());
}

TEST_F(ModelJobs, AFailedRebuildBringsThePreviousBiosBack) {
    profile.bios_verify = needs_rebuild;
    init(path("game.gba").c_str());
    m->setup_open = 0;
    launcher_model_set_bios_path(m, "old.bin");
    // This request only opens the dialog, since needs_rebuild asks for a rebuild. The new path and
    // the job come with the accept below.
    launcher_model_request_bios_path(m, path("bios.bin").c_str());
    ASSERT_EQ(m->bios_confirm_open, 1);
    g_result = 0;
    launcher_model_bios_confirm_accept(m);
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->settings.bios_path, path("bios.bin").c_str());
    finish();
    // The relative old.bin set above comes back as a full path in the test's folder.
    EXPECT_STREQ(m->settings.bios_path, path("old.bin").c_str());
    EXPECT_EQ(m->bios_restore_previous, 0);
}

TEST_F(ModelJobs, ABuildThatAsksForItRelaunches) {
    profile.relaunch_after_build = 1;
    init(path("game.gba").c_str());
    launcher_model_request_pgo_optimize(m);
    EXPECT_EQ(m->pgo_confirm_open, 1);
    launcher_model_pgo_confirm_accept(m);
    EXPECT_STREQ(m->job_title, "Optimize FMV Playback");
    finish();
    EXPECT_EQ(m->action, kActionRelaunch);
    EXPECT_STREQ(m->built_game_path, g_output.c_str());
    EXPECT_STREQ(m->job_detail, "FMV optimize complete \u2014 restarting\u2026");
    EXPECT_EQ(read(path("bios.cfg")), "");  // side files written, no BIOS: none kept
}

TEST_F(ModelJobs, NoWorkerOutlivesTheLauncher) {
    g_release = false;
    launcher_model_start_rebuild(m);
    ASSERT_EQ(m->job_running, 1);
    // The 50 ms delay lets shutdown begin while the job is still blocked. If shutdown did not
    // wait, g_finished would still be false right after it.
    std::thread release([] {
        std::this_thread::sleep_for(50ms);
        g_release = true;
    });
    launcher_jobs_shutdown();
    EXPECT_TRUE(g_finished);
    release.join();
    // The model never hears of a result taken at shutdown.
    launcher_model_poll_prepare_disc(m);
    EXPECT_EQ(m->job_running, 1);
}

TEST_F(ModelJobs, Toolchain) {
    launcher_model_start_ensure_toolchain(m);  // no toolchain step
    EXPECT_EQ(m->setup_step, 1);
    profile.toolchain_step = 1;
    profile.toolchain_install = fake_install;
    init(path("game.gba").c_str());
    EXPECT_EQ(m->setup_step, 0);
    EXPECT_EQ(launcher_model_can_advance_toolchain(m), 0);
    // With neither a zip nor automatic download chosen, the call leaves a message.
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->status_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "tools.zip");
    EXPECT_EQ(launcher_model_can_advance_toolchain(m), 1);
    g_result = 0;
    launcher_model_start_ensure_toolchain(m);
    EXPECT_STREQ(m->job_detail, "Installing toolchain from zip\u2026");
    finish();
    // The text comes from fake_install and proves that the zip path reached it with mode 0.
    EXPECT_STREQ(m->status_message, "mode 0 tools.zip");
    g_result = 1;
    m->toolchain_auto_download = 1;
    launcher_model_start_ensure_toolchain(m);
    finish();
    EXPECT_EQ(m->toolchain_installed, 1);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->job_detail, "Build tools ready \u2014 continue with BIOS and disc.");
}

TEST_F(ModelJobs, ThisGameStartsNoJob) {
    profile = LauncherProfile{};
    launcher_profile_apply(&profile);
    // Must follow launcher_profile_apply, so that the test's own BIOS check is the one in place
    // when init runs.
    profile.bios_verify = launcher_test::test_bios_verify;
    init(path("game.gba").c_str());
    launcher_model_start_prepare_disc(m, path("game.gba").c_str());
    launcher_model_start_rebuild(m);
    launcher_model_request_pgo_optimize(m);
    launcher_model_start_ensure_toolchain(m);
    EXPECT_EQ(m->job_running, 0);
    EXPECT_EQ(m->pgo_confirm_open, 0);
}

}  // namespace
