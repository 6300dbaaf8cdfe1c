// The lookup every launcher caption passes through on its way to the screen,
// where translations would plug in. This build has none, so each caption is
// shown as written.
#pragma once

// The text itself, or the empty text for null; never null.
const char* launcher_i18n_text(const char* text);
// The language of the captions.
const char* launcher_i18n_language();
