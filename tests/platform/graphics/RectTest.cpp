// Containment, overlap and bounding rectangle, with the edge cases the repaint queue meets.
#include <gtest/gtest.h>

#include "platform/graphics/TRect.h"

namespace {

struct TRectCase {
  const char* what;
  TRect a, b;
  bool aContainsB;
  TRect intersect, united;
};

// An intersection takes the larger left and top and the smaller right and bottom, and a side that
// would fall below its opposite is raised to it. For "apart" that is left 6 and right 2, raised to
// 6, so the empty result sits at (6, 7) and not at zero. An empty rectangle adds nothing to a
// union.
const TRectCase kCases[] = {
    {"inside", Rect(0, 0, 10, 10), Rect(2, 3, 5, 6), true, Rect(2, 3, 5, 6), Rect(0, 0, 10, 10)},
    {"same", Rect(1, 1, 4, 4), Rect(1, 1, 4, 4), true, Rect(1, 1, 4, 4), Rect(1, 1, 4, 4)},
    {"overlap", Rect(0, 0, 6, 6), Rect(4, 2, 9, 8), false, Rect(4, 2, 6, 6), Rect(0, 0, 9, 8)},
    // Right and Bottom are exclusive: touching edges do not overlap.
    {"touching", Rect(0, 0, 5, 5), Rect(5, 0, 8, 5), false, Rect(5, 0, 5, 5), Rect(0, 0, 8, 5)},
    {"apart", Rect(0, 0, 2, 2), Rect(6, 7, 9, 9), false, Rect(6, 7, 6, 7), Rect(0, 0, 9, 9)},
    {"empty b", Rect(2, 2, 4, 4), Rect(20, 20, 20, 25), true, Rect(20, 20, 20, 20),
     Rect(2, 2, 4, 4)},
    {"empty a", Rect(-3, 0, -3, 0), Rect(1, 2, 3, 4), false, Rect(1, 2, 1, 2), Rect(1, 2, 3, 4)},
};

TEST(Rect, ContainsIntersectUnion) {
  for (const TRectCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a.Contains(c.b), c.aContainsB);
    EXPECT_EQ(c.a.Intersect(c.b), c.intersect);
    EXPECT_TRUE(c.a.Intersect(c.b).IsEmpty() || c.a.Contains(c.a.Intersect(c.b)));
    EXPECT_EQ(c.a.Union(c.b), c.united);
    EXPECT_EQ(c.b.Union(c.a), c.united);
    // For "empty b" this holds although (20, 20) lies far outside the union, because an empty
    // rectangle counts as contained.
    EXPECT_TRUE(c.united.Contains(c.a) && c.united.Contains(c.b));
  }
}

}  // namespace
