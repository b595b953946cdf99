#include "platform/rtl/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>

// The shortcuts give what the library gives: halves to even, negatives, signed zeros, the edges
// of the shortcuts' ranges and past them.
TEST(Rounding, AsTheLibrary) {
  const double cases[] = {0.0,          -0.0,       0.49999999999999994,
                          0.5,          1.5,        2.5,
                          -0.5,         -1.5,       -2.5,
                          2.4,          -2.6,       3.0000001,
                          -3.0001,      1e-300,     -1e-300,
                          1e9 - 0.5,    -1e9 + 0.5, 123456.5,
                          1e9 + 1,      -1e9 - 1,   2147483000.7,
                          -2147483000.2};
  for (double v : cases) {
    SCOPED_TRACE(v);
    EXPECT_EQ(RoundNearest(v), static_cast<int>(std::nearbyint(v)));
    EXPECT_EQ(RoundDown(v), static_cast<int>(std::floor(v)));
    EXPECT_EQ(RoundUp(v), static_cast<int>(std::ceil(v)));
  }
}
