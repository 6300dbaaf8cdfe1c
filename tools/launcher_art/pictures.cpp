/*
 * Draws the launcher's pictures from fixed pixel coordinates and returns them with their file
 * names. Each drawing function makes its own transparent canvas and fills shapes from back to
 * front, so the order of the fills decides what hides what. Small helpers draw the repeated
 * controls, and shapes joined in one distance function are blended together once, so no seam shows
 * where they overlap. Colours and counts passed as arguments turn one drawing into several pads,
 * badges or cartridges. In all coordinates y grows downwards.
 */
#include "pictures.h"

#include <cmath>

namespace launcher_art {

namespace {

// Shared shades: the launcher's dark surfaces and its light marks.
constexpr Rgba kInk{34, 30, 58, 255};
constexpr Rgba kWhite{246, 245, 255, 255};

// Two crossed bars joined into one shape. `arm` is half a bar's length and `thick` its full width:
// 18 and 12 at (40, 78) give a cross from 22 to 58 across and from 60 to 96 down, with corners of
// radius 3.
void dpad(Canvas& c, float cx, float cy, float arm, float thick, Rgba colour) {
    c.fill(colour, [=](float x, float y) {
        return unite(round_rect(x, y, cx - arm, cy - thick * 0.5f, cx + arm, cy + thick * 0.5f, thick * 0.25f),
                     round_rect(x, y, cx - thick * 0.5f, cy - arm, cx + thick * 0.5f, cy + arm, thick * 0.25f));
    });
}

void dot(Canvas& c, float cx, float cy, float r, Rgba colour) {
    c.fill(colour, [=](float x, float y) { return circle(x, y, cx, cy, r); });
}

// `half` is half the distance between the centres of the round ends, so the pill is 2 * (half + r)
// long: 6 and 3 give 18 x 6 pixels.
void pill(Canvas& c, float cx, float cy, float half, float r, Rgba colour) {
    c.fill(colour, [=](float x, float y) { return capsule(x, y, cx - half, cy, cx + half, cy, r); });
}

// The cap goes on second, or the base would cover it. With r = 14 its radius is 9.52, which leaves
// a rim of about 4.5 pixels.
void stick(Canvas& c, float cx, float cy, float r, Rgba base, Rgba cap) {
    dot(c, cx, cy, r, base);
    dot(c, cx, cy, r * 0.68f, cap);
}

// Four face buttons in a diamond around (cx, cy).
void diamond_buttons(Canvas& c, float cx, float cy, float spread, float r, const Rgba (&colours)[4]) {
    // The colours go clockwise from the top: top, right, bottom, left. Neighbours stay apart while
    // spread * 1.41 is more than 2 * r, as with 15 and 7.5: 21.2 against 15.
    dot(c, cx, cy - spread, r, colours[0]);
    dot(c, cx + spread, cy, r, colours[1]);
    dot(c, cx, cy + spread, r, colours[2]);
    dot(c, cx - spread, cy, r, colours[3]);
}

// ---- Pads of the player cards (240 x 150 unless the console is upright) ----

// A wide handheld: shoulders, body, screen, cross pad, two face buttons,
// two small start and select keys.
Canvas pad_wide_handheld() {
    Canvas c(240, 150);
    const Rgba shell{128, 118, 214, 255}, shade{92, 84, 170, 255}, screen{150, 190, 170, 255};
    // The shoulders go first: the shell starts 12 pixels further down and covers their lower part.
    c.fill(shade, [](float x, float y) { return round_rect(x, y, 18, 6, 222, 60, 16); });
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 4, 18, 236, 144, 30); });
    // The dark frame reaches 10 pixels past the screen on each side, so the two rectangles have to
    // move together.
    c.fill(kInk, [](float x, float y) { return round_rect(x, y, 66, 30, 174, 112, 8); });
    c.fill(screen, [](float x, float y) { return round_rect(x, y, 76, 40, 164, 102, 3); });
    dpad(c, 40, 78, 18, 12, kInk);
    dot(c, 214, 70, 9, kInk);
    dot(c, 194, 86, 9, kInk);
    pill(c, 105, 125, 6, 3, shade);
    pill(c, 135, 125, 6, 3, shade);
    return c;
}

