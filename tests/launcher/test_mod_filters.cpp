/*
 * Checks which mod packages and features the launcher lists when a host supplies them through
 * callbacks. Tests fill the shared g_features table and host() wraps it in a callback struct,
 * whose conceal flag makes features marked hidden-when-off vanish even while they are enabled. The
 * callbacks read the table at call time, so a test can change it after building the struct. A last
 * test covers caption lookup, which uses none of this state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "launcher/caption_lookup.h"
#include "launcher/mod_filters.h"

namespace {

struct FeatureSpec {
    const char* package;
    int enabled;
    int hidden;
};

// Global because the callbacks are captureless lambdas, which convert to plain function pointers
// and so cannot carry a table of their own.
std::vector<FeatureSpec> g_features;

QuarlLauncherCModCallbacks host(int conceal) {
    QuarlLauncherCModCallbacks c{};
    c.feature_count = [](void*) { return static_cast<int>(g_features.size()); };
    c.feature_at = [](void*, int i, QuarlLauncherCModFeature* out) {
        if (i == 1) return 0;  // an index the host cannot fill is skipped
        std::snprintf(out->package_id, sizeof out->package_id, "%s", g_features[i].package);
        out->enabled = g_features[i].enabled;
        out->hidden_when_off = g_features[i].hidden;
        return 1;
    };
    c.conceal_hidden_features = conceal;
    return c;
}

TEST(ModFilters, PackagesDisappearWithTheirLastVisibleFeature) {
    // pk.lost sits at index 1, the slot feature_at refuses, so it looks like a package without
    // features and stays listed. Both pk.c entries are marked hidden, so being enabled does not
    // save it; pk.b keeps one unmarked entry.
    g_features = {{"pk.a", 0, 1}, {"pk.lost", 0, 0}, {"pk.b", 0, 1}, {"pk.b", 1, 0}, {"pk.c", 0, 1}, {"pk.c", 1, 1}};
    const QuarlLauncherCModCallbacks conceal = host(1);
    const QuarlLauncherCModCallbacks show = host(0);
    EXPECT_FALSE(launcher_mod_package_listed(&conceal, "pk.a"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, "pk.b"));
    EXPECT_FALSE(launcher_mod_package_listed(&conceal, "pk.c"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, "pk.none"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, "pk.lost"));
    EXPECT_TRUE(launcher_mod_package_listed(&show, "pk.a"));
    EXPECT_TRUE(launcher_mod_package_listed(nullptr, "pk.a"));
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, nullptr));
    // The same struct now reports a count of 0, so nothing speaks against pk.a any more.
    g_features.clear();
    EXPECT_TRUE(launcher_mod_package_listed(&conceal, "pk.a"));
}

TEST(ModFilters, HiddenFeaturesShowWhileOnUnlessConcealed) {
    QuarlLauncherCModFeature f{};
    f.hidden_when_off = 1;
    f.enabled = 1;
    const QuarlLauncherCModCallbacks conceal = host(1);
    const QuarlLauncherCModCallbacks show = host(0);
    EXPECT_TRUE(launcher_mod_feature_listed(&show, &f));
    EXPECT_TRUE(launcher_mod_feature_listed(nullptr, &f));
    EXPECT_FALSE(launcher_mod_feature_listed(&conceal, &f));
    EXPECT_TRUE(launcher_mod_feature_concealed(&conceal, &f));
    f.enabled = 0;
    EXPECT_FALSE(launcher_mod_feature_listed(&show, &f));
    EXPECT_FALSE(launcher_mod_feature_listed(&show, nullptr));
    f.hidden_when_off = 0;
    EXPECT_TRUE(launcher_mod_feature_listed(&conceal, &f));
    EXPECT_FALSE(launcher_mod_feature_concealed(&conceal, &f));

    g_features = {{"p", 1, 0}, {"p", 1, 0}, {"p", 1, 1}, {"p", 0, 1}};
    // Index 1 is skipped, leaving entries 0, 2 and 3. Without concealment 0 and 2 count because
    // they are on; with it entry 2 drops out too.
    EXPECT_EQ(launcher_mod_listed_feature_count(&show), 2);
    EXPECT_EQ(launcher_mod_listed_feature_count(&conceal), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

TEST(Captions, PassThroughAndNeverNull) {
    const char* text = "PLAY";
    // EXPECT_EQ on char pointers compares addresses, so the same pointer must come back, not an
    // equal copy.
    EXPECT_EQ(launcher_i18n_text(text), text);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
