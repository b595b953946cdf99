#pragma once
// Window-system input goes, typed, into the queue for the form whose window it is for; a second
// press soon and near the first is a double click, a key's keysym gets its virtual-key code, and
// the rectangles exposed are kept here until the form takes them with its one Expose. The display's
// connection joins the queue's sources with the first window.
#include <cstdint>
#include <vector>

#include "platform/graphics/TRect.h"
#include "platform/messages/Messages.h"

namespace windowevents {

// Input for window (the backend's id) goes to hwnd from now on.
void Attach(int window, HWND hwnd);
void Detach(int window);
// The rectangles exposed since the last call; an Expose was queued when the first came.
std::vector<TRect> TakeExposed(int window);
// The Windows virtual-key code of a keysym (xkb's and X11's values), 0 for the keys the forms
// do not use. Letters in either case give the letter's code.
int VirtualKey(std::uint32_t keysym);

}  // namespace windowevents
