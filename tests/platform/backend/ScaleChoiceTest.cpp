/*
 * Checks how settings become a whole window scale from 1 to 4, and where the window then goes. One
 * group of tests covers the reading of numbers and the choice of a scale from the environment or
 * from the Xft.dpi resource; the other covers lowering a wanted scale until the window fits, and
 * centring it. Each test feeds one function from fixed values, so the tests share no state and can
 * run in any order.
 */
#include "platform/backend/ScaleChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using backend::ParseSettingNumber;

TEST(ScaleChoice, SettingNumbers) {
  struct Case {
    const char* text;
    // Allows a decimal point. Signs other than one plus, exponents and names such as "inf" are
    // refused with it as well.
    bool fraction;
    std::optional<double> want;
  } cases[] = {
      {"2", false, 2},
      {" 2", false, 2},
      {"2 ", false, 2},
      {"\t3\t", false, 3},
      {"+2", false, 2},
      {" +4 ", false, 4},
      {"02", false, 2},
      {"0", false, 0},
      {"", false, std::nullopt},
      {"  ", false, std::nullopt},
      {"+", false, std::nullopt},
      {"-2", false, std::nullopt},
      {"2.0", false, std::nullopt},
      {"inf", false, std::nullopt},
      {"nan", false, std::nullopt},
      {"0x2", false, std::nullopt},
      {"1e1", false, std::nullopt},
      {"2 x", false, std::nullopt},
      {"2\n", false, std::nullopt},
      {"+ 2", false, std::nullopt},
      {"++2", false, std::nullopt},
      {"192", true, 192},
      {" 96.0 ", true, 96},
      {"+144", true, 144},
      {"120.5", true, 120.5},
      {"96.", true, 96},
      {".5", true, 0.5},
      {"inf", true, std::nullopt},
      {"infinity", true, std::nullopt},
      {"1e3", true, std::nullopt},
      {"9.6.1", true, std::nullopt},
      {".", true, std::nullopt},
      {"-96", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = ParseSettingNumber(c.text, c.fraction);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
    // A mismatch is reported by the check above; this guard keeps it from reading an empty
    // optional.
    if (got && c.want) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << '"' << c.text << '"';
    }
  }
  // Digits beyond any scale or dpi still parse, as a number far too large.
  EXPECT_GT(*ParseSettingNumber("99999999999999999999999", false), 4);
}

TEST(ScaleChoice, FromEnvironment) {
  struct Case {
    const char *tzv, *gdk;
    int scale;
    // decided means that the environment settles the scale, forced that TZV_SCALE did. A bad
    // TZV_SCALE still does both, with scale 1 and a complaint, and GDK_SCALE is not asked: "0"
    // with "2" gives 1. An empty one counts as unset. A GDK_SCALE of 9 is cut to 4 without
    // complaint.
    bool decided, forced, complains;
  } cases[] = {
      {nullptr, nullptr, 1, false, false, false},
      {"", "", 1, false, false, false},
      {"2", nullptr, 2, true, true, false},
      {" 3 ", "1", 3, true, true, false},
      {"+4", nullptr, 4, true, true, false},
      {"5", nullptr, 1, true, true, true},
      {"0", "2", 1, true, true, true},
      {"inf", nullptr, 1, true, true, true},
      {"2.5", nullptr, 1, true, true, true},
      {"99999999999999999999", nullptr, 1, true, true, true},
      {nullptr, "2", 2, true, false, false},
      {nullptr, " +2 ", 2, true, false, false},
      {nullptr, "9", 4, true, false, false},
      {nullptr, "0", 1, false, false, false},
      {nullptr, "1.5", 1, false, false, false},
      {nullptr, "inf", 1, false, false, false},
      {"", "3", 3, true, false, false},
  };
  for (const Case& c : cases) {
    // Starts out filled, so a function that leaves the text alone when all is well would fail the
    // check.
    std::string complaint = "left over";
    const backend::ScaleWish w = backend::ScaleFromEnvironment(c.tzv, c.gdk, complaint);
    const std::string what = std::string("TZV_SCALE=") + (c.tzv ? c.tzv : "(unset)") +
                             " GDK_SCALE=" + (c.gdk ? c.gdk : "(unset)");
    EXPECT_EQ(w.Scale, c.scale) << what;
    EXPECT_EQ(w.Decided, c.decided) << what;
    EXPECT_EQ(w.Forced, c.forced) << what;
    EXPECT_EQ(!complaint.empty(), c.complains) << what << ": " << complaint;
    if (c.complains) {
      // The complaint must quote the setting as it was given. The rows that complain all have a
      // TZV_SCALE, so the pointer is not null here.
      EXPECT_NE(complaint.find(std::string("TZV_SCALE=") + c.tzv), std::string::npos);
    }
  }
}

