/*
 * Runs the launcher window from GUI setup to teardown and returns the action the model ends with.
 * Each pass of the loop feeds SDL events through handle_event, refreshes the window metrics,
 * rebuilds fonts if needed, polls the controllers, then draws and presents one frame. FrameInput
 * carries key releases and the pointer position from the events to the GUI, across frames where
 * necessary. Pictures, theme and pads sit in globals shared with the screens, so they have to be
 * set before drawing and released only after the loop. A close request goes through
 * resolve_window_close, which can refuse it and keep the window open.
 */
#include "launcher/ui/launcher_backend.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <bitset>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/boot_timing.h"
#include "launcher/flag_sheet.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_image.h"
#include "launcher/launcher_script.h"
#include "launcher/model_capture.h"
#include "launcher/model_jobs.h"
#include "launcher/model_media.h"
#include "launcher/moderation_list.h"
#include "launcher/pad_profiles.h"
#include "launcher/snes_settings.h"
#include "launcher/ui/builtin_picker.h"
#include "launcher/ui/capture_router.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/emoji_sprites.h"
#include "launcher/ui/emoji_text.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

using namespace corvane::launcher;

// Lets a scripted run act on the live model and platform. Both pointers are borrowed, so the
// target must not outlive the run that created it.
class ModelScriptTarget : public LauncherScriptTarget {
  public:
    ModelScriptTarget(LauncherPlatform* platform, LauncherModel* model) : platform_(platform), model_(model) {}
    bool action_requested() const override { return model_->action != kActionNone; }
    void request_quit() override { platform_->quit = 1; }
    void set_view(int view) override { launcher_model_set_view(model_, view); }
    void clear_netplay_list_pending() override { model_->lobby_list_requested = 0; }
    void set_config_player(int player) override { model_->config_player = player; }
    void begin_capture(int button) override { launcher_model_begin_capture(model_, button); }
    void begin_hotkey_capture(int hotkey) override { launcher_model_begin_hk_capture(model_, hotkey); }

  private:
    LauncherPlatform* platform_;
    LauncherModel* model_;
};

std::string image_path(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

// Byte 16 of the 18-byte TGA header is the pixel depth, and 32 bits means an alpha channel. A
// missing or short file counts as having none, which sends load_pictures to the colour-key loader.
bool tga_has_alpha(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char header[18];
    const bool complete = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return complete && header[16] == 32;
}

// Needs the GL context to be ready. The handles are reset without being freed, so an earlier set
// has to go through free_pictures first. The system profile may be null; the default pictures are
// used then.
void load_pictures(const LauncherModel* m) {
    ScreenPictures& p = g_pictures;
    p = ScreenPictures{};
    const LauncherSystemProfile* sp = m->system_profile;
    p.boxart = launcher_texture_load(
        asset(m->boxart_path && *m->boxart_path ? m->boxart_path : "assets/img/boxart.tga").c_str());
    const std::string pad = image_path(sp && sp->pad_image && *sp->pad_image ? sp->pad_image : "pad.tga");
    p.pad = tga_has_alpha(pad) ? launcher_texture_load(pad.c_str()) : launcher_texture_load_colorkey(pad.c_str(), 24);
    if (sp && sp->pad_image_analog && *sp->pad_image_analog)
        p.pad_analog = launcher_texture_load(image_path(sp->pad_image_analog).c_str());
    if (sp && sp->pad_image_digital && *sp->pad_image_digital)
        p.pad_digital = launcher_texture_load(image_path(sp->pad_image_digital).c_str());
    // Null and empty differ here: a null name picks the default mark, while an empty one means no
    // brand picture at all.
    const char* brand = !sp || !sp->brand_image ? "brand_mark.tga" : sp->brand_image;
    if (*brand) p.brand = launcher_texture_load(image_path(brand).c_str());
    if (sp && sp->wordmark_image && *sp->wordmark_image)
        p.wordmark = launcher_texture_load(image_path(sp->wordmark_image).c_str());
    // Cartridge and transfer-pak pictures are loaded only for a system with pak ports.
    if (launcher_model_pak_ports(m) > 0) {
        for (int i = 0; i < kCartPictures; ++i) p.cart[i] = launcher_texture_load(image_path(kCartFiles[i]).c_str());
        p.tpak = launcher_texture_load(image_path("tpak_empty.tga").c_str());
    }
    p.verdict_ok = launcher_texture_load(image_path("verdict_ok.tga").c_str());
    p.verdict_warn = launcher_texture_load(image_path("verdict_warn.tga").c_str());
    p.verdict_bad = launcher_texture_load(image_path("verdict_bad.tga").c_str());
    p.verdict_none = launcher_texture_load(image_path("verdict_none.tga").c_str());
    p.memcard = launcher_texture_load(image_path("memcard.tga").c_str());
    // The build makes the sheet; only its absence is worth a line.
    const std::string flags = image_path("flags.png");
    if (!quarl_emoji_flags_load(flags.c_str()))
        std::fprintf(stderr, "[qui] no flag sheet at %s; flags fall back to the emoji provider (%s)\n", flags.c_str(),
                     quarl_emoji_backend_name());
}

// Covers the optional pictures too, even those load_pictures skipped, so launcher_texture_free
// also receives handles still in their reset state.
void free_pictures() {
    ScreenPictures& p = g_pictures;
    for (LauncherTexture* t : {&p.boxart, &p.pad, &p.pad_analog, &p.pad_digital, &p.brand, &p.wordmark, &p.tpak,
                               &p.verdict_ok, &p.verdict_warn, &p.verdict_bad, &p.verdict_none, &p.memcard})
        launcher_texture_free(t);
    for (LauncherTexture& t : p.cart) launcher_texture_free(&t);
}

// What one frame's events left for the GUI: a key released in the frame it
// was pressed is held back one frame, since 1.86's backend keeps only key
// state and would never see the press.
struct FrameInput {
    // Keys whose press went to the GUI in this frame; cleared before each frame's events are read.
    std::bitset<SDL_NUM_SCANCODES> pressed;
    // Releases held back for the start of the next frame.
    std::vector<SDL_Event> deferred;
    // Dear ImGui takes -FLT_MAX as "no mouse", so nothing is hovered until the pointer is first
    // seen.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    // Stays true once set; from then on `mouse` replaces the backend's position in every frame.
    bool mouse_known = false;
};

// Turns window coordinates into the GUI's logical units, dropping the fraction: x = 301 at scale 2
// becomes 150. A scale of 1, zero or less leaves the event alone.
void scale_pointer(SDL_Event* e, float s) {
    if (s == 1.0f || s <= 0.0f) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = static_cast<int>(static_cast<float>(e->motion.x) / s);
        e->motion.y = static_cast<int>(static_cast<float>(e->motion.y) / s);
        e->motion.xrel = static_cast<int>(static_cast<float>(e->motion.xrel) / s);
        e->motion.yrel = static_cast<int>(static_cast<float>(e->motion.yrel) / s);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = static_cast<int>(static_cast<float>(e->button.x) / s);
        e->button.y = static_cast<int>(static_cast<float>(e->button.y) / s);
    }
}

