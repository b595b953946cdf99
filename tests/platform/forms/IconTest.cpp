#include <gtest/gtest.h>

#include <vector>

#include "platform/forms/TIcon.h"

namespace {

// A 2x2 4-bit icon: colours 1 and 2, the bottom-right pixel masked out.
TEST(Icon, DecodesColoursAndMask) {
  std::vector<std::uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 2, 16, 0, 1, 0, 4, 0};
  std::vector<std::uint8_t> img = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 4, 0};
  img.resize(40, 0);
  std::uint8_t palette[16][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
  img.insert(img.end(), &palette[0][0], &palette[0][0] + 64);
  // Rows bottom-up, 4 bytes each: bottom row (2, 1), top row (1, 2).
  img.insert(img.end(), {0x21, 0, 0, 0, 0x12, 0, 0, 0});
  img.insert(img.end(), {0x40, 0, 0, 0, 0x00, 0, 0, 0});  // mask: bottom row's right pixel
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) ico.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(img.size()));
  put32(22);
  ico.insert(ico.end(), img.begin(), img.end());
  TIcon icon;
  icon.SetData(ico);
  std::vector<std::uint32_t> argb;
  int w, h;
  ASSERT_TRUE(icon.Decode(argb, w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(argb, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0x00FF0000}));
  icon.SetData({0, 0, 1, 0});
  EXPECT_FALSE(icon.Decode(argb, w, h));
}

}  // namespace
