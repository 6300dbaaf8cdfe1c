/*
 * Checks the platform helpers against the real system: files, links, FIFOs and mode bits in a
 * scratch folder, and real child processes. The file tests compare both what a call reports
 * (stage, error number, reason, temporary path) and what is on disk afterwards, since a failed
 * call must also leave the old data alone. The process tests rely on common tools such as sh,
 * printf and sleep, and the time-out test reads /proc. The dialog is covered only for a session
 * without a display.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/file_dialog.h"
#include "platform/private_files.h"
#include "support/env_guard.h"

namespace {

namespace fs = std::filesystem;
using corvane::platform::Durability;
using corvane::platform::FileReplaceResult;

// Gives each test a folder of its own, named after the test and the process ID, so that test
// processes running side by side do not meet.
class Scratch : public ::testing::Test {
  protected:
    Scratch() {
        dir = fs::temp_directory_path() /
              ("corvane_platform_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        // A run that crashed may have left a folder under the same name, as process IDs are
        // reused.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // A file that cannot be opened reads as empty text, which the time-out test relies on when a
    // /proc entry has vanished.
    static std::string text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the test goes on.
    static void put(const std::string& path, const std::string& t) {
        std::ofstream(path, std::ios::binary) << t;
    }
    fs::path dir;
};

TEST_F(Scratch, ReplaceSwapsTheWholeFile) {
    const std::string path = file("data.bin");
    // Longer than the new data on purpose: writing in place without truncating would leave a tail
    // behind "new".
    put(path, "old contents that are longer");
    for (const Durability d : {Durability::Rename, Durability::Sync}) {
        const FileReplaceResult r = corvane::platform::replace_file(path, "new", 3, d);
        ASSERT_TRUE(r.ok()) << r.reason();
        EXPECT_EQ(text(path), "new");
        // The result still names the temporary file after success, though the file itself is gone.
        EXPECT_EQ(r.temp_path, path + ".tmp");
        EXPECT_FALSE(fs::exists(r.temp_path));
    }
    // Null data is valid with a length of 0 and leaves an empty file.
    ASSERT_TRUE(corvane::platform::replace_file(path, nullptr, 0, Durability::Sync).ok());
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(Scratch, FailuresLeaveTheOldFile) {
    const std::string path = file("data.bin");
    put(path, "old");
    // A folder at the temporary name makes the open fail with EISDIR, before the real file is
    // touched.
    fs::create_directory(path + ".tmp");
    FileReplaceResult r = corvane::platform::replace_file(path, "new", 3, Durability::Sync);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Open);
    EXPECT_EQ(r.error_number, EISDIR);
    EXPECT_EQ(text(path), "old");
    fs::remove(path + ".tmp");

    // A folder in the way of the rename: the complete new data stays in the
    // temporary file.
    const std::string folder = file("folder");
    // A file cannot be renamed over a folder, so this fails in the last stage, after the data was
    // written. The inner folder shows that the contents survive.
    fs::create_directories(folder + "/inside");
    r = corvane::platform::replace_file(folder, "new", 3, Durability::Sync);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Rename);
    EXPECT_FALSE(r.reason().empty());
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
    EXPECT_EQ(text(folder + ".tmp"), "new");

    // Missing parent folders are not created; the open fails with ENOENT.
    r = corvane::platform::replace_file(file("no/such/dir/x"), "new", 3, Durability::Rename);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Open);
    EXPECT_EQ(r.error_number, ENOENT);
}

TEST_F(Scratch, ALinkIsWrittenThroughAndStaysALink) {
    fs::create_directories(dir / "real");
    const std::string target = file("real/game.sav");
    put(target, "old");
    struct Case {
        std::string link;
        fs::path points_to;
    };
    // The order matters: chain.sav points to absolute.sav, which the first round creates. The
    // relative link resolves against its own folder, not the working directory.
    const Case cases[] = {
        {file("absolute.sav"), target},
        {file("relative.sav"), "real/game.sav"},
        {file("chain.sav"), "absolute.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.points_to, c.link);
        // The link's own path is the data, so each round writes different text and cannot pass on
        // what an earlier round left.
        const FileReplaceResult r = corvane::platform::replace_file(c.link, c.link.data(), c.link.size(), Durability::Sync);
        ASSERT_TRUE(r.ok()) << r.reason();
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(text(target), c.link);
        // The temporary file sits beside the target, not beside the link. The rename therefore
        // replaces the target and leaves the link in place.
        EXPECT_EQ(r.temp_path, target + ".tmp");
        EXPECT_FALSE(fs::exists(r.temp_path));
    }
    // A link to a file not made yet makes it.
    fs::create_symlink("real/later.sav", file("dangling.sav"));
    ASSERT_TRUE(corvane::platform::replace_file(file("dangling.sav"), "new", 3, Durability::Rename).ok());
    EXPECT_TRUE(fs::is_symlink(file("dangling.sav")));
    EXPECT_EQ(text(file("real/later.sav")), "new");
}

TEST_F(Scratch, ALinkOrFifoAtTheTemporaryNameIsRefused) {
    const std::string path = file("data.bin");
    put(path, "old");
    const std::string elsewhere = file("elsewhere.bin");
    put(elsewhere, "theirs");
    // Opening the temporary name through this link would overwrite elsewhere.bin, a file the call
    // was never asked to change.
    fs::create_symlink(elsewhere, path + ".tmp");
    FileReplaceResult r = corvane::platform::replace_file(path, "new", 3, Durability::Sync);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Open);
    EXPECT_EQ(r.reason(), path + ".tmp is in the way and is no regular file");
    EXPECT_EQ(text(elsewhere), "theirs");
    fs::remove(path + ".tmp");
    // Opening a FIFO for writing would wait for a reader.
    ASSERT_EQ(::mkfifo((path + ".tmp").c_str(), 0600), 0);
    r = corvane::platform::replace_file(path, "new", 3, Durability::Sync);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Open);
    EXPECT_EQ(text(path), "old");
}

TEST(ChildProcess, ArgumentsArriveUnsplitAndOutputIsCaptured) {
    using corvane::platform::run_and_capture;
    // The program runs without a shell, so the semicolon and $HOME arrive as plain text. The bar
    // in the format shows where one argument ends and the next begins.
    const auto r = run_and_capture({"printf", "%s|%s", "a b; echo no", "$HOME"});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "a b; echo no|$HOME");
    // A program that runs and fails has an exit status; one that cannot be found reports `started`
    // false and an error with its name.
    EXPECT_EQ(run_and_capture({"false"}).exit_status, 1);
    const auto missing = run_and_capture({"corvane-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("corvane-no-such-program"), std::string::npos);
    EXPECT_FALSE(corvane::platform::find_on_path("printf").empty());
    EXPECT_TRUE(corvane::platform::find_on_path("corvane-no-such-program").empty());
}

TEST_F(Scratch, LoggedRunsWriteBothStreamsToTheLogAndReportTheExit) {
    using corvane::platform::run_logged;
    const std::string log = file("run.log");
    put(log, "an older log that must go");
    // Both streams go to one log in the order written, and the older log is replaced, not appended
    // to.
    auto r = run_logged({"sh", "-c", "printf 'out;'; printf 'err' >&2; exit 4"}, log, 10000);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 4);
    EXPECT_EQ(text(log), "out;err");
    // A limit of 0 does not cut the run short.
    r = run_logged({"printf", "%s", "a b; $HOME"}, log, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(text(log), "a b; $HOME");
    // When nothing was started, exit_status is -1, a value no program can return as its exit code.
    r = run_logged({"corvane-no-such-program"}, log, 1000);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exit_status, -1);
    EXPECT_EQ(r.error, "corvane-no-such-program: No such file or directory");
}

TEST_F(Scratch, ATimeOutKillsTheProgramAndWhatItStarted) {
    // The shell starts a sleeper of its own and waits; both must go.
    const std::string pid_file = file("child.pid");
    const auto t0 = std::chrono::steady_clock::now();
    // The shell records the sleeper's process ID and stays in `wait` until the limit of 300 ms.
    // Killing the shell alone would leave the sleeper running.
    const auto r = corvane::platform::run_logged(
        {"sh", "-c", "sleep 30 & echo $! > '" + pid_file + "'; wait"}, file("run.log"), 300);
    // Well below the sleeper's 30 seconds, so a call that merely waited for it to finish would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_status, -1);
    const pid_t sleeper = pid_t(std::stol(text(pid_file)));
    bool gone = false;
    // The kill may take a moment to show, so this polls up to 200 times at 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && !gone; ++i) {
        // Gone, or a zombie of a parent that is gone too (reaped by init soon).
        const std::string stat = text("/proc/" + std::to_string(sleeper) + "/stat");
        // Signal 0 sends nothing and only asks whether the process exists. In the stat text the
        // state follows the name in brackets, so a zombie reads "(sleep) Z".
        gone = ::kill(sleeper, 0) != 0 || stat.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the sleeper the program started still runs";
}

TEST_F(Scratch, PrivateFoldersAreCreatedClosedAndOthersAreRefused) {
    using corvane::platform::private_dir;
    using corvane::platform::PrivateDirState;
    const std::string base = file("base");
    // The last argument says whether folders may be created. Without it a missing base is reported
    // and nothing is made.
    auto d = private_dir(base, "a/b", false);
    EXPECT_EQ(d.state, PrivateDirState::Missing);
    EXPECT_EQ(d.reason, base + " does not exist");
    d = private_dir(base, "a/b", true);
    ASSERT_EQ(d.state, PrivateDirState::Ready) << d.reason;
    // Each level, the base included, must be closed to others; a private folder below an open one
    // could be swapped out.
    for (const std::string& p : {base, base + "/a", base + "/a/b"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits along with setuid, setgid and
        // sticky.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
    EXPECT_EQ(private_dir(base, "a/b", false).state, PrivateDirState::Ready);

    ::chmod((base + "/a").c_str(), 0750);
    EXPECT_EQ(private_dir(base, "a/b", false).state, PrivateDirState::Ready) << "readable by the group is fine";
    ::chmod((base + "/a").c_str(), 0770);
    // Permission to create is no permission to repair: the open middle folder is refused with its
    // mode unchanged, although the innermost one is still 0700.
    d = private_dir(base, "a/b", true);
    EXPECT_EQ(d.state, PrivateDirState::Refused);
    EXPECT_EQ(d.reason, base + "/a is writable by others (mode 0770)");
    ::chmod((base + "/a").c_str(), 0700);

    fs::create_directory(file("real"));
    fs::create_directory_symlink(file("real"), base + "/a/link");
    // Each step is checked before anything is made below it, so the link is refused before "c"
    // could appear in its target.
    d = private_dir(base, "a/link/c", true);
    EXPECT_EQ(d.reason, base + "/a/link is a symbolic link");
    EXPECT_FALSE(fs::exists(file("real") + "/c")) << "nothing is created through the link";
    put(base + "/a/file", "x");
    EXPECT_EQ(private_dir(base, "a/file", true).reason, base + "/a/file is not a folder");
}

TEST_F(Scratch, PrivateFilesOpenOnlyWhenOnlyTheUserCanChangeThem) {
    using corvane::platform::open_private_file;
    const std::string path = file("lib.so");
    put(path, "bytes");
    std::string why;
    ::chmod(path.c_str(), 0644);
    // Reading by others is allowed at 0644; only their write bits matter. The caller owns the
    // descriptor and must close it.
    int fd = open_private_file(path, &why);
    EXPECT_GE(fd, 0) << why;
    if (fd >= 0) ::close(fd);
    ::chmod(path.c_str(), 0664);
    EXPECT_EQ(open_private_file(path, &why), -1);
    EXPECT_EQ(why, path + " is writable by others (mode 0664)");
    ::chmod(path.c_str(), 0600);
    // The mode is back to 0600, so the link itself is the only cause left. A link in the last
    // place is refused, not followed.
    fs::create_symlink(path, file("link.so"));
    EXPECT_EQ(open_private_file(file("link.so"), &why), -1);
    EXPECT_EQ(why, "cannot open " + file("link.so") + ": Too many levels of symbolic links");
    EXPECT_EQ(open_private_file(dir.string(), &why), -1);
    EXPECT_EQ(why, dir.string() + " is not a regular file");
}

TEST(FileDialog, WithoutADisplayThereIsNoDialog) {
    // Either variable could lead to a desktop session, so both are cleared; otherwise the test
    // might open a real dialog and wait for a user.
    test_support::EnvGuard x11("DISPLAY", nullptr);
    test_support::EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    const auto pick = corvane::platform::open_file_dialog("Pick", {{"All Files", "*.*"}});
    EXPECT_EQ(pick.outcome, corvane::platform::FilePick::Outcome::Unavailable);
}

}  // namespace
