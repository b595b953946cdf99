// A table made from a list of functions, filled from the library that has them; a missing
// library, or a function the library lacks, is an error that names it.
#include "platform/late/LateLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/late/Fontconfig.h"
#include "platform/late/Systemd.h"

// Declared here, in no library.
extern "C" double tzv_late_nowhere(double);

#define TZV_MATH_FUNCTIONS(X) X(cbrt) X(hypot)
#define TZV_LACKING_FUNCTIONS(X) X(cbrt) X(tzv_late_nowhere) X(hypot)
TZV_LATE_TABLE(MathCalls, TZV_MATH_FUNCTIONS);
TZV_LATE_TABLE(LackingCalls, TZV_LACKING_FUNCTIONS);

TEST(LateLibrary, FillsTheTableFromTheList) {
  late::Library<MathCalls> libm("libm.so.6");
  EXPECT_EQ(libm.Loaded(), nullptr);  // nothing before it is asked for
  const MathCalls* m = libm.Load();
  ASSERT_NE(m, nullptr) << libm.Error();
  EXPECT_DOUBLE_EQ(m->cbrt(27.0), 3.0);
  EXPECT_DOUBLE_EQ(m->hypot(3.0, 4.0), 5.0);
  EXPECT_EQ(libm.Loaded(), m);
  EXPECT_EQ(libm.Load(), m);
  EXPECT_TRUE(libm.Error().empty());
}

TEST(LateLibrary, SaysWhatIsMissing) {
  late::Library<MathCalls> none("libtzv-no-such-library.so.0");
  EXPECT_EQ(none.Load(), nullptr);
  EXPECT_EQ(none.Load(), nullptr);  // for good
  EXPECT_EQ(none.Loaded(), nullptr);
  EXPECT_NE(none.Error().find("libtzv-no-such-library.so.0"), std::string::npos) << none.Error();

  late::Library<LackingCalls> lacking("libm.so.6");
  EXPECT_EQ(lacking.Load(), nullptr);
  EXPECT_EQ(lacking.Error(), "libm.so.6 has no tzv_late_nowhere");
}

TEST(LateLibrary, TheProgramsLibrariesHaveAllTheyList) {
  ASSERT_NE(late::Systemd().Load(), nullptr) << late::Systemd().Error();
  EXPECT_NE(late::Sd().sd_bus_object_vtable_format, nullptr);
  ASSERT_NE(late::Fontconfig().Load(), nullptr) << late::Fontconfig().Error();
}
