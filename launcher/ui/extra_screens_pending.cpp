// Stand-ins for the screens of extra_screens.h that are not built yet: each
// draws nothing and changes nothing. A screen's own source replaces its
// stand-in here.
#include "launcher/ui/extra_screens.h"

namespace qui {

// The parameters stay unnamed because the empty bodies read none of them. Each signature has to
// match extra_screens.h exactly: a different parameter list would define another overload and
// leave the declared function unresolved at link time.
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme&) {}
void draw_verdict_block(LauncherModel*, const LauncherTheme&, float) {}
void draw_save_row(LauncherModel*, const LauncherTheme&) {}
void panel_save_draw(LauncherModel*, const LauncherTheme&) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme&) {}
void pak_kind_picker(LauncherModel*, int, float) {}
// Gives a real answer already: kind 1 yields true, kinds 0 and 2 yield false, even though
// draw_pak_body adds no row.
bool pak_kind_has_body(int kind) { return kind == 1; }
void draw_pak_body(LauncherModel*, const LauncherTheme&, int) {}
void draw_psx_binding_tables(LauncherModel*, const LauncherTheme&) {}
void netplay_lobby_auto_switch(LauncherModel*) {}
void draw_netplay_list_page(LauncherModel*, const LauncherTheme&) {}
void draw_lobby_page(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme&) {}
void draw_signin_page(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_player_button(LauncherModel*, const LauncherTheme&) {}
void draw_netplay_footer_row(LauncherModel*, const LauncherTheme&, float, float, float) {}
void draw_lobby_footer_row(LauncherModel*, const LauncherTheme&, float, float, float) {}
void draw_netplay_dialogs(LauncherModel*, const LauncherTheme&) {}
// Seats count from 1, so the fixed answer is the first seat; the model is not read.
int netplay_local_seat_number(const LauncherModel*) { return 1; }
void draw_mods_view(LauncherModel*, const LauncherTheme&) {}

}  // namespace qui
