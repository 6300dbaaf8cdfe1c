// The pictures and the flag sheet the build puts beside the program: every
// picture a screen loads exists and decodes, and the sheet holds the flags
// of the colour-emoji font.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "launcher/flag_sheet.h"
#include "launcher/launcher_image.h"
#include "launcher/system_profile.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/screen_state.h"

namespace {

using namespace corvane::launcher;

std::string image(const std::string& name) { return qui::asset(("assets/img/" + name).c_str()); }

TEST(LauncherAssets, EveryPictureTheScreensLoadIsBuilt) {
    // A set, because several consoles may share a picture and each file needs decoding only once.
    // The names written out here come from no table, so a screen that loads another picture by
    // name needs it added here.
    std::set<std::string> names = {"boxart.tga", "pad.tga", "brand_mark.tga", "tpak_empty.tga", "memcard.tga",
                                   "verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga", "verdict_none.tga"};
    for (const char* cart : qui::kCartFiles) names.insert(cart);
    // A profile may leave a picture null or empty, and such entries are passed over.
    for (const LauncherSystemProfile* sp :
         {&kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64, &kSystemProfileGenesis, &kSystemProfileGba,
          &kSystemProfileNes, &kSystemProfileGbc, &kSystemProfileGb, &kSystemProfileNds, &kSystemProfile_smsgg,
          &kSystemProfile_vb})
        for (const char* pad : {sp->pad_image, sp->pad_image_analog, sp->pad_image_digital, sp->brand_image})
            if (pad && *pad) names.insert(pad);
    for (const std::string& name : names) {
        int w = 0, h = 0;
        std::uint8_t* rgba = launcher_image_load_rgba(image(name).c_str(), &w, &h);
        // EXPECT rather than ASSERT, so one missing picture does not hide the state of the others.
        EXPECT_NE(rgba, nullptr) << name;
        // Drawn with alpha: the corners around a rounded shape are clear.
        if (rgba) {
            // Four bytes a pixel, so byte 3 is the alpha of the first pixel, the one in the
            // corner.
            EXPECT_EQ(rgba[3], 0) << name << " has an opaque corner";
        }
        launcher_image_free(rgba);
    }
}

TEST(LauncherAssets, FlagSheetHoldsTheFontsFlags) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    // ASSERT, since the lookups below mean nothing without a loaded sheet.
    ASSERT_TRUE(quarl_emoji_flags_load(image("flags.png").c_str()));
    for (const char* code : {"US", "JP", "DE", "BR", "ZA"}) EXPECT_TRUE(quarl_emoji_flags_has(code[0], code[1])) << code;
    // Letter pairs that belong to no country, so a lookup that accepts any two capitals fails
    // here.
    for (const char* code : {"AA", "ZZ", "QQ"}) EXPECT_FALSE(quarl_emoji_flags_has(code[0], code[1])) << code;
    QuarlEmojiBitmap flag;
    // Eight bytes are two regional indicator letters of four UTF-8 bytes each: U+1F1EF (J) and
    // U+1F1F5 (P).
    ASSERT_TRUE(quarl_emoji_render("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, 18, &flag));  // JP
    EXPECT_EQ(flag.height, 18);
    quarl_emoji_free(&flag);
}

}  // namespace
