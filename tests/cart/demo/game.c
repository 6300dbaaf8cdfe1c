/*
 * Runs the demo's game as a state machine that game_frame moves on by one step per call: title,
 * play, game over, and a fade-out that leads to the next screen. game_init has to come first,
 * because it loads the record and builds both sky gradients before the title uses them. In play, a
 * frame goes from steering through movement and collisions to drawing, which reads the positions
 * and countdowns that the earlier steps left in the static state. Scroll, fade, sky and layers are
 * handed over in the shared look structure, while text, sprites, palettes and sound go out through
 * calls.
 */
#include "game.h"

#include "art.h"
#include "fixmath.h"
#include "input.h"
#include "music.h"
#include "save.h"
#include "sound.h"
#include "tune.h"
#include "video.h"

/* Positions are in 1/256 pixel. The arena is the playfield inside the walls,
   as the range of a 16 x 16 sprite's top-left corner. */
#define FX(px) ((s32)(px) << 8)
/* These bound a sprite's corner, not its far edge: at x = 216 a 16-pixel sprite covers pixels 216
   to 231. */
#define ARENA_X0 8
#define ARENA_X1 216
#define ARENA_Y0 24
#define ARENA_Y1 136

#define MAX_STARS 3
#define MAX_MINES 6
#define MAX_SPARKLES 16
#define START_LIVES 3

/* Sprite slots. */
enum { SPR_PLAYER, SPR_SHIELD, SPR_STARS, SPR_MINES = SPR_STARS + MAX_STARS,
       /* The groups follow each other without gaps: mines start at 2 + 3 = 5, sparkles at 5 + 6 =
          11, and the last sparkle takes slot 26. Raising a maximum moves the groups behind it. */
       SPR_SPARKLES = SPR_MINES + MAX_MINES };

enum state { ST_TITLE, ST_PLAY, ST_GAME_OVER, ST_FADE_OUT };
/* Clockwise, so that the opposite of a direction is two steps on. */
enum dir { DIR_RIGHT, DIR_DOWN, DIR_LEFT, DIR_UP };

struct thing {
    s32 x, y;
    s32 vx, vy;
    u8 active;
};

/* A life of 0 marks a free slot, so the countdown doubles as the allocation flag. Here x and y are
   the centre of the sparkle, unlike the corner kept in struct thing. */
struct sparkle {
    s32 x, y;
    s32 vx, vy;
    u8 life;
};

static enum state state;
static enum state after_fade;
/* Frames since the current state began, used for timing and animation. Entering a state zeroes it
   and game_frame adds one before dispatching, so a state's first frame sees 1. */
static u32 state_ticks;
static u32 high_score;
static u32 score;
static u8 lives;
static u8 new_record;

static struct {
    s32 x, y;
    enum dir dir;
    u8 dash;          /* frames of dash left */
    u8 dash_wait;     /* frames before the next dash */
    u8 shield;        /* frames of shield left */
    u8 shield_wait;
    u8 safe;          /* frames of blinking after a hit */
} player;

/* Scroll of the star field behind the arena, in 1/256 pixel. */
static s32 sky_x, sky_y;

static struct thing stars[MAX_STARS];
static struct thing mines[MAX_MINES];
static struct sparkle sparkles[MAX_SPARKLES];
static u8 shake;

/* The game's random sequence; the title seeds it when Start is pressed. */
static u32 game_random = 1;

static u16 sky_title[161];
static u16 sky_play[161];

static s32 abs32(s32 v) {
    return v < 0 ? -v : v;
}

static s32 clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

/* ---- effects ---------------------------------------------------------- */

static void sparkle_burst(s32 x, s32 y, int count, s32 speed) {
    /* The slot index carries over from one sparkle to the next, since the slots below it are known
       to be taken. When the pool is full, the rest of the burst is dropped. */
    int slot = 0;
    for (int i = 0; i < count; ++i) {
        while (slot < MAX_SPARKLES && sparkles[slot].life) ++slot;
        if (slot == MAX_SPARKLES) return;
        /* Directions are spread evenly over a turn, then each is turned by up to 4095 units, about
           22 degrees. With a count of 6 the even step is 10922, or 60 degrees. */
        const u32 angle = (u32)i * 65536u / (u32)count + (random_next(&game_random) & 0x0FFF);
        struct sparkle *s = &sparkles[slot];
        s->x = x;
        s->y = y;
        /* A quarter turn added to the angle makes the sine a cosine. The shift by 15 takes out the
           Q15 scale and leaves 1/256 pixel per frame. */
        s->vx = (sine(angle + 0x4000) * speed) >> 15;
        s->vy = (sine(angle) * speed) >> 15;
        s->life = (u8)(18 + (random_next(&game_random) & 7));
    }
}

