/*
 * Checks how an asset file is found, validated and remembered, with a scripted prompter in place
 * of a real dialog. The fixture writes one file that matches the rule and one of the same size
 * that does not, then hands the rule to resolve_asset. A test may queue dialog answers or prepare
 * bios.cfg first; it then resolves a path and compares the result, the messages shown and the text
 * left in bios.cfg. Tests of validation alone call load_and_validate or validate_asset_path
 * directly. Changes to the rule end with the test that made them, since gtest builds a new fixture
 * for each one.
 */
#include "app/asset_resolver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "gba/digest.h"
#include "temp_dir.h"

namespace {

using app_test::read_text;
using app_test::TempDir;
using corvane::AssetResult;
using corvane::AssetRule;
using corvane::platform::FilePick;
using corvane::platform::MessageIcon;

// Answers dialogs from a script and keeps the messages it was shown.
class ScriptedPrompter : public corvane::AssetPrompter {
  public:
    FilePick pick_file(const std::string& prompt,
                       const std::vector<corvane::platform::FileFilter>& filters) override {
        prompts.push_back(prompt);
        last_filters = filters;
        // An empty script answers like a cancelled dialog, so a resolver that asks again after a
        // rejected file still comes to an end.
        if (picks.empty()) return {FilePick::Outcome::Cancelled, ""};
        FilePick p = picks.front();
        picks.pop_front();
        return p;
    }
    void show_message(MessageIcon icon, const std::string& caption,
                      const std::string& text) override {
        // Caption and text are joined with a bar so that one comparison covers both.
        messages.push_back({icon, caption + "|" + text});
    }
    std::deque<FilePick> picks;
    std::vector<std::string> prompts;
    std::vector<corvane::platform::FileFilter> last_filters;
    std::vector<std::pair<MessageIcon, std::string>> messages;
};

// Byte i is i * 13 + seed, cut to 8 bits. Seed 1 starts 1, 14, 27 and seed 2 starts 2, 15, 28, so
// files of equal size differ in every byte and only a digest check can tell them apart.
std::vector<uint8_t> bytes(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

std::string upper(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class AssetResolution : public ::testing::Test {
  protected:
    AssetResolution() {
        good = dir.write("good.bin", bytes(16384, 1));
        good_sha1 = gba::sha1(bytes(16384, 1).data(), 16384).hex();
        other = dir.write("other.bin", bytes(16384, 2));
        rule.title = "GBA BIOS";
        // Descriptions and patterns alternate, each ended by a NUL, and the literal's own
        // terminator adds the closing second NUL. DialogAsksAgainAfterARejectedFile checks that
        // this splits into two filters.
        rule.filter = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
        rule.prompt = "Select your GBA BIOS dump (gba_bios.bin)";
        rule.remember_file = "bios.cfg";
        rule.expected_size = 16384;
        // The rule gets a pointer into good_sha1, so that string must stay unchanged for as long
        // as the rule is used.
        rule.expected_sha1 = good_sha1.c_str();
        rule.remember = true;
        // No such file is written; what counts is its folder, where bios.cfg is looked for.
        program = dir / "corvane";
    }
    AssetResult resolve(const std::string& path) {
        return corvane::resolve_asset(path, rule, program, prompter);
    }
    std::string cfg() const { return dir / "bios.cfg"; }

    TempDir dir;
    std::string good, good_sha1, other, program;
    AssetRule rule;
    ScriptedPrompter prompter;
};

TEST_F(AssetResolution, CommandLinePathIsCheckedAndRemembered) {
    const AssetResult r = resolve(good);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, good);
    ASSERT_TRUE(r.data);
    EXPECT_EQ(std::vector<uint8_t>(r.data->data(), r.data->data() + r.data->size()), bytes(16384, 1));
    EXPECT_EQ(r.sha1, good_sha1);
    // The fixture sets no expected CRC, yet the result still carries the one computed from the
    // data.
    EXPECT_EQ(r.crc32, gba::crc32(r.data->data(), r.data->size()));
    EXPECT_EQ(read_text(cfg()), good + "\n");
    EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(AssetResolution, RememberedPathStandsInForAMissingOne) {
    // The CR LF has to be stripped on reading, or the path would name no existing file.
    dir.write("bios.cfg", good + "\r\n");
    const AssetResult r = resolve(dir / "missing.bin");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, good);
    // A rewrite would end in a bare LF, as in the test above, so the surviving CR LF is the proof.
    EXPECT_EQ(read_text(cfg()), good + "\r\n");  // not rewritten
    // A relative remembered path counts from the file's own folder.
    dir.write("bios.cfg", "good.bin\n");
    const AssetResult relative = resolve("");
    ASSERT_TRUE(relative.ok) << relative.error;
    EXPECT_EQ(relative.path, good);
}

TEST_F(AssetResolution, DigestMismatchIsAWarningUnlessStrict) {
    testing::internal::CaptureStderr();
    const AssetResult r = resolve(other);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok);
    const std::string expected_message = "GBA BIOS hash mismatch:\n  SHA-1 got " + r.sha1 +
                                         "\n        expected " + good_sha1 + "\n  CRC32 got " +
                                         [&] {
                                             char t[9];
                                             // Eight hex digits and the terminator fill the nine
                                             // bytes exactly.
                                             std::snprintf(t, sizeof t, "%08X", r.crc32);
                                             return std::string(t);
                                         }();
    EXPECT_EQ(r.warning, expected_message +
                             "\n\nThis is not the recompiled-against image. Behavior is undefined; "
                             "proceeding anyway.");
    // Outside the dialog nothing else would show it.
    EXPECT_EQ(printed, "[corvane:runtime] " + r.warning + "\n");
    EXPECT_TRUE(prompter.messages.empty());

    // Strict turns the same text into the error, without the closing note about proceeding.
    rule.strict = true;
    const AssetResult strict = corvane::load_and_validate(other, rule);
    EXPECT_FALSE(strict.ok);
    EXPECT_EQ(strict.error, expected_message);
}

TEST_F(AssetResolution, DigestRules) {
    // Kept in a named string because the rule only points at it; a temporary would be gone before
    // the check runs. Digest case must not matter.
    const std::string upper_sha1 = upper(good_sha1);
    rule.expected_sha1 = upper_sha1.c_str();
    EXPECT_TRUE(corvane::load_and_validate(good, rule).warning.empty());
    rule.expected_sha1 = good_sha1.c_str();
    rule.expected_crc32 = 0x12345678;  // a CRC mismatch alone is a mismatch
    const AssetResult crc = corvane::load_and_validate(good, rule);
    EXPECT_NE(crc.warning.find("\n        expected 12345678"), std::string::npos) << crc.warning;
    // With no SHA-1 to compare, the CRC decides alone. The right value is taken from the result of
    // the mismatch just above.
    rule.expected_sha1 = nullptr;
    rule.expected_crc32 = crc.crc32;
    EXPECT_TRUE(corvane::load_and_validate(good, rule).warning.empty());
}

TEST_F(AssetResolution, SizeAndReadFailures) {
    const std::string short_file = dir.write("short.bin", bytes(16383, 1));
    EXPECT_EQ(corvane::load_and_validate(short_file, rule).error,
              "GBA BIOS size mismatch: got 16383 bytes, expected 16384 bytes.");
    const std::string empty = dir.write("empty.bin", "");
    // An empty file counts as a failed read, not as a size mismatch of 0 bytes.
    EXPECT_EQ(corvane::load_and_validate(empty, rule).error, "read failed: " + empty);
    EXPECT_EQ(corvane::load_and_validate(dir / "none.bin", rule).error,
              "open failed: " + (dir / "none.bin"));
    EXPECT_EQ(corvane::load_and_validate(dir.path().string(), rule).error,
              "open failed: " + dir.path().string() + " is a folder");
    // A blocking open of a FIFO waits for a writer, so this would hang if the file type were not
    // noticed first.
    const std::string fifo = dir.fifo("bios.fifo");
    EXPECT_EQ(corvane::load_and_validate(fifo, rule).error, "open failed: " + fifo + " is a FIFO");

    EXPECT_EQ(corvane::validate_asset_path("", rule).error, "GBA BIOS: no file selected.");
    EXPECT_EQ(corvane::validate_asset_path(dir.path().string(), rule).error,
              "GBA BIOS: file is missing or is not a regular file.");
    EXPECT_TRUE(corvane::validate_asset_path(good, rule).ok);
}

TEST_F(AssetResolution, DialogAsksAgainAfterARejectedFile) {
    const std::string short_file = dir.write("short.bin", bytes(16383, 1));
    // The first pick is one byte short, which is an error and leads to a second dialog. The second
    // has the right size but the wrong digest, which only warns, so it is accepted.
    prompter.picks = {{FilePick::Outcome::Chosen, short_file}, {FilePick::Outcome::Chosen, other}};
    const AssetResult r = resolve("");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.path, other);
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[0].first, MessageIcon::Error);
    EXPECT_EQ(prompter.messages[0].second,
              "GBA BIOS|GBA BIOS size mismatch: got 16383 bytes, expected 16384 bytes.\n\n"
              "Please pick a different file.");
    EXPECT_EQ(prompter.messages[1].first, MessageIcon::Warning);
    EXPECT_EQ(prompter.messages[1].second, "GBA BIOS|" + r.warning);
    EXPECT_EQ(prompter.prompts, std::vector<std::string>(2, rule.prompt));
    ASSERT_EQ(prompter.last_filters.size(), 2u);
    EXPECT_EQ(prompter.last_filters[0].description, "GBA BIOS (*.bin;*.BIN)");
    EXPECT_EQ(prompter.last_filters[1].patterns, "*.*");
    // The accepted file is remembered in spite of its warning; the rejected one leaves no trace.
    EXPECT_EQ(read_text(cfg()), other + "\n");
}

