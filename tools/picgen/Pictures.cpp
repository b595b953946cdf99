#include "tools/picgen/Pictures.h"

#include <algorithm>
#include <cstdint>

namespace {

// The 256 colours: eight hues of 32 shades each, dark to light.
enum Hue : int { kWood, kRed, kGreen, kBlue, kOchre, kPlum, kPaper, kWall, kHues };
constexpr int kShades = 32;

struct Rgb {
  double r, g, b;
};

constexpr Rgb kRamps[kHues][3] = {
    {{58, 34, 20}, {142, 96, 58}, {226, 186, 138}},      // wood
    {{62, 22, 24}, {150, 66, 58}, {226, 168, 150}},      // dusty red
    {{28, 50, 34}, {96, 130, 88}, {200, 218, 180}},      // sage green
    {{26, 38, 66}, {82, 106, 146}, {188, 202, 224}},     // slate blue
    {{78, 54, 14}, {186, 142, 52}, {248, 224, 150}},     // ochre, gilding
    {{48, 26, 48}, {118, 72, 108}, {208, 172, 198}},     // plum
    {{118, 104, 86}, {214, 200, 174}, {255, 250, 236}},  // paper
    {{52, 70, 66}, {120, 150, 138}, {206, 224, 210}},    // wall, soft green-grey
};

std::vector<std::uint32_t> SuitePalette() {
  std::vector<std::uint32_t> pal;
  for (const auto& ramp : kRamps)
    for (int i = 0; i < kShades; ++i) {
      double t = static_cast<double>(i) / (kShades - 1) * 2;
      const Rgb& a = ramp[t < 1 ? 0 : 1];
      const Rgb& b = ramp[t < 1 ? 1 : 2];
      double u = t < 1 ? t : t - 1;
      auto mix = [u](double p, double q) {
        return static_cast<std::uint32_t>(p + (q - p) * u + 0.5);
      };
      pal.push_back(mix(a.r, b.r) << 16 | mix(a.g, b.g) << 8 | mix(a.b, b.b));
    }
  return pal;
}

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}
double Rand(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  return (Hash(x, y, seed) & 0xFFFFFF) / 16777216.0;
}

// Smooth value noise in [0, 1) with cells of sx by sy pixels.
double Noise(double x, double y, double sx, double sy, std::uint32_t seed) {
  double fx = x / sx, fy = y / sy;
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  double u = fx - ix, v = fy - iy;
  u = u * u * (3 - 2 * u);
  v = v * v * (3 - 2 * v);
  auto at = [&](int dx, int dy) {
    return Rand(static_cast<std::uint32_t>(ix + dx), static_cast<std::uint32_t>(iy + dy), seed);
  };
  double top = at(0, 0) + (at(1, 0) - at(0, 0)) * u;
  double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * u;
  return top + (bottom - top) * v;
}

// A picture of (hue, shade 0..1) pairs, turned into palette indices with ordered dithering.
class ShadeCanvas {
 public:
  ShadeCanvas(int w, int h) : w_(w), h_(h), hue_(w * h, kWall), shade_(w * h, 0.5) {}
  int W() const { return w_; }
  int H() const { return h_; }
  void Set(int x, int y, Hue hue, double shade) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    hue_[y * w_ + x] = hue;
    shade_[y * w_ + x] = shade;
  }
  double Shade(int x, int y) const { return shade_[y * w_ + x]; }
  Hue HueAt(int x, int y) const { return hue_[y * w_ + x]; }
  void Darken(int x, int y, double by) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    shade_[y * w_ + x] -= by;
  }
  void Fill(int x0, int y0, int x1, int y1, Hue hue, double shade) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, hue, shade);
  }

  IndexedPicture Indexed() const {
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    IndexedPicture pic;
    pic.Width = w_;
    pic.Height = h_;
    pic.Palette = SuitePalette();
    pic.Pixels.resize(static_cast<std::size_t>(w_) * h_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        double level = std::clamp(Shade(x, y), 0.0, 1.0) * (kShades - 1);
        int base = static_cast<int>(level);
        if (level - base > (kBayer[y & 3][x & 3] + 0.5) / 16) ++base;
        base = std::min(base, kShades - 1);
        pic.At(x, y) = static_cast<std::uint8_t>(HueAt(x, y) * kShades + base);
      }
    return pic;
  }

 private:
  int w_, h_;
  std::vector<Hue> hue_;
  std::vector<double> shade_;
};