// An upright handheld: screen above, cross pad and two buttons below.
Canvas pad_upright_handheld(Rgba shell, Rgba shade, Rgba screen) {
    Canvas c(150, 240);
    // The upper box has corners of radius 10, the lower one of radius 36. They overlap from y = 60
    // to 160, which hides the corners in the middle, so the top of the body looks squarer than its
    // bottom.
    c.fill(shell, [](float x, float y) {
        // The lower right corner is the rounder one.
        return unite(round_rect(x, y, 8, 6, 142, 160, 10), round_rect(x, y, 8, 60, 142, 234, 36));
    });
    c.fill(shade, [](float x, float y) { return round_rect(x, y, 22, 20, 128, 108, 8); });
    c.fill(screen, [](float x, float y) { return round_rect(x, y, 38, 32, 112, 96, 3); });
    dpad(c, 42, 152, 17, 11, kInk);
    dot(c, 122, 142, 9, kInk);
    dot(c, 100, 154, 9, kInk);
    pill(c, 60, 196, 7, 3, shade);
    pill(c, 88, 196, 7, 3, shade);
    return c;
}

// An open two-screen handheld seen from above.
Canvas pad_two_screens() {
    Canvas c(240, 150);
    const Rgba shell{176, 182, 196, 255}, shade{132, 138, 154, 255}, screen{150, 190, 210, 255};
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 40, 4, 200, 72, 10); });
    c.fill(kInk, [](float x, float y) { return round_rect(x, y, 78, 12, 162, 66, 4); });
    c.fill(screen, [](float x, float y) { return round_rect(x, y, 84, 17, 156, 61, 2); });
    // The hinge fills the gap from y = 72 to 78 between the two halves and must follow if either
    // of them moves.
    c.fill(shade, [](float x, float y) { return round_rect(x, y, 40, 72, 200, 78, 2); });
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 20, 78, 220, 146, 14); });
    c.fill(kInk, [](float x, float y) { return round_rect(x, y, 78, 84, 162, 140, 4); });
    c.fill(screen, [](float x, float y) { return round_rect(x, y, 84, 89, 156, 135, 2); });
    dpad(c, 48, 108, 13, 9, kInk);
    const Rgba keys[4] = {kInk, kInk, kInk, kInk};
    diamond_buttons(c, 192, 108, 11, 5.5f, keys);
    return c;
}

// A pad held in both hands, with grips below the body.
Canvas pad_grips(Rgba shell, Rgba shade, int sticks, bool second_cross) {
    Canvas c(240, 150);
    // The shoulder keys start 14 pixels above the body, which is drawn next and covers their lower
    // part.
    c.fill(shade, [](float x, float y) {
        return unite(round_rect(x, y, 34, 14, 96, 40, 10), round_rect(x, y, 144, 14, 206, 40, 10));
    });
    c.fill(shell, [](float x, float y) {
        const float body = round_rect(x, y, 16, 28, 224, 96, 30);
        // The upper ends of the grips lie inside the body, so the union has no gap. They lean
        // outwards: the left one goes from x = 54 at the top to 36 at the bottom.
        const float left = capsule(x, y, 54, 70, 36, 128, 22);
        const float right = capsule(x, y, 186, 70, 204, 128, 22);
        return unite(body, unite(left, right));
    });
    dpad(c, 56, 62, 17, 11, kInk);
    // The right side holds either a second cross or four coloured buttons, both centred on (184,
    // 62).
    if (second_cross) {
        dpad(c, 184, 62, 17, 11, kInk);
    } else {
        const Rgba keys[4] = {{86, 178, 130, 255}, {222, 92, 96, 255}, {96, 132, 222, 255}, {214, 120, 196, 255}};
        diamond_buttons(c, 184, 62, 15, 7.5f, keys);
    }
    pill(c, 106, 54, 7, 3.5f, shade);
    pill(c, 134, 54, 7, 3.5f, shade);
    // Sticks come as a pair or not at all: 0 and 1 both leave them out. Their centres lie on the
    // body's lower edge, y = 96, so their lower halves hang below it.
    if (sticks >= 2) {
        stick(c, 94, 96, 14, kInk, shade);
        stick(c, 146, 96, 14, kInk, shade);
    }
    return c;
}

