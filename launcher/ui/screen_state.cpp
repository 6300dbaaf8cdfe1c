/*
 * Holds the storage and starting values of the state that the launcher screens share, along with
 * the cartridge picture file names.
 */
#include "launcher/ui/screen_state.h"

namespace qui {

const char* const kCartFiles[kCartPictures] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                               "cart_yellow.tga", "cart_green.tga"};

LauncherPadState g_pads[corvane::launcher::kLauncherMaxPads];
int g_pad_count = 0;
ScreenPictures g_pictures;

bool g_game_fill_h = false;
bool g_save_fill_h = false;
bool g_settings_two_col = true;

}  // namespace qui
