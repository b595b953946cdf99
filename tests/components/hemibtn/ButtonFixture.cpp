/*
 * Builds the class info of TTestParent, derived from that of TWinControl, on first use.
 */
#include "ButtonFixture.h"

#include "platform/classes/TypInfo.h"

namespace hemitest {

const TClassInfo& TTestParent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TTestParent>("TTestParent", &TWinControl::StaticClassInfo()).Build();
  return info;
}

}  // namespace hemitest
