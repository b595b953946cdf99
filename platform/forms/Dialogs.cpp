/*
 * Runs an ownerless message form modally and frees it on return.
 */
#include "platform/forms/Dialogs.h"

#include <memory>

#include "platform/forms/TMessageForm.h"

void ShowMessage(const ShortString& text) {
  auto form = std::make_unique<TMessageForm>(nullptr, text);
  form->ShowModal();
}