// Three prongs below a wide body; the stick sits on the middle one.
Canvas pad_three_prongs() {
    Canvas c(240, 150);
    const Rgba shell{150, 152, 166, 255}, shade{112, 114, 130, 255};
    c.fill(shell, [](float x, float y) {
        // All three prongs start at y = 60, inside the body that ends at 80, so they join it
        // without a gap.
        const float body = round_rect(x, y, 12, 20, 228, 80, 30);
        const float left = capsule(x, y, 40, 60, 34, 126, 22);
        const float middle = capsule(x, y, 120, 60, 120, 136, 20);
        const float right = capsule(x, y, 200, 60, 206, 126, 22);
        return unite(body, unite(left, unite(middle, right)));
    });
    dpad(c, 44, 52, 15, 10, kInk);
    // Centred 4 pixels below the body's edge, the stick covers the place where the middle prong
    // leaves the body.
    stick(c, 120, 84, 12, kInk, shade);
    pill(c, 120, 40, 5, 4, {214, 84, 84, 255});
    const Rgba yellow{232, 196, 70, 255};
    const Rgba c_keys[4] = {yellow, yellow, yellow, yellow};
    diamond_buttons(c, 200, 40, 9, 5, c_keys);
    dot(c, 182, 66, 7.5f, {86, 118, 214, 255});
    dot(c, 166, 56, 7.5f, {86, 170, 110, 255});
    return c;
}

// Flat pads: a bone-shaped one with four face buttons, a rectangular one
// with two, a wide rounded one with three in an arc.
Canvas pad_bone() {
    Canvas c(240, 150);
    const Rgba shell{196, 196, 206, 255}, shade{150, 150, 164, 255};
    c.fill(shell, [](float x, float y) {
        // The discs form the two ends. The bar runs on to x = 50 and 190, far enough into both
        // discs that its own rounded corners are hidden.
        return unite(round_rect(x, y, 50, 38, 190, 112, 20),
                     unite(circle(x, y, 62, 75, 54), circle(x, y, 178, 75, 54)));
    });
    dpad(c, 62, 75, 20, 13, kInk);
    const Rgba keys[4] = {{96, 132, 222, 255}, {222, 92, 96, 255}, {232, 196, 70, 255}, {86, 178, 130, 255}};
    diamond_buttons(c, 178, 75, 18, 9, keys);
    pill(c, 106, 82, 8, 4, shade);
    pill(c, 134, 82, 8, 4, shade);
    return c;
}

Canvas pad_brick(Rgba shell, Rgba panel, int buttons) {
    Canvas c(240, 150);
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 12, 30, 228, 120, 8); });
    c.fill(panel, [](float x, float y) { return round_rect(x, y, 22, 40, 218, 110, 4); });
    dpad(c, 56, 75, 20, 13, kInk);
    const Rgba red{214, 72, 72, 255};
    // 2 gives two red buttons and a pair of small keys; any other value gives three dark buttons
    // and one key.
    if (buttons == 2) {
        dot(c, 166, 84, 11, red);
        dot(c, 196, 84, 11, red);
        pill(c, 104, 86, 8, 4, kInk);
        pill(c, 134, 86, 8, 4, kInk);
    } else {
        // Each button lies 26 pixels to the right of the last and 10 higher, so the row rises to
        // the right.
        dot(c, 150, 88, 10, kInk);
        dot(c, 176, 78, 10, kInk);
        dot(c, 202, 68, 10, kInk);
        pill(c, 120, 56, 8, 4, kInk);
    }
    return c;
}

