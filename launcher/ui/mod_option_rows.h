// The pieces both Mods pages share: one option row of a package or a feature
// with its editor (switch, choice, integer, text), and the author line whose
// names can be links. The pages decide which options show and where a
// changed value goes; a row only shows and edits the value and says when it
// changed.
#pragma once

#include <cstddef>

#include "launcher/mod_records.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/mod_service.h"

namespace qui {

inline constexpr std::size_t kModEditSize = 128;

// Draws the option under its id; true when the user changed the value, which
// is then in `edit` (kModEditSize bytes). A locked row (when `honour_locked`)
// is drawn disabled and never reports a change.
bool draw_mod_option_row(const QuarlLauncherCModOption& option, char* edit, const ModChoiceSource& choices,
                         bool honour_locked);
bool draw_mod_integer_option(const QuarlLauncherCModOption& option, char* edit);
bool draw_mod_text_option(const QuarlLauncherCModOption& option, char* edit);
void draw_linkified_mod_author(const char* author, const QuarlLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& theme);

}  // namespace qui