static void sparkles_update(void) {
    for (int i = 0; i < MAX_SPARKLES; ++i) {
        struct sparkle *s = &sparkles[i];
        if (!s->life) continue;
        --s->life;
        s->x += s->vx;
        s->y += s->vy;
        /* Drag takes off a sixteenth per frame. The shift rounds down, so a positive speed below
           16 no longer changes, while a negative one still shrinks to 0. */
        s->vx -= s->vx >> 4;
        s->vy -= s->vy >> 4;
    }
}

static void sparkles_draw(void) {
    for (int i = 0; i < MAX_SPARKLES; ++i) {
        const struct sparkle *s = &sparkles[i];
        if (!s->life) {
            sprite_hide(SPR_SPARKLES + i);
            continue;
        }
        sprite_put(SPR_SPARKLES + i, (s->x >> 8) - 4, (s->y >> 8) - 4, OBJ_8,
                   OBJT_SPARKLE + ((s->life >> 2) & 1), OBJPAL_SPARKLE, 0);
    }
}

static void sparkles_clear(void) {
    for (int i = 0; i < MAX_SPARKLES; ++i) sparkles[i].life = 0;
}

/* Stars in the sky twinkle: two of their palette colours pulse. */
static void twinkle(void) {
    const s32 s = sine(state_ticks * 1800u);
    /* The product shifts down to -11 to 10, so v stays within 9 to 30 and fits a 5-bit colour
       channel. */
    const int v = 20 + (s * 11 >> 15);
    palette_set(PAL_STARS, 5, RGB15(v, v, 31), 0);
    const s32 t = sine(state_ticks * 700u + 0x4000);
    const int w = 10 + (t * 8 >> 15);
    palette_set(PAL_STARS, 1, RGB15(w, w + 2, w + 10 > 31 ? 31 : w + 10), 0);
}

/* A short fade to black between the screens. */
static void fade_to(enum state next) {
    after_fade = next;
    state = ST_FADE_OUT;
    state_ticks = 0;
}

/* ---- title ------------------------------------------------------------ */

static void title_enter(void) {
    state = ST_TITLE;
    state_ticks = 0;
    sprites_clear();
    sparkles_clear();
    text_clear();
    big_text_at(5, 3, "STAR DRIFT");
    text_at(2, 7, "CATCH STARS - DODGE MINES", PAL_TEXT_CYAN);
    text_at(6, 14, "HI-SCORE", PAL_TEXT_WHITE);
    number_at(15, 14, high_score, 6, PAL_TEXT_YELLOW);
    text_at(1, 17, "ARROWS STEER A:DASH B:SHIELD", PAL_TEXT_WHITE);
    text_at(8, 19, "A CORVANE DEMO", PAL_TEXT_CYAN);
    planet_draw(22, 8);
    stars_draw(7);
    look.scroll_x[LAYER_FIELD] = look.scroll_y[LAYER_FIELD] = 0;
    /* play_enter shifts this layer by four pixels, so a return from a game has to put it back. */
    look.scroll_y[LAYER_TEXT] = 0;
    look.sky = sky_title;
    look.layers = DISP_BG(LAYER_TEXT) | DISP_BG(LAYER_FIELD) | DISP_BG(LAYER_STARS) | DISP_OBJ;
    look.fade = 16;
    /* The tune keeps playing into the game, since play_enter leaves it alone; game_over_enter
       stops it. */
    music_start(&demo_tune);
}