// Wood with its grain along x (horizontal) or along y.
double WoodShade(int x, int y, double base, bool grainAlongX, std::uint32_t seed) {
  double a = grainAlongX ? x : y, b = grainAlongX ? y : x;
  double grain = Noise(a, b, 90, 3.5, seed) * 0.10 + Noise(a, b, 23, 1.3, seed + 1) * 0.05;
  return base + grain - 0.075;
}

void WoodPanel(ShadeCanvas& c, int x0, int y0, int x1, int y1, double base, bool alongX,
               std::uint32_t seed) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) c.Set(x, y, kWood, WoodShade(x, y, base, alongX, seed));
}

// A raised edge: light on the top/left line, dark on the bottom/right line.
void Bevel(ShadeCanvas& c, int x0, int y0, int x1, int y1, double light, double dark) {
  for (int x = x0; x < x1; ++x) {
    c.Darken(x, y0, -light);
    c.Darken(x, y1 - 1, dark);
  }
  for (int y = y0; y < y1; ++y) {
    c.Darken(x0, y, -light);
    c.Darken(x1 - 1, y, dark);
  }
}

// One compartment of a bookcase: a dark back, books standing on its floor, now and then a small
// stack lying flat, and the shadow of the board above.
void Shelf(ShadeCanvas& c, int x0, int y0, int x1, int y1, std::uint32_t seed, bool bright) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) c.Set(x, y, kWood, WoodShade(x, y, 0.22, false, seed + 7));
  static constexpr Hue kBookHues[] = {kRed, kGreen, kBlue, kOchre, kPlum, kPaper, kRed, kBlue};
  const int h = y1 - y0;
  int x = x0 + 2 + static_cast<int>(Rand(seed, 1, 3) * 6);
  for (std::uint32_t n = 0; x < x1 - 4; ++n) {
    double r = Rand(seed, n, 11);
    if (r < 0.07 && x + 48 < x1) {  // a stack of books lying flat
      int sx = x + 2, count = 2 + static_cast<int>(Rand(seed, n, 12) * 3), top = y1;
      for (int k = 0; k < count; ++k) {
        int bw = 34 + static_cast<int>(Rand(seed + k, n, 13) * 10);
        int bh = 7 + static_cast<int>(Rand(seed + k, n, 14) * 5);
        Hue hue = kBookHues[Hash(seed + k, n, 15) % 8];
        double base = (bright ? 0.55 : 0.46) + Rand(seed + k, n, 16) * 0.1;
        for (int yy = top - bh; yy < top; ++yy)
          for (int xx = sx; xx < sx + bw; ++xx) {
            double v = static_cast<double>(yy - (top - bh)) / (bh - 1);
            c.Set(xx, yy, hue, base + 0.12 * (1 - (2 * v - 1) * (2 * v - 1)) - 0.06);
          }
        for (int xx = sx; xx < sx + bw; ++xx) c.Darken(xx, top - 1, 0.1);
        top -= bh;
        sx += static_cast<int>(Rand(seed + k, n, 17) * 5) - 2;
      }
      x += 52;
      continue;
    }
    if (r < 0.11) {  // a gap
      x += 3 + static_cast<int>(Rand(seed, n, 18) * 5);
      continue;
    }
    int bw = 9 + static_cast<int>(Rand(seed, n, 19) * 13);
    if (x + bw > x1 - 2) break;
    int bh = static_cast<int>(h * (0.62 + Rand(seed, n, 20) * 0.3));
    Hue hue = kBookHues[Hash(seed, n, 21) % 8];
    double base = (bright ? 0.56 : 0.46) + Rand(seed, n, 22) * 0.12 - (hue == kPaper ? 0.14 : 0);
    int top = y1 - bh;
    bool bands = Rand(seed, n, 23) < 0.55;
    bool label = !bands && Rand(seed, n, 24) < 0.5;
    for (int yy = top; yy < y1; ++yy)
      for (int xx = x; xx < x + bw; ++xx) {
        double u = (xx - x + 0.5) / bw;
        double s = base + 0.16 * (1 - (2 * u - 1) * (2 * u - 1)) - 0.08;
        if (xx == x || xx == x + bw - 1) s -= 0.12;
        if (yy == top) s += 0.06;
        Hue pixelHue = hue;
        int fromTop = yy - top, fromBottom = y1 - 1 - yy;
        if (bands && hue != kOchre &&
            (fromTop == 6 || fromTop == 9 || fromBottom == 7 || fromBottom == 10)) {
          pixelHue = kOchre;
          s = 0.55 + 0.15 * (1 - (2 * u - 1) * (2 * u - 1));
        }
        if (label && hue != kPaper && fromTop >= bh / 4 && fromTop < bh / 4 + 14 && u > 0.2 &&
            u < 0.8) {
          pixelHue = kPaper;
          s = 0.6 + 0.1 * (1 - (2 * u - 1) * (2 * u - 1));
        }
        c.Set(xx, yy, pixelHue, s);
      }
    x += bw + (Rand(seed, n, 25) < 0.2 ? 1 : 0);
  }
  // The board above casts a soft shadow; the floor of the compartment darkens toward the back.
  for (int y = y0; y < std::min(y1, y0 + 14); ++y)
    for (int xx = x0; xx < x1; ++xx) c.Darken(xx, y, 0.13 * (1 - (y - y0) / 14.0));
  for (int y = y0; y < y1; ++y) {
    for (int k = 0; k < 6; ++k) {
      c.Darken(x0 + k, y, 0.08 * (1 - k / 6.0));
      c.Darken(x1 - 1 - k, y, 0.08 * (1 - k / 6.0));
    }
  }
}

