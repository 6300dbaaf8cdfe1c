#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/file_dialog.h"
#include "support/env_guard.h"

namespace {

namespace fs = std::filesystem;
using corvane::platform::Durability;
using corvane::platform::FileReplaceResult;

class Scratch : public ::testing::Test {
  protected:
    Scratch() {
        dir = fs::temp_directory_path() /
              ("corvane_platform_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    static std::string text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const std::string& path, const std::string& t) {
        std::ofstream(path, std::ios::binary) << t;
    }
    fs::path dir;
};

TEST_F(Scratch, ReplaceSwapsTheWholeFile) {
    const std::string path = file("data.bin");
    put(path, "old contents that are longer");
    for (const Durability d : {Durability::Rename, Durability::Sync}) {
        const FileReplaceResult r = corvane::platform::replace_file(path, "new", 3, d);
        ASSERT_TRUE(r.ok()) << r.reason();
        EXPECT_EQ(text(path), "new");
        EXPECT_EQ(r.temp_path, path + ".tmp");
        EXPECT_FALSE(fs::exists(r.temp_path));
    }
    ASSERT_TRUE(corvane::platform::replace_file(path, nullptr, 0, Durability::Sync).ok());
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(Scratch, FailuresLeaveTheOldFile) {
    const std::string path = file("data.bin");
    put(path, "old");
    fs::create_directory(path + ".tmp");
    FileReplaceResult r = corvane::platform::replace_file(path, "new", 3, Durability::Sync);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Open);
    EXPECT_EQ(r.error_number, EISDIR);
    EXPECT_EQ(text(path), "old");
    fs::remove(path + ".tmp");

    // A folder in the way of the rename: the complete new data stays in the
    // temporary file.
    const std::string folder = file("folder");
    fs::create_directories(folder + "/inside");
    r = corvane::platform::replace_file(folder, "new", 3, Durability::Sync);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Rename);
    EXPECT_FALSE(r.reason().empty());
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
    EXPECT_EQ(text(folder + ".tmp"), "new");

    r = corvane::platform::replace_file(file("no/such/dir/x"), "new", 3, Durability::Rename);
    EXPECT_EQ(r.stage, FileReplaceResult::Stage::Open);
    EXPECT_EQ(r.error_number, ENOENT);
}

TEST(ChildProcess, ArgumentsArriveUnsplitAndOutputIsCaptured) {
    using corvane::platform::run_and_capture;
    const auto r = run_and_capture({"printf", "%s|%s", "a b; echo no", "$HOME"});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "a b; echo no|$HOME");
    EXPECT_EQ(run_and_capture({"false"}).exit_status, 1);
    const auto missing = run_and_capture({"corvane-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("corvane-no-such-program"), std::string::npos);
    EXPECT_FALSE(corvane::platform::find_on_path("printf").empty());
    EXPECT_TRUE(corvane::platform::find_on_path("corvane-no-such-program").empty());
}

TEST(FileDialog, WithoutADisplayThereIsNoDialog) {
    test_support::EnvGuard x11("DISPLAY", nullptr);
    test_support::EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    const auto pick = corvane::platform::open_file_dialog("Pick", {{"All Files", "*.*"}});
    EXPECT_EQ(pick.outcome, corvane::platform::FilePick::Outcome::Unavailable);
}

}  // namespace
