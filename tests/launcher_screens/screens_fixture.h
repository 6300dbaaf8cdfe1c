// The launcher screens' test bench: a launcher model over a scratch folder
// (the model tests' fixture), an in-memory Dear ImGui context drawing with
// the launcher theme, and the desktop file dialogs replaced by a fake that
// records each question and answers with a prepared path (or a cancel).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/model_fixture.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/pick_request.h"
#include "launcher_screens/ui_harness.h"

namespace screens_test {

// What the fake dialogs were asked and what they answer.
struct FakeDialogs {
    struct Question {
        int kind = 0;  // 0 open, 1 save, 2 folder
        std::string title;
        std::vector<std::string> patterns;
        std::string filter;
    };
    std::vector<Question> asked;
    std::string answer;  // empty: the user cancels
};
FakeDialogs& fake_dialogs();

class ScreensTest : public launcher_test::ModelTest {
  protected:
    ScreensTest();
    ~ScreensTest() override;

    // Builds the model for a console name (null: this game's own profile).
    void init_console(const char* console_name);

    std::unique_ptr<UiHarness> ui;
    qui::LauncherTheme theme;
};

}  // namespace screens_test
