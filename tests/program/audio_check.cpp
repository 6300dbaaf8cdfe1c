// Measures recorded sound for the window's sound tests; the Python side
// decides what passes. Input files hold signed 16-bit little-endian mono
// samples. Output is one "key=value" per line.
//
//   audio_check tone RECORDING RATE SKIP_SECONDS
//     The steady note in the recording: where it plays (the span whose level
//     stays up, less its first SKIP_SECONDS), its frequency over the whole
//     span and over each half second of it (from upward zero crossings), and
//     the level's peak.
//
//   audio_check compare RECORDING RATE CAPTURE CAPTURE_RATE SCALE
//     Finds two stretches of the capture in the recording, the second one
//     where the expected scale (recording samples per capture sample) puts it,
//     and reports the scale measured between them, the gain from capture to
//     recording, the recording's DC per second and its clipped samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<double> load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "audio_check: cannot open %s\n", path);
        std::exit(2);
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    return samples;
}

// Upward zero crossings, interpolated, within [from, to).
std::vector<double> crossings(const std::vector<double>& x, size_t from, size_t to) {
    std::vector<double> at;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) at.push_back(static_cast<double>(i - 1) + -x[i - 1] / (x[i] - x[i - 1]));
    return at;
}

double frequency(const std::vector<double>& at, double rate) {
    if (at.size() < 2) return 0;
    return static_cast<double>(at.size() - 1) * rate / (at.back() - at.front());
}

int tone(const std::vector<double>& x, double rate, double skip_s) {
    // The note's span: from the first to the last 10 ms block whose peak is
    // above a tenth of the recording's.
    const auto block = static_cast<size_t>(rate / 100);
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    size_t first = x.size(), last = 0;
    for (size_t b = 0; b + block <= x.size(); b += block) {
        double p = 0;
        for (size_t i = b; i < b + block; ++i) p = std::max(p, std::fabs(x[i]));
        if (p > peak / 10) {
            first = std::min(first, b);
            last = b + block;
        }
    }
    std::printf("peak=%.0f\n", peak);
    if (first >= last) {
        std::printf("span_s=0\n");
        return 0;
    }
    // Leave out the start and the end of the recording.
    const auto margin = static_cast<size_t>(rate / 4);
    first += static_cast<size_t>(rate * skip_s);
    last = last > first + margin ? last - margin : first;
    std::printf("span_s=%.3f\nstart_s=%.3f\n", static_cast<double>(last - first) / rate, first / rate);
    std::printf("hz=%.6f\n", frequency(crossings(x, first, last), rate));
    const auto window = static_cast<size_t>(rate / 2);
    double lowest = 1e9, highest = 0;
    for (size_t w = first; w + window <= last; w += window) {
        const double f = frequency(crossings(x, w, w + window), rate);
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    std::printf("window_hz_min=%.6f\nwindow_hz_max=%.6f\n", lowest, highest);
    return 0;
}

// Recording value at a fractional position, linearly interpolated.
double at(const std::vector<double>& x, double pos) {
    if (pos < 0 || pos + 1 >= static_cast<double>(x.size())) return 0;
    const auto i = static_cast<size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return x[i] * (1 - f) + x[i + 1] * f;
}

// Normalised correlation of capture[a, a + n) with the recording read at
// offset + k * scale.
double correlation(const std::vector<double>& rec, const std::vector<double>& cap, size_t a, size_t n,
                   double offset, double scale) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t k = 0; k < n; ++k) {
        const double c = cap[a + k], r = at(rec, offset + static_cast<double>(k) * scale);
        xy += c * r;
        xx += c * c;
        yy += r * r;
    }
    return xy / (std::sqrt(xx * yy) + 1e-9);
}

// Best offset for capture[a, a + n) in [lo, hi], to a hundredth of a sample.
double locate(const std::vector<double>& rec, const std::vector<double>& cap, size_t a, size_t n, double lo,
              double hi, double scale, double& score) {
    double best = lo;
    score = -2;
    for (double o = lo; o <= hi; o += 2) {
        const double s = correlation(rec, cap, a, n / 4, o, scale);
        if (s > score) score = s, best = o;
    }
    for (double step : {1.0, 0.1, 0.01}) {
        const double centre = best;
        score = -2;
        for (double o = centre - 20 * step; o <= centre + 20 * step; o += step) {
            const double s = correlation(rec, cap, a, n, o, scale);
            if (s > score) score = s, best = o;
        }
    }
    return best;
}