// Takes the event by value because scaling edits it. The pointer position and close requests are
// handled before routing, so a waiting binding capture cannot swallow them; only what route_event
// leaves to the GUI goes further.
void handle_event(SDL_Event e, LauncherPlatform* platform, LauncherModel* m, bool* armed, FrameInput* in) {
    scale_pointer(&e, platform->pointer_scale);
    if (e.type == SDL_MOUSEMOTION) {
        in->mouse = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        in->mouse_known = true;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        in->mouse = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        in->mouse_known = true;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) {
        in->mouse = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) platform->quit = 1;
    if (route_event(m, e, armed) != EventRoute::Gui) return;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) compat::note_gamepad_button(e.cbutton.button);
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode < SDL_NUM_SCANCODES) in->pressed.set(e.key.keysym.scancode);
    // If Enter goes down and up within one frame, the press is passed on now and the release waits
    // in `deferred`. A release whose press came in an earlier frame passes straight through.
    if (e.type == SDL_KEYUP && e.key.keysym.scancode < SDL_NUM_SCANCODES && in->pressed.test(e.key.keysym.scancode)) {
        in->deferred.push_back(e);
        return;
    }
    // Returns before the SDL backend sees the event, which would otherwise enter plain text a
    // second time.
    if (e.type == SDL_TEXTINPUT) {
        emoji_text_input(e.text.text);
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
}

// Unset, empty and non-numeric values all give 0.
int env_int(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : 0;
}

}  // namespace

// Outside a game, closing simply means quit. In a game, the mods have to be accepted first, and
// the caller must keep the window open on false.
bool resolve_window_close(LauncherModel* m) {
    if (!m->in_game) {
        m->action = kActionQuit;
        return true;
    }
    if (request_play_with_mods(m)) return true;
    // The reason shows on the Mods view.
    launcher_model_set_view(m, kViewMods);
    return false;
}

}  // namespace qui

