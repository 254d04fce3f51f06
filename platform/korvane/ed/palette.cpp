// The host's colour palette: 255 index colours.
#include <algorithm>
#include <array>
#include <cmath>

#include "korvane/ed/kved_graphics.h"

namespace {

// 1 to 9 fixed; 10 to 249 in 24 hues of 15 degrees, ten shades each (five brightnesses, each
// pure and mixed half with grey of its brightness); 250 to 255 greys from dark to white.
std::array<int32_t, 256> makePalette() {
  std::array<int32_t, 256> p{};
  auto rgb = [](int r, int g, int b) { return static_cast<int32_t>((r << 16) | (g << 8) | b); };
  const int32_t fixed[10] = {0,
                             rgb(255, 0, 0),
                             rgb(255, 255, 0),
                             rgb(0, 255, 0),
                             rgb(0, 255, 255),
                             rgb(0, 0, 255),
                             rgb(255, 0, 255),
                             rgb(255, 255, 255),
                             rgb(128, 128, 128),
                             rgb(192, 192, 192)};
  for (int i = 1; i < 10; ++i) p[static_cast<size_t>(i)] = fixed[i];
  const double value[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
  for (int i = 10; i < 250; ++i) {
    const double hue = (i / 10 - 1) * 15.0;
    const double v = value[(i % 10) / 2];
    const bool half = i % 2 == 1;
    // Hue to a pure colour, then the brightness; odd shades halfway to white at that brightness.
    const double h = hue / 60.0;
    const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
      case 0: r = 1, g = x; break;
      case 1: r = x, g = 1; break;
      case 2: g = 1, b = x; break;
      case 3: g = x, b = 1; break;
      case 4: r = x, b = 1; break;
      default: r = 1, b = x; break;
    }
    auto channel = [&](double c) {
      if (half) c = (c + 1) / 2;
      return static_cast<int>(std::lround(std::clamp(c * v, 0.0, 1.0) * 255));
    };
    p[static_cast<size_t>(i)] = rgb(channel(r), channel(g), channel(b));
  }
  const int greys[6] = {51, 91, 132, 173, 214, 255};
  for (int i = 0; i < 6; ++i) p[static_cast<size_t>(250 + i)] = rgb(greys[i], greys[i], greys[i]);
  return p;
}

}  // namespace

int32_t kvedGetRGB(int colorIndex) {
  static const std::array<int32_t, 256> palette = makePalette();
  if (colorIndex < 1 || colorIndex > 255) return 0;
  return palette[static_cast<size_t>(colorIndex)];
}
