// The launcher's controls for save data and the accessories that hold it:
// the password and battery-save row at the foot of the game panel, the
// memory-card cards of consoles that save on cards, and the transfer-pak
// cards of consoles with controller paks, with the pak kind picker the
// controller screens share. The entry points the other screens call are
// declared in extra_screens.h.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// The pak kinds a controller port can hold, in picker order.
struct PakKind {
    int kind;
    const char* caption;
    bool has_body;
};
extern const PakKind kPakKinds[2];

// The pak kind of a port (1 when its transfer pak is in, else 0).
int pak_kind_of(const LauncherModel* model, int port);

void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);

// The save file's name shortened from the end to `max_width` with "…"
// (the whole name when it fits, "…" alone when nothing else does).
void save_name_fit(const char* name, float max_width, char* out, std::size_t size);

}  // namespace qui
