/*
 * Hands each caption back as it came, with null turned into empty text.
 */
#include "launcher/caption_lookup.h"

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

const char* launcher_i18n_language() { return "en"; }
