#pragma once
#include <vector>

#include "platform/classes/TPersistent.h"
#include "platform/rtl/ShortString.h"

// A list of short strings. Streamed as its lines ("Strings") when not empty.
class TStringList : public TPersistent {
 public:
  TZV_CLASS_INFO()
  int Add(const ShortString& s);
  void Clear() { lines_.clear(); }
  int Count() const { return static_cast<int>(lines_.size()); }
  const ShortString& operator[](int index) const { return lines_.at(index); }
  const ShortString& Strings(int index) const { return lines_.at(index); }
  void SetStrings(int index, const ShortString& s) { lines_.at(index) = s; }
  void Delete(int index);
  // Copies the lines of another string list.
  void Assign(const TPersistent& source) override;
  void DefineProperties(TFiler& filer) override;

 private:
  std::vector<ShortString> lines_;
};
