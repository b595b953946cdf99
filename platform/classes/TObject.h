#pragma once
// Root of the class hierarchy. Class identity comes from C++ RTTI (dynamic_cast); the
// published-property side of a class lives in its TClassInfo (TypInfo.h).
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};
