#pragma once
#include <stdexcept>
#include <string>

#include "platform/classes/TObject.h"

class TClassInfo;
class TFiler;

// Raised for a failed assignment or a streaming error of the class library.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPersistent : public TObject {
 public:
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  // Copies the value of source; the base refuses with EConvertError.
  virtual void Assign(const TPersistent& source);
  virtual void DefineProperties(TFiler& filer);
};

// In a class body: the published-property side of the class (defined in its .cpp with
// TClassBuilder).
#define TZV_CLASS_INFO()                         \
  static const TClassInfo& StaticClassInfo();    \
  const TClassInfo& ClassInfo() const override { \
    return StaticClassInfo();                    \
  }