static void title_frame(void) {
    if (look.fade) --look.fade;
    look.scroll_x[LAYER_STARS] = (s16)(state_ticks >> 1);

    /* "PRESS START" blinks once the title is fully up. */
    if (state_ticks >= 40)
        text_at(9, 11, (state_ticks & 32) ? "           " : "PRESS START", PAL_TEXT_YELLOW);

    /* A rocket crosses the sky, passing behind the planet, with a trail. */
    const s32 x = (s32)((state_ticks * 3 / 2) % 420) - 60;
    const s32 y = 118 + ((sine(state_ticks * 900u) * 7) >> 15);
    sprite_put(SPR_PLAYER, x, y, OBJ_16, OBJT_ROCKET_RIGHT + 4 * ((state_ticks >> 2) & 1),
               OBJPAL_ROCKET, OBJ_BEHIND);
    /* A burst of one has a base angle of 0, so the sparkle drifts slowly right, at about 0.3 pixel
       a frame, and falls behind the rocket's 1.5. */
    if ((state_ticks & 7) == 0) sparkle_burst(FX(x + 2), FX(y + 8), 1, 80);
    sparkles_update();
    sparkles_draw();
    twinkle();

    /* Start counts only once the title has been seen. */
    if (state_ticks >= 60 && (keys_pressed & KEY_START)) {
        sound_effect(SFX_START);
        /* The moment of the press decides the game's random sequence. */
        game_random = 0x5EED0000u ^ state_ticks;
        /* No title frame runs during the fade, so nothing draws from game_random between the
           seeding and play_enter. The same press tick therefore gives the same opening layout. */
        fade_to(ST_PLAY);
    }
}

/* ---- playfield ---------------------------------------------------------- */

static int far_from(s32 x, s32 y, s32 ox, s32 oy, int pixels) {
    /* Distance on one axis is enough, so the zone kept clear is a square: with a limit of 24,
       offsets of 5 and 24 pixels count as far. */
    return abs32(x - ox) >= FX(pixels) || abs32(y - oy) >= FX(pixels);
}

/* A free place at least `gap` pixels from the player and from the other
   stars and mines. */
static void free_place(s32 *x, s32 *y, int gap) {
    /* The tries are bounded so that a crowded arena cannot hang the frame; after the twelfth, the
       last candidate stands even if it failed. Candidates are whole pixels, x from 12 to 211 and y
       from 28 to 131. */
    for (int attempt = 0; attempt < 12; ++attempt) {
        *x = FX(ARENA_X0 + 4 + (int)random_below(&game_random, ARENA_X1 - ARENA_X0 - 8));
        *y = FX(ARENA_Y0 + 4 + (int)random_below(&game_random, ARENA_Y1 - ARENA_Y0 - 8));
        int ok = far_from(*x, *y, player.x, player.y, gap);
        for (int i = 0; ok && i < MAX_STARS; ++i)
            if (stars[i].active && !far_from(*x, *y, stars[i].x, stars[i].y, 24)) ok = 0;
        for (int i = 0; ok && i < MAX_MINES; ++i)
            if (mines[i].active && !far_from(*x, *y, mines[i].x, mines[i].y, 24)) ok = 0;
        if (ok) return;
    }
}

static void star_spawn(struct thing *s) {
    /* Must be cleared before the search, or free_place would also keep away from this star's own
       old position. */
    s->active = 0;
    free_place(&s->x, &s->y, 40);
    s->active = 1;
}

static void mine_spawn(struct thing *m) {
    m->active = 0;
    free_place(&m->x, &m->y, 64);
    /* The base is 150 to 239, and a quarter of the score comes on top: at 300 points a new mine
       gets 75 more. Mines already flying keep their speed. */
    const s32 speed = 150 + (s32)random_below(&game_random, 90) + (s32)(score >> 2);
    m->vx = (random_next(&game_random) & 0x100) ? speed : -speed;
    m->vy = (random_next(&game_random) & 0x100) ? speed : -speed;
    m->active = 1;
}

static int mines_wanted(void) {
    /* One more mine per 60 points: 3 at 60, and the limit of 6 from 240 on. */
    const int n = 2 + (int)(score / 60);
    return n > MAX_MINES ? MAX_MINES : n;
}

static void hud_draw(void) {
    text_at(1, 0, "SCORE", PAL_TEXT_WHITE);
    number_at(7, 0, score, 6, PAL_TEXT_YELLOW);
    text_at(15, 0, "HI", PAL_TEXT_WHITE);
    number_at(18, 0, high_score, 6, PAL_TEXT_CYAN);
    for (int i = 0; i < START_LIVES; ++i)
        map_put(SB_TEXT, 26 + i, 0, (u16)((i < lives ? TILE_HEART : TILE_HEART_EMPTY) | MAP_PAL(PAL_HUD)));
}