Canvas pad_crescent() {
    Canvas c(240, 150);
    const Rgba shell{52, 52, 62, 255}, shade{86, 86, 100, 255};
    c.fill(shell, [](float x, float y) {
        // The disc spans y = 6 to 134 and so bulges 24 pixels above the bar and 34 below it, which
        // gives the curved outline.
        return unite(round_rect(x, y, 14, 30, 226, 100, 34), circle(x, y, 120, 70, 64));
    });
    // The cross takes the lighter shade here, since kInk would hardly show on a shell this dark.
    dpad(c, 58, 66, 19, 13, shade);
    dot(c, 156, 80, 10, {210, 210, 222, 255});
    dot(c, 182, 70, 10, {210, 210, 222, 255});
    dot(c, 208, 60, 10, {210, 210, 222, 255});
    pill(c, 120, 52, 9, 4, shade);
    return c;
}

// ---- The header's brand mark: a ring with a play triangle inside ----

Canvas brand_mark() {
    Canvas c(88, 66);
    const Rgba ring{150, 140, 255, 255};
    // Folding the circle's distance with fabs and taking off 4 leaves a ring 8 pixels wide, from
    // radius 22 to 30, just as a stroke of width 8 would.
    c.fill(ring, [](float x, float y) { return std::fabs(circle(x, y, 44, 33, 26)) - 4.0f; });
    // The slope term allows 13 pixels above and below the middle at x = 36 and none at x = 58. It
    // measures straight up and down, not square to the slanted edges, so their soft border is
    // slightly narrower than a pixel.
    c.fill(kWhite, [](float x, float y) {
        // A triangle pointing right: its left edge at x = 36, its tip at (58, 33).
        return std::max(36.0f - x, std::fabs(y - 33.0f) - (58.0f - x) * 13.0f / 22.0f);
    });
    return c;
}

// ---- Disc verdict badges: a disc of the verdict's colour with its mark ----

Canvas verdict(Rgba tone, int mark) {
    Canvas c(64, 64);
    // Mark 3 is the hollow badge and returns before the disc is filled. Its outline, 4 wide on
    // radius 27, ends at 29, the radius of the filled discs, so the badges match in size.
    if (mark == 3) {
        c.stroke(tone, 4.0f, [](float x, float y) { return circle(x, y, 32, 32, 27); });
        c.fill(tone, [](float x, float y) { return capsule(x, y, 22, 32, 42, 32, 3.5f); });
        return c;
    }
    dot(c, 32, 32, 29, tone);
    c.fill(kWhite, [mark](float x, float y) {
        // The two strokes of the check share the point (28, 43), where their round ends form the
        // joint. Any mark without a case of its own gets the cross.
        switch (mark) {
            case 0:  // check
                return unite(capsule(x, y, 18, 33, 28, 43, 4.0f), capsule(x, y, 28, 43, 46, 22, 4.0f));
            case 1:  // exclamation
                return unite(capsule(x, y, 32, 16, 32, 36, 4.5f), circle(x, y, 32, 47, 4.5f));
            default:  // cross
                return unite(capsule(x, y, 21, 21, 43, 43, 4.0f), capsule(x, y, 43, 21, 21, 43, 4.0f));
        }
    });
    return c;
}

// ---- Cartridges of the transfer-pak rows, one per colour ----