TEST_F(AssetResolution, CancelAndNoDialog) {
    dir.write("bios.cfg", "");  // an empty remembered path goes straight to the dialog
    rule.title = "game ROM";
    rule.expected_sha1 = nullptr;
    // No picks are queued, so the prompter reports a cancel. That ends the search after one
    // dialog.
    EXPECT_EQ(resolve("").error, "game ROM: no file selected (dialog cancelled).");
    EXPECT_EQ(prompter.prompts.size(), 1u);

    prompter.picks = {{FilePick::Outcome::Unavailable, ""}};
    EXPECT_EQ(resolve("").error, "game ROM: no file selected (no file dialog available).");
    // Without a dialog the reason the given file was refused is what counts.
    const std::string short_file = dir.write("short.bin", bytes(100, 1));
    // Queued again because each dialog removes the answer it used.
    prompter.picks = {{FilePick::Outcome::Unavailable, ""}};
    EXPECT_EQ(resolve(short_file).error,
              "game ROM size mismatch: got 100 bytes, expected 16384 bytes.");
}

TEST_F(AssetResolution, RememberedPathIsAbsoluteAndLeftAloneWhenNotUsed) {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const AssetResult r = resolve("good.bin");
    // The working folder belongs to the whole process. It is restored before the assertions, since
    // a failing ASSERT returns at once and would leave later tests in the temporary folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, "good.bin");  // as given
    // Stored as an absolute path, so it still holds when the next run starts in another folder.
    EXPECT_EQ(read_text(cfg()), good + "\n");

    rule.remember = false;
    dir.write("bios.cfg", "kept\n");
    // The given file is missing, so the dialog supplies the good one; with remember off, that
    // choice must not replace the old text.
    prompter.picks = {{FilePick::Outcome::Chosen, good}};
    EXPECT_TRUE(resolve(dir / "missing.bin").ok);
    EXPECT_EQ(read_text(cfg()), "kept\n");
}

TEST(WholeFileReader, TwoFormsTwoWordings) {
    TempDir dir;
    const std::string file = dir.write("f.bin", std::string("abc"));
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(corvane::read_file(file, &out, &error));
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 'c'}));
    // This form returns the bytes themselves, so a failure shows as an empty vector plus the error
    // text, while the other form returns a bool.
    EXPECT_EQ(corvane::read_file(file, &error), out);
    EXPECT_FALSE(corvane::read_file(dir / "none", &out, &error));
    EXPECT_EQ(error, "could not open " + (dir / "none"));
    EXPECT_TRUE(corvane::read_file(dir / "none", &error).empty());
    EXPECT_EQ(error, "open failed: " + (dir / "none"));
}

}  // namespace