// The window and GL context come from the caller and are not destroyed here. Teardown runs against
// the order of setup: pictures while GL is still usable, then the two backends, then the GUI
// context they depend on.
extern "C" int launcher_backend_run(corvane::launcher::LauncherPlatform* platform, LauncherModel* m,
                                    const qui::LauncherTheme* theme) {
    using namespace corvane::launcher;
    using namespace qui;
    launcher_boot_timing_mark("qui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Without a file name Dear ImGui neither reads nor writes its layout settings on disk.
    io.IniFilename = nullptr;
    const char* nav_env = std::getenv("KRT_NAV_ALWAYS");
    const bool nav_always = nav_env && nav_env[0] == '1';
    // Set through route_event; gamepad navigation stays off until then.
    bool pad_nav_armed = false;
    g_th = theme;
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("qui:imgui_gl_ready");

    load_pictures(m);
    launcher_boot_timing_mark("qui:textures_loaded");
    const LauncherFontFiles fonts = launcher_font_files();
    launcher_debug_init();
    quarl_moderation_load(asset("").c_str());
    const int smoke = env_int("KRT_SMOKE_FRAMES");

    ModelScriptTarget target(platform, m);
    FrameInput input;
    // No valid scale is negative, so the first pass always builds the fonts.
    float built_scale = -1.0f;
    bool fonts_marked = false, swap_marked = false;
    int passes = 0;
    while (m->action == kActionNone) {
        if (platform->quit) {
            if (resolve_window_close(m)) break;
            // The close was refused. Clearing the request keeps the next pass from asking again.
            platform->quit = 0;
        }
        // With a limit of 3, three frames are drawn and the fourth pass leaves before drawing. The
        // action is still unset then and is settled after the teardown.
        if (smoke > 0 && ++passes > smoke) {
            platform->quit = 1;
            break;
        }
        compat::clear_gamepad_buttons();
        input.pressed.reset();
        // Moved out first so that this frame's events can fill `deferred` anew. The held releases
        // were already routed once and go directly to the backend.
        std::vector<SDL_Event> held = std::move(input.deferred);
        input.deferred.clear();
        for (SDL_Event& e : held) ImGui_ImplSDL2_ProcessEvent(&e);
        SDL_Event e;
        // Waits up to 16 ms for a first event, then drains the queue: an idle window keeps drawing
        // without spinning, and input wakes it at once.
        if (SDL_WaitEventTimeout(&e, 16)) {
            handle_event(e, platform, m, &pad_nav_armed, &input);
            while (SDL_PollEvent(&e)) handle_event(e, platform, m, &pad_nav_armed, &input);
        }

        launcher_platform_refresh_metrics(platform);
        const float scale = platform->ui_scale > 0.0f ? platform->ui_scale : 1.0f;
        // Has to happen before NewFrame, which locks the font atlas. The texture is recreated as
        // well, or the GPU would keep drawing from the old glyph layout.
        if (scale != built_scale || g_emoji_atlas_dirty) {
            rebuild_fonts_and_style(*theme, scale, fonts);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            built_scale = scale;
            if (!fonts_marked) launcher_boot_timing_mark("qui:fonts_built");
            fonts_marked = true;
        }

        // Polled before the capture and drawing steps so that both see this frame's pads.
        g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, m->gyro_offered != 0);
        launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
        launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
        poll_pad_capture(m);
        launcher_model_poll_prepare_disc(m);

        ImGui_ImplOpenGL3_NewFrame();
        // While a binding capture or a mapping walk waits for a button, the same press must not
        // also move the GUI focus.
        if (!any_capture_active(m) && automap_step() < 0 && pad_nav_armed)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        // A scripted run counts frames, not seconds: tooltip delays and the
        // text cursor's blink then look the same however loaded the machine.
        if (launcher_debug_active()) io.DeltaTime = 1.0f / 60.0f;
        // Layout has to use the same logical units as the scaled pointer, so the backend's sizes
        // are replaced after its NewFrame and before the GUI's. A logical width of 1280 at UI
        // scale 1.5 covers 1920 framebuffer pixels. A minimised window gets size zero, which
        // leaves nothing to render.
        if (platform->pointer_scale != 1.0f && platform->logical_width > 0 && platform->logical_height > 0) {
            if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(static_cast<float>(platform->logical_width),
                                        static_cast<float>(platform->logical_height));
                io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
            }
        }
        // Comes after the backend's NewFrame, which would otherwise put its own unscaled position
        // back.
        if (input.mouse_known) compat::override_mouse_pos(input.mouse);
        ImGui::NewFrame();
        // Repeated every frame because mouse use hides the focus cursor again.
        if (nav_always) compat::keep_nav_cursor_visible();
        draw_ui(m, *theme, static_cast<float>(platform->logical_width));
        ImGui::Render();

        // The viewport is in framebuffer pixels, unlike the logical width given to draw_ui.
        glViewport(0, 0, platform->drawable_width, platform->drawable_height);
        glClearColor(theme->bg.x, theme->bg.y, theme->bg.z, theme->bg.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Runs before the swap, while the back buffer still holds the frame just drawn.
        launcher_debug_step(platform, &target);
        launcher_platform_present(platform);
        if (!swap_marked) launcher_boot_timing_mark("qui:first_swap");
        swap_marked = true;
    }

    launcher_boot_timing_mark("qui:action_requested");
    // A browser or mapping walk left open belongs to this window's model,
    // which ends with it: a later window starts without them.
    if (builtin_picker_open()) builtin_picker_finish(nullptr);
    automap_stop();
    launcher_input_shutdown();
    launcher_boot_timing_mark("qui:input_closed");
    free_pictures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    launcher_boot_timing_mark("qui:backend_closed");

    // The smoke limit closes the window without a chance to stay open: a
    // refused mod preparation then quits rather than starting the game.
    if (m->action == kActionNone && !resolve_window_close(m)) m->action = kActionQuit;
    // Both actions start a game, so the pad bindings are prepared for it; quitting skips this.
    if (m->action == kActionPlay || m->action == kActionRelaunch)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->action;
}
