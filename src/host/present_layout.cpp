/*
 * Works out the rectangle in which a frame is drawn, centred in the drawable, with its own
 * calculation per fit. Sizes below 1 return the all-zero rectangle before anything is divided.
 * Custom and ResizeDriven then share a last step that can move the picture to the top, while
 * Native returns before it.
 */
#include "host/present_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace corvane {

PresentLayout compute_present_layout(ViewFit fit, int32_t dw, int32_t dh, int32_t vw, int32_t vh,
                                     bool anchor_top, int32_t top_inset) {
    PresentLayout L;
    if (dw < 1 || dh < 1 || vw < 1 || vh < 1) return L;
    switch (fit) {
        case ViewFit::ResizeDriven: {
            const int64_t DW = dw, DH = dh, VW = vw, VH = vh;
            // Comparing cross products tests dw/dh > vw/vh without rounding, and 64 bits hold the
            // product of any two int32_t sizes.
            if (DW * VH > DH * VW) {
                // Adding half the divisor rounds to nearest: a 240x160 view in 1000x601 gives
                // (144240 + 80) / 160 = 902, so x is 49.
                L.w = static_cast<int32_t>(std::max<int64_t>(1, (DH * VW + VH / 2) / VH));
                L.x = (dw - L.w) / 2;
                L.y = 0;
                L.h = dh;
            } else {
                L.w = dw;
                L.x = 0;
                L.h = static_cast<int32_t>(std::max<int64_t>(1, (DW * VH + VW / 2) / VW));
                L.y = (dh - L.h) / 2;
            }
            if (L.w % vw == 0 && L.h % vh == 0 && L.w / vw == L.h / vh) L.integer_scale = L.w / vw;
            break;
        }
        case ViewFit::Custom: {
            const int32_t g = std::gcd(vw, vh);
            const int32_t uw = vw / g, uh = vh / g;
            // A 240x160 view has the unit 3x2, so 1000x700 gives k = min(333, 350) = 333 and a
            // 999x666 picture with integer_scale 0; k = 320 would give 320 / 80 = 4.
            const int32_t k = std::min(dw / uw, dh / uh);
            if (k <= 0) return L;
            L.w = uw * k;
            L.h = uh * k;
            L.x = (dw - L.w) / 2;
            L.y = (dh - L.h) / 2;
            L.integer_scale = k % g == 0 ? k / g : 0;
            break;
        }
        case ViewFit::Native: {
            const float fvw = static_cast<float>(vw), fvh = static_cast<float>(vh);
            const float fdw = static_cast<float>(dw), fdh = static_cast<float>(dh);
            if (std::fabs(fvw / fvh - fdw / fdh) < 0.0001f) {
                L.w = dw;
                L.h = dh;
            } else if (fdw / fdh < fvw / fvh) {
                L.w = dw;
                L.h = static_cast<int32_t>(std::floor(fdw / fvw * fvh));
                L.y = (dh - L.h) / 2;
            } else {
                L.h = dh;
                L.w = static_cast<int32_t>(std::floor(fdh / fvh * fvw));
                L.x = (dw - L.w) / 2;
            }
            return L;  // the logical size letterboxes; never anchored
        }
    }
    // The min keeps the bottom edge inside the drawable when the inset exceeds the free height.
    if (anchor_top && dw < dh && L.h > 0 && L.h < dh) L.y = std::min(top_inset, dh - L.h);
    return L;
}

}  // namespace corvane
