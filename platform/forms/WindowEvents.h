#pragma once
// Window-system input goes, typed, into the queue for the form whose window it is for; a second
// press soon and near the first is a double click, and the rectangles exposed are kept here
// until the form takes them with its one Expose. The display's connection joins the queue's
// sources with the first window.
#include <vector>

#include "platform/graphics/TRect.h"
#include "platform/messages/Messages.h"

namespace windowevents {

// Input for window (the backend's id) goes to hwnd from now on.
void Attach(int window, HWND hwnd);
void Detach(int window);
// The rectangles exposed since the last call; an Expose was queued when the first came.
std::vector<TRect> TakeExposed(int window);

}  // namespace windowevents