static void play_enter(void) {
    state = ST_PLAY;
    state_ticks = 0;
    sprites_clear();
    sparkles_clear();
    text_clear();
    walls_draw();
    stars_draw(11);
    look.sky = sky_play;
    look.scroll_x[LAYER_FIELD] = look.scroll_y[LAYER_FIELD] = 0;
    /* The score line sits four pixels down, in the middle of its panel. */
    look.scroll_y[LAYER_TEXT] = -4;
    look.fade = 12;

    score = 0;
    lives = START_LIVES;
    new_record = 0;
    shake = 0;
    sky_x = sky_y = 0;
    player.x = FX(112);
    player.y = FX(80);
    player.dir = DIR_RIGHT;
    player.dash = player.dash_wait = player.shield = player.shield_wait = player.safe = 0;
    /* Everything left from the last round is switched off before the first spawn, because
       free_place avoids whatever is still active. */
    for (int i = 0; i < MAX_STARS; ++i) stars[i].active = 0;
    for (int i = 0; i < MAX_MINES; ++i) mines[i].active = 0;
    /* The first star lies straight ahead, so the first seconds teach the
       goal; the rest are scattered. */
    stars[0].x = FX(168);
    stars[0].y = FX(80);
    stars[0].active = 1;
    /* Spawning in turn lets each new thing avoid those placed before it. The player's position and
       the score must already be reset, as the gap and the mine count depend on them. */
    for (int i = 1; i < MAX_STARS; ++i) star_spawn(&stars[i]);
    for (int i = 0; i < mines_wanted(); ++i) mine_spawn(&mines[i]);
    hud_draw();
}

static void steer(void) {
    /* The newest arrow wins; a held one keeps its direction. */
    const u16 arrows = keys_pressed ? keys_pressed : keys_held;
    /* The tests run in order and the last match wins, so Up beats the others when several arrows
       are down. A fresh press of another button hides the held arrows for that frame, and the
       direction simply stays. */
    if (arrows & KEY_RIGHT) player.dir = DIR_RIGHT;
    if (arrows & KEY_LEFT) player.dir = DIR_LEFT;
    if (arrows & KEY_DOWN) player.dir = DIR_DOWN;
    if (arrows & KEY_UP) player.dir = DIR_UP;

    /* The wait starts together with the dash, so 40 against 16 leaves 24 frames without one. The
       shield works alike: 150 against 60 leaves 90. */
    if ((keys_pressed & KEY_A) && !player.dash_wait) {
        player.dash = 16;
        player.dash_wait = 40;
        sound_effect(SFX_DASH);
    }
    if ((keys_pressed & KEY_B) && !player.shield_wait) {
        player.shield = 60;
        player.shield_wait = 150;
        sound_effect(SFX_SHIELD);
    }
}

/* The rocket never stops: it drifts the way it points and turns back off
   the walls. */
static void player_move(void) {
    const s32 speed = player.dash ? 700 : 320;
    s32 dx = 0, dy = 0;
    switch (player.dir) {
        case DIR_RIGHT: dx = speed; break;
        case DIR_LEFT: dx = -speed; break;
        case DIR_DOWN: dy = speed; break;
        case DIR_UP: dy = -speed; break;
    }
    const s32 x = clamp(player.x + dx, FX(ARENA_X0), FX(ARENA_X1));
    const s32 y = clamp(player.y + dy, FX(ARENA_Y0), FX(ARENA_Y1));
    /* A clamped result differs from the wanted one only at a wall. Adding 2 modulo 4 then reverses
       the direction: up is 3, and (3 + 2) & 3 is 1, down. */
    if (x != player.x + dx || y != player.y + dy) {
        player.dir = (enum dir)((player.dir + 2) & 3);
        player.dash = 0;
        sound_effect(SFX_BOUNCE);
    }
    player.x = x;
    player.y = y;
    /* The far stars drift against the flight, at half its speed. */
    sky_x += dx / 2;
    sky_y += dy / 2;
    look.scroll_x[LAYER_STARS] = (s16)(sky_x >> 8);
    look.scroll_y[LAYER_STARS] = (s16)(sky_y >> 8);

    /* Counted down after the move, so a dash of 16 gives 16 fast steps. The shield and the safe
       time drop before collide looks at them in the same frame. */
    if (player.dash) --player.dash;
    if (player.dash_wait) --player.dash_wait;
    if (player.shield) --player.shield;
    if (player.shield_wait) --player.shield_wait;
    if (player.safe) --player.safe;
}