// A handheld cartridge: flat body with the corner notch, the grip ridges
// above the label and the label itself.
Canvas small_cartridge(Rgba body) {
    Canvas c(56, 56);
    // Derived from the body so that each cartridge colour gets matching ridges: a channel of 150
    // goes 35% of the way to kInk's 34 and becomes 109.
    const Rgba shade = mix(body, kInk, 0.35f), label{236, 234, 246, 255};
    c.fill(body, [](float x, float y) {
        // The cutting box reaches past the body's top and right edges, so no sliver of the old
        // corner is left. What goes is the part from x = 40 to 47 and y = 3 to 7.
        return cut(round_rect(x, y, 9, 3, 47, 53, 3), round_rect(x, y, 40, -4, 52, 7, 1));
    });
    for (int i = 0; i < 4; ++i) {
        const float ry = 7.0f + 3.0f * static_cast<float>(i);
        // The height of 1.4 makes a line of one full pixel row and a second one at 40%: for ry =
        // 7, row 7 is solid and row 8 faint. The ridges end at x = 36, clear of the notch.
        c.fill(shade, [ry](float x, float y) { return round_rect(x, y, 14, ry, 36, ry + 1.4f, 0.7f); });
    }
    c.fill(label, [](float x, float y) { return round_rect(x, y, 14, 21, 42, 45, 2); });
    // At 0.6 the alpha is 153, so the light label shows through the darker panel.
    c.fill(faded(shade, 0.6f), [](float x, float y) { return round_rect(x, y, 17, 25, 39, 41, 1.5f); });
    return c;
}

// ---- The transfer pak: a dark device with a cartridge slot on top ----

Canvas transfer_pak() {
    Canvas c(176, 224);
    const Rgba shell{70, 68, 86, 255}, light{104, 102, 124, 255}, slot{24, 22, 36, 255};
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 10, 20, 166, 214, 16); });
    c.fill(light, [](float x, float y) { return round_rect(x, y, 10, 20, 166, 44, 10); });
    // The slot starts 12 pixels above the shell and so sticks out of its top. It has to follow the
    // light cap, which would otherwise paint over its lower part.
    c.fill(slot, [](float x, float y) { return round_rect(x, y, 34, 8, 142, 34, 5); });
    // A piece in the shell's colour inside the slot leaves a dark rim, 10 pixels wide at the left
    // and right.
    c.fill(shell, [](float x, float y) { return round_rect(x, y, 44, 14, 132, 24, 3); });
    for (int i = 0; i < 6; ++i) {
        // Six ridges, 5 high and 14 apart: the first starts at y = 70 and the last ends at 145.
        const float ry = 70.0f + 14.0f * static_cast<float>(i);
        c.fill(light, [ry](float x, float y) { return round_rect(x, y, 40, ry, 136, ry + 5, 2.5f); });
    }
    c.fill(slot, [](float x, float y) { return round_rect(x, y, 58, 186, 118, 206, 4); });
    return c;
}

// ---- The memory card: a flat grey card with its label and contacts ----

Canvas memory_card() {
    Canvas c(195, 216);
    const Rgba body{168, 168, 182, 255}, edge{128, 128, 144, 255}, label{236, 236, 244, 255};
    c.fill(body, [](float x, float y) {
        // The triangle's long side follows x - y = 150, so the cut runs from (156, 6) on the top
        // edge to (187, 37) on the right one. Its other sides lie outside the card, which removes
        // the rounded corner completely.
        return cut(round_rect(x, y, 8, 6, 187, 210, 12), convex(x, y, {150, 0, 196, 0, 196, 46}));
    });
    // The distance must stay the same as in the fill above, or the outline would leave the card's
    // edge. Half of its 3 pixels lies inside the card and half outside.
    c.stroke(edge, 3.0f, [](float x, float y) {
        return cut(round_rect(x, y, 8, 6, 187, 210, 12), convex(x, y, {150, 0, 196, 0, 196, 46}));
    });
    c.fill(label, [](float x, float y) { return round_rect(x, y, 28, 30, 160, 120, 6); });
    for (int i = 0; i < 3; ++i) {
        const float ly = 52.0f + 22.0f * static_cast<float>(i);
        c.fill(edge, [ly](float x, float y) { return round_rect(x, y, 44, ly, 144, ly + 6, 3); });
    }
    for (int i = 0; i < 8; ++i) {
        // Eight contacts, 9 wide with gaps of 7: the first starts at x = 34 and the last ends at
        // 155.
        const float lx = 34.0f + 16.0f * static_cast<float>(i);
        c.fill(edge, [lx](float x, float y) { return round_rect(x, y, lx, 178, lx + 9, 200, 2); });
    }
    return c;
}