// The scale is the dpi divided by 96, rounded and kept from 1 to 4: 120 gives 1.25 and so 1, 144
// gives 1.5 and so 2, 960 gives 10 and so 4. The name must start its line and match in full, and
// an unreadable value does not stop the search, as the last row shows.
TEST(ScaleChoice, FromDpi) {
  struct Case {
    const char* resources;
    int scale;
  } cases[] = {
      {"", 1},
      {"Xft.dpi:\t192\n", 2},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 2},
      {"Xft.dpi:\t120", 1},
      {"Xft.dpi: 288.0 \n", 3},
      {"Xft.dpi:\t+384\n", 4},
      {"Xft.dpi:\t960\n", 4},
      {"Xft.dpi:\tinf\n", 1},
      {"Xft.dpi:\tnan\n", 1},
      {"Xft.dpi:\t0\n", 1},
      {"Xft.dpi:\t-192\n", 1},
      {"Xft.dpi:\t1e300\n", 1},
      {"Xft.dpi:\t99999999999999999999999999\n", 4},
      {"Xft.dpix:\t192\n", 1},
      {"  Xft.dpi:\t192\n", 1},
      {"Xft.dpi:\tgrand\nXft.dpi:\t192\n", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(backend::ScaleFromDpi(c.resources), c.scale) << '"' << c.resources << '"';
}

TEST(ScaleChoice, LargestThatFits) {
  struct Case {
    // The wanted scale, the window's size at scale 1, the frame's size, the area to fit in, and
    // the scale expected. At 2 the window is 1008 by 868, which just fills an area of that size,
    // so any frame pushes it down to 1.
    int wanted, w, h, fw, fh, aw, ah, want;
  } cases[] = {
      {2, 504, 434, 0, 0, 2048, 1536, 2},  // room enough
      {2, 504, 434, 0, 0, 640, 480, 1},    // the 4:3 screen of a school
      {3, 504, 434, 0, 0, 1280, 1024, 2},  // not 3, but not 1 either
      {4, 504, 434, 0, 0, 1280, 1024, 2},
      {2, 504, 434, 0, 0, 1008, 868, 2},   // exactly
      {2, 504, 434, 2, 21, 1008, 868, 1},  // the frame no longer fits
      {2, 504, 434, 2, 21, 1280, 824, 1},  // a panel's work area
      {2, 504, 434, 2, 21, 1280, 1024, 2},
      {1, 504, 434, 0, 0, 400, 300, 1},  // too large at any scale: 1
      {0, 504, 434, 0, 0, 2048, 1536, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(backend::FittingScale(c.wanted, c.w, c.h, c.fw, c.fh, c.aw, c.ah), c.want)
        << c.wanted << " for " << c.w << "x" << c.h << " + " << c.fw << "x" << c.fh << " in "
        << c.aw << "x" << c.ah;
}

TEST(ScaleChoice, CentredOrOnTheScreen) {
  EXPECT_EQ(backend::CentredStart(0, 1024, 506), 259);
  EXPECT_EQ(backend::CentredStart(200, 824, 456), 384);
  EXPECT_EQ(backend::CentredStart(0, 640, 640), 0);
  EXPECT_EQ(backend::CentredStart(0, 400, 504), 0);     // larger: from the left edge
  EXPECT_EQ(backend::CentredStart(30, 300, 1008), 30);  // from the work area's edge
}

}  // namespace