// Light from above left, falling off gently.
void Lighting(ShadeCanvas& c, double strength) {
  for (int y = 0; y < c.H(); ++y)
    for (int x = 0; x < c.W(); ++x) {
      double dx = (x - c.W() * 0.3) / c.W(), dy = (y - c.H() * 0.2) / c.H();
      c.Darken(x, y, strength * (dx * dx + dy * dy));
    }
}

}  // namespace

IndexedPicture ToolmenuBackground() {
  const int w = 501, h = 434;
  ShadeCanvas c(w, h);
  const int panel = 126, upright = 492, cornice = 16, plinth = 392;
  // Side panel under the button column: one calm board with vertical grain and a sunk field.
  WoodPanel(c, 0, 0, panel, h, 0.50, false, 101);
  Bevel(c, 0, 0, panel, h, 0.0, 0.10);
  for (int x = 0; x < 3; ++x)  // outer edge, also seen again at the right where the tile repeats
    for (int y = 0; y < h; ++y) c.Darken(x, y, 0.10 - x * 0.02);
  Bevel(c, 118, 6, panel - 2, plinth - 4, 0.08, 0.10);
  // Top rail, right upright and plinth.
  WoodPanel(c, panel, 0, w, cornice, 0.52, true, 102);
  Bevel(c, panel, 0, w, cornice, 0.08, 0.12);
  WoodPanel(c, upright, cornice, w, plinth, 0.48, false, 103);
  for (int y = cornice; y < plinth; ++y) c.Darken(upright, y, 0.12);
  for (int x = w - 3; x < w; ++x)  // matches the left edge where the next tile begins
    for (int y = 0; y < h; ++y) c.Darken(x, y, 0.04);
  WoodPanel(c, 0, plinth, w, h, 0.46, true, 104);
  Bevel(c, 0, plinth, w, h, 0.10, 0.0);
  Bevel(c, 0, plinth + 4, w, plinth + 6, 0.0, 0.06);
  // Four compartments with their boards.
  const int boards[] = {cornice, 107, 201, 295, plinth};
  for (int i = 0; i < 4; ++i) {
    int top = boards[i] + (i == 0 ? 0 : 10);
    Shelf(c, panel, top, upright, boards[i + 1], 200 + i, false);
    if (i > 0) {
      WoodPanel(c, panel, boards[i], upright, boards[i] + 10, 0.55, true, 110 + i);
      Bevel(c, panel, boards[i], upright, boards[i] + 10, 0.09, 0.14);
    }
  }
  Lighting(c, 0.10);
  return c.Indexed();
}

