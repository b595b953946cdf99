#pragma once
// A handler bound to an object ("method pointer"): the object, a thunk that calls the method on
// it, and the method's published name when it came from a form (so the form can be written back).
#include <typeinfo>

#include "platform/classes/TObject.h"

// The type-erased form, as the form streams and the published-method tables hold it.
struct TAnyMethod {
  TObject* Data = nullptr;
  void (*Code)() = nullptr;
  const char* Name = nullptr;  // published name, or null for a handler bound in code
  explicit operator bool() const { return Code != nullptr || Name != nullptr; }
};

template <class Sig>
class TEvent;

template <class R, class... A>
class TEvent<R(A...)> {
 public:
  using Signature = R(A...);
  using Thunk = R (*)(TObject* data, A...);

  TEvent() = default;
  TEvent(TObject* data, Thunk code, const char* name = nullptr)
      : data_(data), code_(code), name_(name) {}

  // TNotifyEvent::Of<&TForm1::QuitterClick>(form)
  template <auto Method, class C>
  static TEvent Of(C* object) {
    return TEvent(object, &Call<Method, C>);
  }
  template <auto Method, class C>
  static R Call(TObject* data, A... args) {
    return (static_cast<C*>(data)->*Method)(args...);
  }

  explicit operator bool() const { return code_ != nullptr; }
  // Calling an unassigned handler does nothing (and gives R's zero value).
  R operator()(A... args) const {
    if (!code_) return R();
    return code_(data_, args...);
  }

  TObject* Data() const { return data_; }
  Thunk Code() const { return code_; }
  const char* Name() const { return name_; }

  TAnyMethod Erase() const { return {data_, reinterpret_cast<void (*)()>(code_), name_}; }
  static TEvent FromAny(const TAnyMethod& m) {
    return TEvent(m.Data, reinterpret_cast<Thunk>(m.Code), m.Name);
  }
  friend bool operator==(const TEvent& a, const TEvent& b) {
    return a.data_ == b.data_ && a.code_ == b.code_;
  }

 private:
  TObject* data_ = nullptr;
  Thunk code_ = nullptr;
  const char* name_ = nullptr;
};

enum class TMouseButton : unsigned char { mbLeft, mbRight, mbMiddle };

// Shift state bits.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

using TNotifyEvent = TEvent<void(TObject* Sender)>;
using TMouseEvent =
    TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, short X, short Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, short X, short Y)>;
