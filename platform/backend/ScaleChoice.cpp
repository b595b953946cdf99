/*
 * Settles a whole-number window scale from 1 upwards. ScaleFromEnvironment comes first,
 * ScaleFromDpi serves when that leaves Decided false, and FittingScale lowers the result to the
 * room available. Both readers rely on ParseSettingNumber to reject malformed text.
 */
#include "platform/backend/ScaleChoice.h"

#include <algorithm>
#include <cmath>

namespace backend {

std::optional<double> ParseSettingNumber(std::string_view text, bool fraction) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0, unit = 1;
  bool digits = false, point = false;
  for (char c : text) {
    // A second point, or one without fraction, falls through to the digit test and is rejected.
    if (c == '.' && fraction && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    // For "96.5", value reaches 96, then unit becomes 0.1 and adds 0.5.
    if (point)
      value += (c - '0') * (unit /= 10);
    else
      value = std::min(value * 10 + (c - '0'), 1e9);  // far beyond any scale or dpi
  }
  if (!digits) return std::nullopt;
  return value;
}

ScaleWish ScaleFromEnvironment(const char* tzvScale, const char* gdkScale, std::string& complaint) {
  complaint.clear();
  if (tzvScale && *tzvScale) {
    const std::optional<double> n = ParseSettingNumber(tzvScale, false);
    if (n && *n >= 1 && *n <= 4) return {static_cast<int>(*n), true, true};
    complaint =
        std::string("TZV_SCALE=") + tzvScale + " is not a whole number from 1 to 4: scale 1";
    return {1, true, true};
  }
  if (gdkScale) {
    // A GDK_SCALE of 6 gives 4; 0 or unreadable text leaves Decided false.
    const std::optional<double> n = ParseSettingNumber(gdkScale, false);
    if (n && *n >= 1) return {static_cast<int>(std::min(*n, 4.0)), true, false};
  }
  return {};
}

int ScaleFromDpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  while (!resources.empty()) {
    const std::size_t end = std::min(resources.find('\n'), resources.size());
    const std::string_view line = resources.substr(0, end);
    // The last line may lack a newline, so the step past it is capped at the text's end.
    resources.remove_prefix(std::min(end + 1, resources.size()));
    if (line.substr(0, kKey.size()) != kKey) continue;
    const std::optional<double> dpi = ParseSettingNumber(line.substr(kKey.size()), true);
    // 120 dpi is 1.25 and gives 1; 144 is 1.5 and gives 2.
    if (dpi && *dpi > 0) return static_cast<int>(std::clamp(std::lround(*dpi / 96), 1L, 4L));
  }
  return 1;
}

int FittingScale(int wanted, int width, int height, int frameWidth, int frameHeight, int areaWidth,
                 int areaHeight) {
  int k = std::max(wanted, 1);
  // Widened to long before multiplying. For example, width 700 plus frame 10 in an area of 1920
  // fails at 3 (2110) and passes at 2 (1410).
  while (k > 1 && (static_cast<long>(width) * k + frameWidth > areaWidth ||
                   static_cast<long>(height) * k + frameHeight > areaHeight))
    --k;
  return k;
}

int CentredStart(int start, int area, int length) {
  // Start 100, area 800 and length 600 give 200; length 900 gives 100.
  return start + std::max(0, (area - length) / 2);
}

}  // namespace backend