IndexedPicture ReadingCornerBackground() {
  const int w = 450, h = 390;
  ShadeCanvas c(w, h);
  const int caseLeft = 292, floorTop = 318;
  // Wall: soft green-grey with faint wide stripes, calm under the buttons.
  for (int y = 0; y < floorTop; ++y)
    for (int x = 0; x < caseLeft; ++x) {
      double stripe = ((x / 18) % 2) ? 0.025 : 0.0;
      c.Set(x, y, kWall, 0.60 + stripe + Noise(x, y, 40, 40, 301) * 0.05);
    }
  // Wainscot rail on the wall, then a wooden floor seen from the front.
  WoodPanel(c, 0, floorTop - 8, caseLeft, floorTop, 0.56, true, 302);
  Bevel(c, 0, floorTop - 8, caseLeft, floorTop, 0.10, 0.14);
  for (int y = floorTop; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int plank = (y - floorTop) / 12;
      double s = WoodShade(x + plank * 97, y, 0.50, true, 303 + plank);
      if ((y - floorTop) % 12 == 0) s -= 0.12;
      c.Set(x, y, kWood, s - (y - floorTop) * 0.0012);
    }
  // A small reading table with an open book, between the buttons and Quitter.
  const int tx0 = 268 - 150, tx1 = 268 - 6, ty = 272;
  WoodPanel(c, tx0, ty, tx1, ty + 8, 0.60, true, 304);
  Bevel(c, tx0, ty, tx1, ty + 8, 0.10, 0.14);
  for (int leg : {tx0 + 10, tx1 - 18})
    for (int y = ty + 8; y < floorTop + 8; ++y)
      for (int x = leg; x < leg + 8; ++x)
        c.Set(x, y, kWood, WoodShade(x, y, 0.46, false, 305) + (x == leg ? 0.06 : 0));
  for (int x = tx0 + 4; x < tx1 - 4; ++x) c.Darken(x, ty + 8, 0.1);
  // The open book: two pages curving up from the gutter, on a red cover.
  const int bx0 = tx0 + 22, bx1 = tx1 - 22, gutter = (bx0 + bx1) / 2, base = ty - 1;
  for (int x = bx0 - 3; x < bx1 + 3; ++x)
    for (int y = base - 3; y <= base; ++y) c.Set(x, y, kRed, 0.42 + (y == base - 3 ? 0.08 : 0));
  for (int x = bx0; x < bx1; ++x) {
    double u = std::abs(x - gutter) / static_cast<double>(gutter - bx0);  // 0 at the gutter
    int top = base - 4 - static_cast<int>(26 + 8 * u - 10 * u * u * u * u);
    for (int y = top; y < base - 3; ++y) {
      double s = 0.80 + 0.12 * u - (std::abs(x - gutter) < 3 ? 0.12 : 0);
      if (y == top) s -= 0.10;
      int line = y - top - 5;
      bool text = line >= 0 && line % 4 == 0 && u > 0.12 && u < 0.9 && y < base - 7;
      c.Set(x, y, kPaper, text ? s - 0.25 : s);
    }
  }
  // Bookcase on the right.
  WoodPanel(c, caseLeft, 0, w, floorTop + 6, 0.50, false, 306);
  Bevel(c, caseLeft, 0, caseLeft + 8, floorTop + 6, 0.08, 0.12);
  for (int y = 0; y < floorTop + 6; ++y)
    for (int k = 0; k < 5; ++k) c.Darken(caseLeft - 1 - k, y, 0.07 * (1 - k / 5.0));
  const int boards[] = {8, 84, 160, 236, floorTop - 4};
  for (int i = 0; i < 4; ++i) {
    int top = boards[i] + (i == 0 ? 0 : 9);
    Shelf(c, caseLeft + 8, top, w, boards[i + 1], 400 + i, true);
    if (i > 0) {
      WoodPanel(c, caseLeft + 8, boards[i], w, boards[i] + 9, 0.56, true, 310 + i);
      Bevel(c, caseLeft + 8, boards[i], w, boards[i] + 9, 0.09, 0.14);
    }
  }
  WoodPanel(c, caseLeft, floorTop - 4, w, floorTop + 6, 0.50, true, 320);
  Bevel(c, caseLeft, floorTop - 4, w, floorTop + 6, 0.10, 0.12);
  Lighting(c, 0.12);
  return c.Indexed();
}

