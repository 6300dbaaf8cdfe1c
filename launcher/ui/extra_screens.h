// Entry points of the screens this library's frame, pages and panels draw
// but that are built on their own: the first-run wizard, the disc verdict
// block, the save, memory-card and transfer-pak rows, the PlayStation
// binding tables, the netplay pages and dialogs, and the Mods view. Each is
// called from one named place (given per entry).
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// First-run wizard and its job-progress modal; called first among the
// frame's modals.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);

// Disc verdict block of the game panel on disc consoles, `width` wide.
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
// The save row at the bottom of the game panel (battery save or password).
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
// Dashboard panels "save" and "tpak".
void panel_save_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme& theme);
// The pak picker of a player card and of the configuration view's pak
// section, and the body row a pak kind has (kind 1: the transfer pak).
void pak_kind_picker(LauncherModel* model, int player, float width);
bool pak_kind_has_body(int kind);
void draw_pak_body(LauncherModel* model, const LauncherTheme& theme, int player);

// The bindings section of the controller configuration view on "psx".
void draw_psx_binding_tables(LauncherModel* model, const LauncherTheme& theme);

// Netplay: the lobby auto-switch run each frame while netplay is enabled;
// the bodies of views 3 (list), 7 (lobby), 8 (mode) and 9 (sign-in); the
// player-name button of the header on views 3 and 8 (170 x 34); the footer's
// right-hand row on views 3 and 7, with the PLAY button's left edge x1, the
// secondary button's x2 and the row's top y; the netplay dialogs in their
// place among the frame's modals; and the local seat number (from 1) shown
// on player 1's card during a netplay game.
void netplay_lobby_auto_switch(LauncherModel* model);
void draw_netplay_list_page(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);
void draw_signin_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_player_button(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_footer_row(LauncherModel* model, const LauncherTheme& theme, float x1, float x2, float y);
void draw_lobby_footer_row(LauncherModel* model, const LauncherTheme& theme, float x1, float x2, float y);
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme& theme);
int netplay_local_seat_number(const LauncherModel* model);

// The Mods view (view 4), with its ROM PATCH block.
void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