// ---- The cover shown when the game supplies none ----

// A portrait cover: a deep gradient, a large cartridge with a dusk landscape
// on its label and a glowing band across the foot of the cover.
Canvas cover() {
    constexpr int W = 360, H = 500;
    Canvas c(W, H);
    const Rgba top{54, 46, 112, 255}, bottom{18, 16, 40, 255};
    // Pixel centres run from y = 0.5 to 499.5, so y / H goes from just above 0 at the top colour
    // to just below 1 at the bottom one.
    c.fill_painted([](float x, float y) { return round_rect(x, y, 0, 0, W, H, 10); },
                   [&](float, float y) { return mix(top, bottom, y / H); });
    // Soft diagonal light across the upper half.
    c.fill(faded(kWhite, 0.05f), [](float x, float y) { return convex(x, y, {0, 70, 360, 0, 360, 90, 0, 190}); });
    // The cartridge.
    const Rgba body{98, 90, 176, 255}, rim{70, 63, 140, 255};
    // A shadow, drawn before the cartridge and shifted 8 pixels to the right and 10 or more down,
    // so that it shows along the right and lower edges.
    c.fill(faded(kInk, 0.55f), [](float x, float y) { return round_rect(x, y, 74, 106, 296, 416, 18); });
    c.fill(body, [](float x, float y) {
        // The triangle takes off the upper right corner, from about (251, 96) on the top edge to
        // about (288, 137) on the right one.
        return cut(round_rect(x, y, 66, 96, 288, 404, 16), convex(x, y, {236, 80, 300, 80, 300, 150}));
    });
    for (int i = 0; i < 5; ++i) {
        // The five ridges end at x = 226, to the left of the cut corner, and the last stops at y =
        // 165, above the label that starts at 190.
        const float ry = 112.0f + 12.0f * static_cast<float>(i);
        c.fill(rim, [ry](float x, float y) { return round_rect(x, y, 96, ry, 226, ry + 5, 2.5f); });
    }
    // The label: dusk sky, sun, two ranges of hills.
    const Rgba sky_top{250, 176, 120, 255}, sky_low{236, 110, 140, 255};
    // Shared by the fills that follow, so that sky and hills end at the same rounded border.
    // Taking the max of two distances keeps only what lies in both shapes.
    auto label = [](float x, float y) { return round_rect(x, y, 92, 190, 262, 372, 10); };
    // 190 is the label's top and 182 its height, so the blend spans exactly the label: at y = 281
    // it is half way, (243, 143, 130). If the label moves, both numbers must change.
    c.fill_painted(label, [&](float, float y) { return mix(sky_top, sky_low, (y - 190) / 182); });
    c.fill_painted([&](float x, float y) { return std::max(label(x, y), circle(x, y, 200, 262, 34)); },
                   [](float, float) { return Rgba{255, 232, 170, 255}; });
    c.fill({118, 72, 150, 255}, [&](float x, float y) {
        return std::max(label(x, y), convex(x, y, {92, 372, 92, 300, 150, 262, 214, 318, 262, 290, 262, 372}));
    });
    // The nearer hills peak at (176, 306) and reach down to the label's lower corners, where the
    // max with the label's distance trims them to its rounding.
    c.fill({62, 44, 104, 255}, [&](float x, float y) {
        return std::max(label(x, y), convex(x, y, {92, 372, 92, 334, 176, 306, 262, 340, 262, 372}));
    });
    // The band across the foot.
    const Rgba glow{150, 140, 255, 255};
    // A wide, faint band (alpha 46) goes under a narrow, nearly opaque one of the same colour,
    // which together look like a glow.
    c.fill(faded(glow, 0.18f), [](float x, float y) { return round_rect(x, y, 24, 436, 336, 470, 17); });
    c.fill(faded(glow, 0.9f), [](float x, float y) { return round_rect(x, y, 60, 450, 300, 456, 3); });
    return c;
}

}  // namespace

