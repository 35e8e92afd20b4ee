// trelvane-sample-pictures: draws the preview's two sample pictures, a
// landscape backdrop and a small balloon that moves across the screen. Every
// pixel is computed here, so the pictures are ours and come out the same on
// every machine.
#include "tools/common/PngFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double r, g, b; // 0 … 1
};

Colour mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Renders a picture from a colour function of the pixel plane, averaging 4 × 4
// samples per pixel for smooth edges.
RgbImage render(int width, int height, const std::function<Colour(double, double)>& shade)
{
    RgbImage image(width, height, Rgb{});
    constexpr int kSamples = 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Colour sum{0, 0, 0};
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i) {
                    const Colour c = shade(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                }
            auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(v / (kSamples * kSamples), 0.0, 1.0) * 255)); };
            image.at(x, y) = Rgb{byte(sum.r), byte(sum.g), byte(sum.b)};
        }
    return image;
}

// A ridge line: the height of hills at x, from a few sines.
double ridge(double x, double base, double amplitude, double phase)
{
    return base - amplitude * (0.55 * std::sin(x * 0.013 + phase) + 0.3 * std::sin(x * 0.037 + 2 * phase) +
                               0.15 * std::sin(x * 0.091 + 3 * phase));
}

// Dusk over hills and a lake: sky from deep blue to amber, a low sun, two
// ranges of hills, and water that mirrors the sky.
Colour backdrop(double x, double y)
{
    constexpr double kWidth = 520, kHorizon = 168;
    const Colour zenith{0.07, 0.10, 0.30}, amber{0.98, 0.62, 0.28}, rose{0.85, 0.38, 0.42};
    const double sunX = kWidth * 0.68, sunY = kHorizon - 26;

    auto sky = [&](double sx, double sy) {
        const double t = sy / kHorizon;
        Colour c = t < 0.6 ? mix(zenith, rose, t / 0.6) : mix(rose, amber, (t - 0.6) / 0.4);
        const double d = std::hypot(sx - sunX, sy - sunY);
        c = mix(c, Colour{1.0, 0.85, 0.55}, 0.55 * std::exp(-d / 60));   // glow
        return mix(c, Colour{1.0, 0.95, 0.75}, 1 - smoothstep(17, 19, d)); // disc
    };

    if (y < kHorizon) {
        if (y > ridge(x, 150, 34, 0.7))
            return mix(Colour{0.33, 0.22, 0.38}, Colour{0.45, 0.30, 0.40}, (y - 110) / 60); // far range
        if (y > ridge(x + 400, 164, 18, 2.1))
            return Colour{0.16, 0.20, 0.22}; // near range, before the lake
        return sky(x, y);
    }
    // The lake: the sky mirrored, darkened, with ripples; a shore at the bottom.
    const double shore = 206 + 10 * std::sin(x * 0.02 + 1.3) + 5 * std::sin(x * 0.061);
    if (y > shore)
        return mix(Colour{0.13, 0.22, 0.10}, Colour{0.05, 0.10, 0.04}, (y - shore) / 30);
    const double ripple = 1.5 * std::sin(y * 0.9 + std::sin(x * 0.05) * 2);
    Colour water = sky(x + ripple, 2 * kHorizon - y);
    return mix(water, Colour{0.05, 0.08, 0.18}, 0.35 + (y - kHorizon) / 200);
}

// A striped hot-air balloon with its basket, on a pale sky.
Colour balloon(double x, double y)
{
    constexpr double kCentreX = 50, kCentreY = 30, kRadius = 26;
    Colour c = mix(Colour{0.62, 0.80, 0.95}, Colour{0.80, 0.90, 0.98}, y / 72);

    // Envelope: a circle drawn out into a point towards the basket.
    const double dx = x - kCentreX, dy = y - kCentreY;
    const double squeeze = dy > 0 ? 1 - dy / (kRadius * 1.9) : 1;
    const double inside = std::hypot(dx / std::max(squeeze, 0.05), dy) - kRadius;
    if (inside < 0 && y < 56) {
        const double stripe = std::fmod(std::atan2(dx / std::max(squeeze, 0.05), kRadius) / kPi * 8 + 16, 2);
        Colour envelope = stripe < 1 ? Colour{0.85, 0.15, 0.15} : Colour{0.98, 0.85, 0.25};
        const double light = 0.75 + 0.25 * (-dx - dy) / kRadius; // lit from the top left
        envelope = {envelope.r * light, envelope.g * light, envelope.b * light};
        c = mix(envelope, Colour{0.2, 0.1, 0.1}, smoothstep(-1.5, 0, inside));
    }
    // Ropes from the envelope to the basket.
    for (double side : {-1.0, 1.0}) {
        const double t = (y - 52) / 9;
        if (t >= 0 && t <= 1 && std::abs(x - (kCentreX + side * (9 - 4 * t))) < 0.6)
            c = Colour{0.25, 0.18, 0.12};
    }
    // The basket, wicker-banded.
    if (y >= 61 && y < 70 && std::abs(x - kCentreX) < 6 - (y - 61) * 0.15)
        c = std::fmod(y, 3) < 1.5 ? Colour{0.55, 0.36, 0.18} : Colour{0.42, 0.27, 0.13};
    return c;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("Usage: trelvane-sample-pictures FOLDER\n"
                   "Writes the preview's sample pictures dunmerrow.png (a 520 x 240 backdrop)\n"
                   "and tavro.png (a 100 x 72 moving picture) into FOLDER.\n",
                   argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const std::string folder = argv[1];
    for (const auto& [name, picture] : {std::pair{"dunmerrow.png", render(520, 240, backdrop)},
                                        std::pair{"tavro.png", render(100, 72, balloon)}}) {
        const std::string error = writePng(folder + "/" + name, picture);
        if (!error.empty()) {
            std::fprintf(stderr, "trelvane-sample-pictures: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