// Root mean square of x[a, a + n).
double rms(const std::vector<double>& x, size_t a, size_t n) {
    double squares = 0;
    for (size_t k = a; k < a + n; ++k) squares += x[k] * x[k];
    return std::sqrt(squares / static_cast<double>(n));
}

int compare(const std::vector<double>& rec, double rate, const std::vector<double>& cap, double cap_rate,
            double scale) {
    // Two 125 ms stretches as far apart as the capture allows, each loud
    // enough to be found (the capture may open with the silence of start-up).
    const auto n = static_cast<size_t>(cap_rate / 8);
    const double loud = rms(cap, 0, cap.size()) / 4;
    const auto margin = static_cast<size_t>(cap_rate / 2);
    size_t a1 = margin, a2 = cap.size() > margin + n ? cap.size() - margin - n : 0;
    while (a1 < a2 && rms(cap, a1, n) < loud) a1 += n / 4;
    while (a2 > a1 && rms(cap, a2, n) < loud) a2 -= n / 4;
    if (a2 < a1 + static_cast<size_t>(cap_rate)) {
        std::fprintf(stderr, "audio_check: the capture holds less than a second of sound\n");
        return 2;
    }
    double score1 = 0, score2 = 0;
    const double o1 = locate(rec, cap, a1, n, 0, static_cast<double>(rec.size()) - n * scale, scale, score1);
    const double predicted = o1 + static_cast<double>(a2 - a1) * scale;
    const double o2 = locate(rec, cap, a2, n, predicted - rate / 20, predicted + rate / 20, scale, score2);
    const double measured = (o2 - o1) / static_cast<double>(a2 - a1);
    std::printf("match1=%.4f\nmatch2=%.4f\n", score1, score2);
    std::printf("scale=%.9f\ncents=%.4f\n", measured, 1200 * std::log2(measured / scale));

    // Gain over the span between the two stretches, and the recording's own
    // level, DC and clipping over it.
    double cr = 0, cc = 0;
    for (size_t k = a1; k < a2 + n; ++k) {
        const double c = cap[k], r = at(rec, o1 + static_cast<double>(k - a1) * measured);
        cr += c * r;
        cc += c * c;
    }
    std::printf("gain_db=%.3f\n", 20 * std::log10(std::max(cr / (cc + 1e-9), 1e-9)));
    const auto from = static_cast<size_t>(o1), to = std::min(rec.size(), static_cast<size_t>(o2) + n * 2);
    double sum = 0, squares = 0, worst_dc = 0;
    size_t clipped = 0;
    const auto second = static_cast<size_t>(rate);
    for (size_t s = from; s + second <= to; s += second) {
        double m = 0;
        for (size_t i = s; i < s + second; ++i) m += rec[i];
        worst_dc = std::max(worst_dc, std::fabs(m / static_cast<double>(second)));
    }
    for (size_t i = from; i < to; ++i) {
        sum += rec[i];
        squares += rec[i] * rec[i];
        if (rec[i] >= 32767 || rec[i] <= -32768) ++clipped;
    }
    size_t cap_clipped = 0;
    for (double v : cap) cap_clipped += std::fabs(v) >= 32767;
    const double count = static_cast<double>(to - from);
    std::printf("rms=%.1f\ndc=%.2f\nworst_dc_per_second=%.2f\n", std::sqrt(squares / count), sum / count,
                worst_dc);
    std::printf("clipped=%zu\ncapture_clipped=%zu\n", clipped, cap_clipped);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tone" && argc == 5) return tone(load(argv[2]), std::atof(argv[3]), std::atof(argv[4]));
    if (mode == "compare" && argc == 7)
        return compare(load(argv[2]), std::atof(argv[3]), load(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
    std::fprintf(stderr,
                 "usage: audio_check tone RECORDING RATE SKIP_SECONDS\n"
                 "       audio_check compare RECORDING RATE CAPTURE CAPTURE_RATE SCALE\n");
    return 2;
}