// Draws the whole set on each call. The file names are relative, and the caller puts the output
// folder in front of them and writes the pictures in this order.
std::vector<Picture> launcher_pictures() {
    std::vector<Picture> out;
    // The canvas is taken by value and moved on into the list, so the pixel buffer of a finished
    // drawing is not copied here.
    auto add = [&out](const char* file, Canvas canvas) { out.push_back({file, std::move(canvas)}); };
    add("boxart.tga", cover());
    add("brand_mark.tga", brand_mark());
    // The last two arguments are the number of sticks and whether a second cross replaces the four
    // face buttons.
    add("pad.tga", pad_grips({150, 146, 170, 255}, {112, 108, 134, 255}, 2, false));
    add("pad_gba.tga", pad_wide_handheld());
    add("pad_gb.tga", pad_upright_handheld({200, 200, 188, 255}, {120, 120, 128, 255}, {150, 172, 96, 255}));
    add("pad_gbc.tga", pad_upright_handheld({150, 96, 186, 255}, {60, 52, 70, 255}, {160, 196, 176, 255}));
    add("pad_nds.tga", pad_two_screens());
    add("pad_psx.tga", pad_grips({196, 196, 206, 255}, {150, 150, 164, 255}, 2, false));
    add("pad_psx_analog.tga", pad_grips({196, 196, 206, 255}, {150, 150, 164, 255}, 2, false));
    // The same pad and colours as the two before it, but with 0 sticks.
    add("pad_psx_digital.tga", pad_grips({196, 196, 206, 255}, {150, 150, 164, 255}, 0, false));
    add("pad_n64.tga", pad_three_prongs());
    add("pad_snes.tga", pad_bone());
    add("pad_nes.tga", pad_brick({206, 206, 214, 255}, {52, 52, 60, 255}, 2));
    add("pad_smsgg.tga", pad_brick({52, 52, 62, 255}, {86, 86, 100, 255}, 3));
    add("pad_genesis.tga", pad_crescent());
    // The one pad with a second cross; it has no sticks.
    add("pad_vb.tga", pad_grips({62, 60, 70, 255}, {120, 44, 44, 255}, 0, true));
    // The second argument picks the mark: 0 check, 1 exclamation mark, 2 cross, 3 hollow ring with
    // a bar.
    add("verdict_ok.tga", verdict({70, 227, 155, 255}, 0));
    add("verdict_warn.tga", verdict({245, 178, 60, 255}, 1));
    add("verdict_bad.tga", verdict({241, 82, 82, 255}, 2));
    add("verdict_none.tga", verdict({134, 130, 165, 255}, 3));
    // These cartridges differ only in the body colour; the ridges and the label's panel take their
    // shade from it.
    add("cart_empty.tga", small_cartridge({150, 148, 166, 255}));
    add("cart_red.tga", small_cartridge({214, 74, 74, 255}));
    add("cart_blue.tga", small_cartridge({74, 112, 214, 255}));
    add("cart_yellow.tga", small_cartridge({226, 194, 64, 255}));
    add("cart_green.tga", small_cartridge({82, 176, 104, 255}));
    add("tpak_empty.tga", transfer_pak());
    add("memcard.tga", memory_card());
    return out;
}

}  // namespace launcher_art
