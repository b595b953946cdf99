#pragma once
// The scale of the windows: what the environment or the screen's resources ask for, lowered to
// what the screen has room for; and where a window goes on a screen too small for it. Plain
// arithmetic, apart from the window system.
#include <optional>
#include <string>
#include <string_view>

namespace backend {

// A number as a person writes one into a setting: blanks around it and a leading '+' allowed,
// then digits, and with fraction a decimal part as well ("96.0"). Nothing else: no "inf", no
// "0x10", no "1e2". Empty when text is not such a number.
std::optional<double> ParseSettingNumber(std::string_view text, bool fraction);

struct ScaleWish {
  int Scale = 1;
  bool Decided = false;  // false: neither variable decides, the screen's Xft.dpi does
  bool Forced = false;   // TZV_SCALE decided: lowering it is worth a line on stderr
};

// TZV_SCALE (a whole number from 1 to 4; any other value gives scale 1 and complaint), else
// GDK_SCALE when it is a whole number of at least 1 (above 4 counts as 4). Either may be null.
ScaleWish ScaleFromEnvironment(const char* tzvScale, const char* gdkScale, std::string& complaint);

// The Xft.dpi of a resource database (RESOURCE_MANAGER's text): dpi / 96, rounded, from 1 to 4;
// 1 without a usable one.
int ScaleFromDpi(std::string_view resources);

// The largest scale from 1 to wanted at which a window of width x height (the form's pixels) in
// a frame that adds frameWidth x frameHeight fits an area of areaWidth x areaHeight; 1 when
// none does.
int FittingScale(int wanted, int width, int height, int frameWidth, int frameHeight, int areaWidth,
                 int areaHeight);

// Where a window of length (frame included) starts when centred on an area that starts at
// start and has length area: at the area's start when it is longer, so that its top-left
// corner, with the title and the first buttons, stays on the screen.
int CentredStart(int start, int area, int length);

}  // namespace backend