static void mines_move(void) {
    for (int i = 0; i < MAX_MINES; ++i) {
        struct thing *m = &mines[i];
        if (!m->active) continue;
        m->x += m->vx;
        m->y += m->vy;
        if (m->x < FX(ARENA_X0) || m->x > FX(ARENA_X1)) {
            /* The step that crossed the wall is undone and one is taken back: from 55200 at speed
               200, 55400 passes the limit of 55296 and becomes 55000. */
            m->vx = -m->vx;
            m->x += 2 * m->vx;
        }
        if (m->y < FX(ARENA_Y0) || m->y > FX(ARENA_Y1)) {
            m->vy = -m->vy;
            m->y += 2 * m->vy;
        }
    }
}

static void score_add(u32 points) {
    score += points;
    if (score > high_score) {
        /* Saved at once, so switching off mid-game keeps the record. */
        high_score = score;
        new_record = 1;
        save_store_high_score(high_score);
    }
    /* Fills up to the number the new score calls for: going from 55 to 65 adds a third mine.
       Active mines are left as they are. */
    for (int i = 0; i < mines_wanted(); ++i)
        if (!mines[i].active) mine_spawn(&mines[i]);
    hud_draw();
}

static void game_over_enter(void);

static void collide(void) {
    const s32 px = player.x, py = player.y;
    for (int i = 0; i < MAX_STARS; ++i) {
        struct thing *s = &stars[i];
        /* Both offsets must be under 12 pixels, so two 16-pixel sprites have to overlap by more
           than 4 pixels each way. */
        if (!s->active || abs32(s->x - px) >= FX(12) || abs32(s->y - py) >= FX(12)) continue;
        sound_effect(SFX_PICKUP);
        /* The burst comes before the respawn, which overwrites the star's position. Adding 8
           pixels moves from the corner to the centre. */
        sparkle_burst(s->x + FX(8), s->y + FX(8), 6, 600);
        star_spawn(s);
        score_add(player.dash ? 15 : 10);
    }
    for (int i = 0; i < MAX_MINES; ++i) {
        struct thing *m = &mines[i];
        if (!m->active || abs32(m->x - px) >= FX(11) || abs32(m->y - py) >= FX(11)) continue;
        if (player.shield) {
            /* The shield knocks the mine away. */
            m->vx = m->x > px ? abs32(m->vx) : -abs32(m->vx);
            /* The sign is set from the side the mine is on, not flipped, so a mine already leaving
               is not sent back into the rocket. */
            m->vy = m->y > py ? abs32(m->vy) : -abs32(m->vy);
            m->x += 4 * m->vx;
            m->y += 4 * m->vy;
            sound_effect(SFX_BOUNCE);
            continue;
        }
        if (player.safe) continue;
        sound_effect(SFX_HIT);
        sparkle_burst(px + FX(8), py + FX(8), 10, 900);
        shake = 20;
        /* Set inside the loop, so a second mine touching the rocket in this same frame costs no
           further life. */
        player.safe = 120;
        --lives;
        hud_draw();
        if (lives == 0) {
            game_over_enter();
            return;
        }
    }
}

