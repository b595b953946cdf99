/*
 * A registrar built during static initialisation makes its bytes findable by name, as a view of
 * the same array and not a copy.
 */
#include "platform/classes/Resources.h"

#include <gtest/gtest.h>

namespace {
const std::uint8_t kData[] = {'T', 'P', 'F', '0', 1, 2};
const TResourceRegistrar kRegistrar("TTESTRES", kData, sizeof kData);

TEST(Resources, RegisteredAtStartAndFoundByNameInAnyCase) {
  auto found = FindResource("ttestres");
  EXPECT_EQ(found.data(), kData);
  EXPECT_EQ(found.size(), sizeof kData);
  EXPECT_TRUE(FindResource("TFORM9").empty());
}
}  // namespace
