/*
 * Gives the root of the class-info chain and the defaults: assigning is refused with both class
 * names, and no extra values are defined.
 */
#include "platform/classes/TPersistent.h"

#include "platform/classes/TypInfo.h"

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TPersistent>("TPersistent", nullptr).Build();
  return info;
}

void TPersistent::Assign(const TPersistent& source) {
  throw EConvertError("Cannot assign a " + source.ClassInfo().Name + " to a " + ClassInfo().Name);
}

void TPersistent::DefineProperties(TFiler&) {}