IndexedPicture SuiteIcon(std::vector<bool>* mask) {
  enum : std::uint8_t {
    kClear,
    kOutline,
    kShelfDark,
    kShelf,
    kShelfLight,
    kCoverDark,
    kCover,
    kPage,
    kPageShade,
    kLine,
    kRibbon,
    kBook2,
    kBook2Light,
    kBook3,
    kBook3Light,
    kGold
  };
  IndexedPicture pic;
  pic.Width = pic.Height = 32;
  pic.Pixels.assign(32 * 32, kClear);
  pic.Palette = {0x000000, 0x2A1A10, 0x6B4022, 0x9A6434, 0xC8925A, 0x1E2E6E, 0x3A58B0, 0xFFF8E6,
                 0xD8CCB0, 0x7A7060, 0xC02828, 0x8C2A2A, 0xC05848, 0x2E6A3A, 0x58A060, 0xE8C040};
  auto put = [&](int x, int y, std::uint8_t v) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.At(x, y) = v;
  };
  // Shelf board across the bottom, with its shadow beneath.
  for (int x = 0; x < 32; ++x) {
    put(x, 25, kShelfLight);
    put(x, 26, kShelf);
    put(x, 27, kShelf);
    put(x, 28, kShelfDark);
    put(x, 29, kOutline);
  }
  // Two upright books at the left end of the shelf.
  for (int y = 6; y < 25; ++y) {
    for (int x = 1; x < 5; ++x) put(x, y, x == 1 ? kBook2Light : kBook2);
    put(0, y, kOutline);
    put(5, y, kOutline);
  }
  for (int x = 0; x < 6; ++x) put(x, 5, kOutline);
  for (int x = 1; x < 5; ++x) put(x, 9, kGold), put(x, 20, kGold);
  for (int y = 9; y < 25; ++y) {
    for (int x = 6; x < 9; ++x) put(x, y, x == 6 ? kBook3Light : kBook3);
    put(9, y, kOutline);
  }
  for (int x = 6; x < 10; ++x) put(x, 8, kOutline);
  for (int x = 6; x < 9; ++x) put(x, 12, kGold);
  // The open book lying on the shelf: cover, two pages rising from the gutter, lines of text.
  const int left = 11, right = 31, gutter = 21;
  // Height of the page tops above the gutter line, by distance from the gutter.
  static constexpr int kRise[11] = {0, 1, 2, 2, 3, 3, 3, 3, 2, 1, 0};
  for (int x = left; x <= right; ++x) {
    put(x, 24, kCoverDark);
    put(x, 23, kCover);
  }
  for (int x = left + 1; x < right; ++x) {
    int d = std::abs(x - gutter);
    int top = 13 - kRise[std::min(d, 10)];
    put(x, top, kOutline);
    for (int y = top + 1; y < 23; ++y) put(x, y, d < 2 ? kPageShade : kPage);
    if (d >= 2 && d <= 8)
      for (int y = top + 3; y < 21; y += 2) put(x, y, kLine);
    put(x, 22, kPageShade);
  }
  for (int y = 13; y < 23; ++y) put(left, y, kOutline), put(right, y, kOutline);
  for (int y = 14; y < 26; ++y) put(gutter + 1, y, y < 23 ? kPageShade : kRibbon);
  put(gutter + 1, 26, kRibbon);
  mask->assign(32 * 32, false);
  for (int i = 0; i < 32 * 32; ++i) (*mask)[i] = pic.Pixels[i] == kClear;
  return pic;
}
