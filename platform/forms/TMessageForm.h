#pragma once
#include "platform/forms/TForm.h"

// The plain message dialog's form: the text and one OK button, built in code.
class TMessageForm : public TForm {
 public:
  TMessageForm(TComponent* owner, const ShortString& text);
  void KeyDown(std::uint16_t key, TShiftState shift) override;
  // A screen reader sees an alert whose text is the message.
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::Alert; }
  ShortString AccessibleText() const override { return text_; }

 private:
  ShortString text_;
};
