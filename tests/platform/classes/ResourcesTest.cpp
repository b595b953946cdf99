/*
 * Checks that a resource registered by a static object before the tests run is found by name in
 * any case, and that ownership of bytes goes by address range, not content.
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

TEST(Resources, BytesWhollyInsideOneAreTheProgramsOwn) {
  const std::span<const std::uint8_t> all(kData, sizeof kData);
  EXPECT_TRUE(IsResourceBytes(all));
  EXPECT_TRUE(IsResourceBytes(all.subspan(2, 3)));
  EXPECT_TRUE(IsResourceBytes(all.subspan(6)));  // empty, at its end
  // Equal bytes at another address: a check that compared contents would accept them.
  const std::uint8_t copy[sizeof kData] = {'T', 'P', 'F', '0', 1, 2};
  EXPECT_FALSE(IsResourceBytes({copy, sizeof copy}));
  EXPECT_FALSE(IsResourceBytes({kData + 2, sizeof kData}));  // past its end
}
}  // namespace
