/*
 * Keeps the lines in a vector and streams them as one "Strings" value; hasData is false for an
 * empty list, so nothing is written then.
 */
#include "platform/classes/TStringList.h"

#include "platform/classes/TFiler.h"
#include "platform/classes/TypInfo.h"

const TClassInfo& TStringList::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TStringList>("TStringList", &TPersistent::StaticClassInfo()).Build();
  return info;
}

int TStringList::Add(const ShortString& s) {
  lines_.push_back(s);
  return Count() - 1;
}

void TStringList::Delete(int index) {
  // The index must be in 0..Count()-1; erase does not check it.
  lines_.erase(lines_.begin() + index);
}

void TStringList::Assign(const TPersistent& source) {
  if (auto* list = dynamic_cast<const TStringList*>(&source)) {
    if (list != this) lines_ = list->lines_;
    return;
  }
  // Any other source class is refused by the base with EConvertError.
  TPersistent::Assign(source);
}

void TStringList::DefineProperties(TFiler& filer) {
  filer.DefineStrings(
      "Strings", [this](const std::vector<ShortString>& lines) { lines_ = lines; },
      [this] { return lines_; }, !lines_.empty());
}
