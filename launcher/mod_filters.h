// Which mod packages and features the Mods screens list: a host can conceal
// features that are switched off, and a package whose every feature is
// concealed disappears with them.
#pragma once

#include "launcher/mod_records.h"

bool launcher_mod_feature_concealed(const QuarlLauncherCModCallbacks* callbacks,
                                    const QuarlLauncherCModFeature* feature);
bool launcher_mod_feature_listed(const QuarlLauncherCModCallbacks* callbacks,
                                 const QuarlLauncherCModFeature* feature);
bool launcher_mod_package_listed(const QuarlLauncherCModCallbacks* callbacks, const char* package_id);
int launcher_mod_listed_feature_count(const QuarlLauncherCModCallbacks* callbacks);
