/*
 * Drives the mod text, sorting, parsing and callback helpers directly, then switches features
 * through a fake host. The ModService cases pass their input as arguments and need no model. The
 * ModSwitching case hangs a callback record on the model, so set_all_mod_features reaches the fake
 * through it; the outcome is read from the model's status text, the fake's call log and its
 * feature flags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/mod_service.h"
#include "launcher_screens/fake_mods.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

TEST(ModService, SearchIsCaseBlindAndContiguous) {
    QuarlLauncherCModPackage p = FakeMods::package("pk.widescreen", "Wide View", "1.0");
    std::snprintf(p.summary, sizeof p.summary, "adds more screen to the left and right");
    std::snprintf(p.author, sizeof p.author, "Tamsin Orr");
    EXPECT_TRUE(mod_text_matches("", p));
    EXPECT_TRUE(mod_text_matches("SCREEN TO", p));
    EXPECT_TRUE(mod_text_matches("pk.wide", p));
    EXPECT_TRUE(mod_text_matches("orr adds", p)) << "fields are joined with one blank";
    // Both words occur in the summary, but as "screen to", so a query has to be found in one piece
    // and in order.
    EXPECT_FALSE(mod_text_matches("to screen", p));

    QuarlLauncherCModFeature f = FakeMods::feature("pk", "grass", "Greener Grass", "Visuals");
    // Tier 1 adds the word "experimental" to the searched text; with tier 0 the same feature stops
    // matching it.
    f.tier = 1;
    EXPECT_TRUE(mod_feature_text_matches("experimental", f));
    EXPECT_TRUE(mod_feature_text_matches("visuals", f));
    f.tier = 0;
    EXPECT_FALSE(mod_feature_text_matches("experimental", f));
}

TEST(ModService, FeatureOrderIsByteWiseAndStable) {
    std::vector<ModFeatureListItem> list;
    auto add = [&](const char* group, const char* name, const char* package, const char* id) {
        ModFeatureListItem item;
        item.index = static_cast<int>(list.size());
        item.feature = FakeMods::feature(package, id, name, group);
        list.push_back(item);
    };
    add("Visuals", "alpha", "p", "a");
    add("", "zeta", "p", "z");
    add("Visuals", "Beta", "p", "b");
    add("Visuals", "Beta", "p", "a");
    add("Visuals", "Beta", "p", "a");
    // The group decides first, so the empty group leads. Within Visuals 'B' (66) sorts before 'a'
    // (97), which puts Beta ahead of alpha, and the id orders equal names. Items 3 and 4 tie on
    // everything and keep their insertion order, which is why the sort has to be stable.
    std::stable_sort(list.begin(), list.end(), mod_feature_less);
    std::vector<int> order;
    for (const ModFeatureListItem& item : list) order.push_back(item.index);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 2, 0}));
}

TEST(ModService, PatternsIntegersAndDefaults) {
    EXPECT_EQ(mod_split_patterns("*.bin,,*.rom, *.iso,"), (std::vector<std::string>{"*.bin", "*.rom", " *.iso"}));
    EXPECT_TRUE(mod_split_patterns("").empty());

    // Text that is not a number from end to end yields the second argument, while empty text
    // yields 0.
    EXPECT_EQ(mod_integer_parse("abc", 10), 10);
    EXPECT_EQ(mod_integer_parse("", 10), 0);
    EXPECT_EQ(mod_integer_parse("12x", 3), 3);
    EXPECT_EQ(mod_integer_parse("-42", 3), -42);
    // A value is clamped, then put on a grid that starts at min: 10, 35, 60, 85 for step 25, so 99
    // and 250 both end at 85 because 110 exceeds the maximum. With min -10 and step 4, -5 becomes
    // -6. Step 0 means no grid, and a max below min gives min.
    struct Case {
        std::int64_t value, min, max, step, committed;
    } cases[] = {{99, 10, 100, 25, 85},  {5, 10, 100, 25, 10},  {250, 10, 100, 25, 85},
                 {7, 0, 10, 0, 7},       {-5, -10, 10, 4, -6},  {3, 10, 5, 1, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.committed) << c.value;

    QuarlLauncherCModCallbacks empty{};
    EXPECT_STREQ(mod_package_extension(&empty), ".dravix");
    EXPECT_STREQ(mod_package_filter(nullptr), "Vintrel mod package (.dravix)");
    EXPECT_EQ(mod_error_text(&empty), "The mod operation failed.");
    EXPECT_FALSE(mod_feature_mode(&empty));
}

TEST(ModService, FilledTextsAreAlwaysTerminated) {
    QuarlLauncherCModCallbacks r{};
    r.package_at = [](void*, int, QuarlLauncherCModPackage* out) {
        // Leaves no zero byte in the package, so the terminators found below must come from
        // mod_fill_package. The count of 99 has to come back as 8, which keeps link index 7 the
        // last one.
        std::memset(out, 'A', sizeof *out);
        out->author_link_count = 99;
        return 1;
    };
    QuarlLauncherCModPackage p;
    ASSERT_TRUE(mod_fill_package(&r, 0, &p));
    EXPECT_EQ(std::strlen(p.display_name), sizeof p.display_name - 1);
    EXPECT_EQ(std::strlen(p.author_links[7].url), sizeof p.author_links[7].url - 1);
    EXPECT_EQ(p.author_link_count, 8);
}

class ModSwitching : public ScreensTest {
  protected:
    FakeMods host;
};

TEST_F(ModSwitching, EnableAllIsAllOrNothing) {
    init();
    host.features = {FakeMods::feature("p", "one", "One"), FakeMods::feature("p", "two", "Two"),
                     FakeMods::feature("p", "three", "Three"), FakeMods::feature("p", "hidden", "Hidden")};
    host.features[3].hidden_when_off = 1;
    QuarlLauncherCModCallbacks record = host.record();
    record.conceal_hidden_features = 1;
    m->mod_callbacks = &record;

    // The second switch fails, so the first is undone with "=0" and the third is not attempted.
    host.fail_prefix = "feature_enabled:p/two=1";
    host.error = "two needs a newer game";
    set_all_mod_features(m, true);
    EXPECT_STREQ(m->mod_status, "two needs a newer game");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"feature_enabled:p/one=1", "feature_enabled:p/two=1",
                                                    "feature_enabled:p/one=0"}));
    for (const QuarlLauncherCModFeature& f : host.features) EXPECT_FALSE(f.enabled) << f.id;

    host.fail_prefix.clear();
    // Emptied so that the size check below counts this run alone: one, two and three.
    host.calls.clear();
    set_all_mod_features(m, true);
    EXPECT_STREQ(m->mod_status, "All mod features enabled. Changes apply on PLAY.");
    EXPECT_FALSE(host.called("feature_enabled:p/hidden")) << "a concealed feature is never switched";
    EXPECT_EQ(host.calls.size(), 3u);
}

}  // namespace
}  // namespace screens_test