static void play_draw(void) {
    /* Bit 2 of the countdown hides the rocket for four frames and shows it for four; it is visible
       again for the last three counts. */
    const int blink = player.safe && ((player.safe >> 2) & 1);
    const int px = player.x >> 8, py = player.y >> 8;
    if (blink) {
        sprite_hide(SPR_PLAYER);
    } else {
        const int frame = (state_ticks >> 2) & 1;
        const int horizontal = player.dir == DIR_RIGHT || player.dir == DIR_LEFT;
        /* Only right and up have tiles of their own; left and down are their mirror images. */
        const int flags = player.dir == DIR_LEFT ? OBJ_HFLIP : player.dir == DIR_DOWN ? OBJ_VFLIP : 0;
        sprite_put(SPR_PLAYER, px, py, OBJ_16,
                   (horizontal ? OBJT_ROCKET_RIGHT : OBJT_ROCKET_UP) + 4 * frame, OBJPAL_ROCKET, flags);
    }
    /* The shield flickers in its last half second. */
    if (player.shield && (player.shield > 30 || (player.shield & 2)))
        sprite_put(SPR_SHIELD, px - 8, py - 8, OBJ_32, OBJT_SHIELD, OBJPAL_SHIELD, OBJ_SEMI);
    else
        sprite_hide(SPR_SHIELD);

    for (int i = 0; i < MAX_STARS; ++i) {
        const struct thing *s = &stars[i];
        /* The bob of -2 to 1 pixels is for the picture alone; collide uses the unshifted position.
           The index offsets the phase so that the stars do not move in step. */
        const int bob = (sine(state_ticks * 1200u + (u32)i * 20000u) * 2) >> 15;
        sprite_put(SPR_STARS + i, s->x >> 8, (s->y >> 8) + bob, OBJ_16,
                   OBJT_STAR + 4 * (((state_ticks >> 3) + (u32)i) & 1), OBJPAL_STAR, 0);
    }
    for (int i = 0; i < MAX_MINES; ++i) {
        const struct thing *m = &mines[i];
        if (m->active)
            sprite_put(SPR_MINES + i, m->x >> 8, m->y >> 8, OBJ_16,
                       OBJT_MINE + 4 * (((state_ticks >> 3) + (u32)i) & 1), OBJPAL_MINE, 0);
        else
            sprite_hide(SPR_MINES + i);
    }
    sparkles_draw();

    /* The mines' cores pulse. */
    const int glow = 20 + ((sine(state_ticks * 2400u) * 11) >> 15);
    palette_set(OBJPAL_MINE, 8, RGB15(31, glow, glow / 3), 1);

    s16 dx = 0, dy = 0;
    if (shake) {
        --shake;
        /* Bit 1 turns the sideways shift every two frames and bit 2 the vertical one every four.
           Once the count is 0, both offsets are written as 0 and the field is level again. */
        dx = (s16)((shake & 2) ? 2 : -2);
        dy = (s16)((shake & 4) ? 1 : -1);
    }
    look.scroll_x[LAYER_FIELD] = dx;
    look.scroll_y[LAYER_FIELD] = dy;
}

static void play_frame(void) {
    if (look.fade) --look.fade;
    steer();
    player_move();
    mines_move();
    collide();
    /* collide may have ended the game. Stopping here leaves the sprites as last drawn behind the
       game-over text. */
    if (state != ST_PLAY) return;
    sparkles_update();
    play_draw();
    twinkle();
}

/* ---- game over ------------------------------------------------------ */

static void game_over_enter(void) {
    state = ST_GAME_OVER;
    state_ticks = 0;
    music_stop();
    sound_effect(SFX_GAME_OVER);
    big_text_at(6, 8, "GAME OVER");
    if (new_record) text_at(7, 12, "NEW HIGH SCORE!", PAL_TEXT_PINK);
}

static void game_over_frame(void) {
    sparkles_update();
    sparkles_draw();
    if (new_record)
        text_at(7, 12, (state_ticks & 16) ? "               " : "NEW HIGH SCORE!", PAL_TEXT_PINK);
    /* Start is ignored for the first 60 frames, so a press made in the heat of play does not skip
       the screen. Without a press the title returns after 360. */
    if ((state_ticks >= 60 && (keys_pressed & KEY_START)) || state_ticks >= 360) fade_to(ST_TITLE);
}

/* ---- frame dispatch ----------------------------------------------------- */

void game_init(void) {
    /* Loaded before title_enter, which prints it. */
    high_score = save_load_high_score();
    sky_gradient(sky_title, RGB15(7, 1, 12), RGB15(0, 7, 13));
    sky_gradient(sky_play, RGB15(1, 2, 10), RGB15(4, 0, 6));
    title_enter();
}

void game_frame(void) {
    ++state_ticks;
    switch (state) {
        case ST_TITLE:
            title_frame();
            break;
        case ST_FADE_OUT:
            /* The fade rises by 2 a frame and the screen is swapped on the frame after it reaches
               16, so the redraw happens at full fade. The new screen then sets its own fade level
               and counts it down. */
            if (look.fade < 16) {
                look.fade = (u8)(look.fade + 2 > 16 ? 16 : look.fade + 2);
                break;
            }
            if (after_fade == ST_PLAY)
                play_enter();
            else
                title_enter();
            break;
        case ST_PLAY:
            play_frame();
            break;
        case ST_GAME_OVER:
            game_over_frame();
            break;
    }
}
