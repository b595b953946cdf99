/*
 * Draws ellipses of many sizes and judges their shape by properties instead of stored pictures.
 * Draw turns one ellipse into a grid of 0 and 1, and the other helpers work on such grids: one
 * checks symmetry and contact with the sides, one derives the rim of a filled shape, one counts
 * connected pieces. The filled shape acts as the reference, and the outline drawn by the pen must
 * equal the rim computed from it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/TBitmap.h"

namespace {

// Width of the white frame around the box, in which stray pixels become visible.
constexpr int kMargin = 2;

// The box's pixels as a grid of 0/1 (set = not white); fails when anything lies outside the box.
std::vector<std::vector<int>> Draw(int w, int h, bool fill, bool outline) {
  TBitmap bmp;
  bmp.SetSize(w + 2 * kMargin, h + 2 * kMargin);
  TCanvas& c = bmp.Canvas();
  c.Brush().Color = clBlack;
  // Both pen and brush are black, so a grid does not tell them apart. The two flags decide which
  // of them draws at all.
  c.Brush().Style = fill ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
  c.Pen().Color = clBlack;
  c.Pen().Style = outline ? TPenStyle::psSolid : TPenStyle::psClear;
  c.Ellipse(kMargin, kMargin, kMargin + w, kMargin + h);
  std::vector<std::vector<int>> grid(h, std::vector<int>(w));
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      bool set = c.Pixel(x, y) != clWhite;
      // Bitmap coordinates turn into box coordinates, so bitmap pixel (2, 2) is grid[0][0] and
      // anything negative lies in the frame.
      int bx = x - kMargin, by = y - kMargin;
      if (bx < 0 || by < 0 || bx >= w || by >= h)
        EXPECT_FALSE(set) << w << "x" << h << " outside at " << bx << "," << by;
      else
        grid[by][bx] = set;
    }
  return grid;
}

// Compares each pixel with its half-turn and its left-right mirror image; together these also
// imply top-bottom symmetry. At least one pixel must lie on each side of the box, so the ellipse
// may not come out too small.
void ExpectSymmetricAndTouching(const std::vector<std::vector<int>>& g, int w, int h) {
  bool left = false, right = false, top = false, bottom = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(g[y][x], g[h - 1 - y][w - 1 - x]) << w << "x" << h << " at " << x << "," << y;
      EXPECT_EQ(g[y][x], g[y][w - 1 - x]) << w << "x" << h << " at " << x << "," << y;
      if (g[y][x]) {
        left |= x == 0, right |= x == w - 1, top |= y == 0, bottom |= y == h - 1;
      }
    }
  EXPECT_TRUE(left && right && top && bottom) << w << "x" << h;
}

// Filled pixels with a 4-neighbour outside the filled shape.
std::vector<std::vector<int>> Rim(const std::vector<std::vector<int>>& f, int w, int h) {
  // Positions outside the box count as empty, so a filled pixel on the box edge belongs to the
  // rim. In a full 3 by 3 block only the centre does not.
  auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && f[y][x]; };
  std::vector<std::vector<int>> rim(h, std::vector<int>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rim[y][x] = f[y][x] && !(at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1));
  return rim;
}

// Counts groups of set pixels in which diagonal neighbours count as joined. It takes the grid by
// value because the search clears what it visits.
int Components8(std::vector<std::vector<int>> g, int w, int h) {
  int n = 0;
  for (int y0 = 0; y0 < h; ++y0)
    for (int x0 = 0; x0 < w; ++x0) {
      if (!g[y0][x0]) continue;
      ++n;
      std::vector<std::pair<int, int>> stack{{x0, y0}};
      g[y0][x0] = 0;
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < w && ny < h && g[ny][nx]) {
              // Cleared when pushed and not when popped, so a pixel with several set neighbours
              // enters the stack once.
              g[ny][nx] = 0;
              stack.push_back({nx, ny});
            }
          }
      }
    }
  return n;
}

// The sizes mix single pixels, one-pixel lines, very thin boxes, even and odd sides and large wide
// shapes, where centring and rounding behave differently.
const std::pair<int, int> kBoxes[] = {
    {1, 1}, {1, 5}, {2, 2},  {3, 3},   {2, 9},    {3, 40},   {40, 3},   {60, 2},   {100, 1}, {7, 7},
    {8, 8}, {9, 6}, {10, 5}, {17, 12}, {110, 30}, {201, 49}, {245, 42}, {129, 38}, {50, 51},
};

TEST(Ellipse, FilledAndOutlineStayInsideAreSymmetricAndTouchEachSide) {
  for (auto [w, h] : kBoxes) {
    auto filled = Draw(w, h, true, false);
    ExpectSymmetricAndTouching(filled, w, h);
    auto outline = Draw(w, h, false, true);
    ExpectSymmetricAndTouching(outline, w, h);
  }
}

TEST(Ellipse, OutlineIsTheFilledShapesRim) {
  for (auto [w, h] : kBoxes) {
    auto filled = Draw(w, h, true, false);
    EXPECT_EQ(Draw(w, h, false, true), Rim(filled, w, h)) << w << "x" << h;
    EXPECT_EQ(Draw(w, h, true, true), filled) << w << "x" << h;  // outline included in the shape
    // The rim may step diagonally, but it has to form one closed piece without gaps, even in the
    // thin boxes.
    EXPECT_EQ(Components8(Rim(filled, w, h), w, h), 1) << w << "x" << h;
  }
}

TEST(Ellipse, PenAndBrushColoursSplitRimAndInside) {
  TBitmap bmp;
  bmp.SetSize(30, 20);
  TCanvas& c = bmp.Canvas();
  c.Pen().Color = clRed;
  c.Brush().Color = clBlue;
  c.Ellipse(0, 0, 30, 20);
  // Samples the centre, the left and top extremes and a corner. The corner lies in the box but
  // outside the ellipse, so it stays white.
  EXPECT_EQ(c.Pixel(15, 10), clBlue);
  EXPECT_EQ(c.Pixel(0, 10), clRed);
  EXPECT_EQ(c.Pixel(15, 0), clRed);
  EXPECT_EQ(c.Pixel(0, 0), clWhite);
}

// A wide button keeps the look of an ellipse: its top row is a short run, not a flat lid.
TEST(Ellipse, ShapeFollowsTheEllipse) {
  // The middle of the top row lies 14.5 below the half height of 15, where an exact ellipse is 2 *
  // 55 * sqrt(1 - (14.5 / 15)^2), or about 28 pixels wide. The limits of 10 and 40 leave room for
  // rounding. Row 15 lies next to the centre and spans the full width.
  auto f = Draw(110, 30, true, false);
  int top = 0, middle = 0;
  for (int x = 0; x < 110; ++x) top += f[0][x], middle += f[15][x];
  EXPECT_EQ(middle, 110);
  EXPECT_GT(top, 10);
  EXPECT_LT(top, 40);
}

}  // namespace
