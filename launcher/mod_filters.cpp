/*
 * Decides which mod features and packages are listed, from records the host fills through its
 * callbacks. The single-feature tests read only a record and the conceal flag; the package test
 * and the count walk the host's features with them. Nothing is cached, so a later call follows
 * what the host reports then.
 */
#include "launcher/mod_filters.h"

#include <cstring>

bool launcher_mod_feature_concealed(const QuarlLauncherCModCallbacks* c, const QuarlLauncherCModFeature* f) {
    return c && f && f->hidden_when_off && c->conceal_hidden_features;
}

bool launcher_mod_feature_listed(const QuarlLauncherCModCallbacks* c, const QuarlLauncherCModFeature* f) {
    if (!f) return false;
    if (!f->hidden_when_off) return true;
    // A hidden feature that is switched on stays visible so it can be
    // switched off, unless the host conceals such features altogether.
    if (c && c->conceal_hidden_features) return false;
    return f->enabled != 0;
}

// A package is dropped only if it owns at least one feature and all of those are concealed. One
// without features stays listed.
bool launcher_mod_package_listed(const QuarlLauncherCModCallbacks* c, const char* package_id) {
    if (!c || !c->feature_count || !c->feature_at || !package_id || !c->conceal_hidden_features) return true;
    const int count = c->feature_count(c->user_data);
    if (count <= 0) return true;
    bool owned = false;
    for (int i = 0; i < count; ++i) {
        QuarlLauncherCModFeature feature{};
        if (!c->feature_at(c->user_data, i, &feature)) continue;
        // The host may have filled all 96 bytes, and strcmp needs a terminator.
        feature.package_id[sizeof feature.package_id - 1] = '\0';
        if (std::strcmp(feature.package_id, package_id) != 0) continue;
        owned = true;
        if (!launcher_mod_feature_concealed(c, &feature)) return true;
    }
    return !owned;
}

int launcher_mod_listed_feature_count(const QuarlLauncherCModCallbacks* c) {
    if (!c || !c->feature_count || !c->feature_at) return 0;
    const int count = c->feature_count(c->user_data);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        QuarlLauncherCModFeature feature{};
        if (c->feature_at(c->user_data, i, &feature) && launcher_mod_feature_listed(c, &feature)) ++listed;
    }
    return listed;
}
