#pragma once
// Window-system events become the messages of the form whose window they are for: mouse and
// keys, Close, WM_PAINT for what was exposed; a second press soon and near the first is a
// double click. The display's connection joins the queue's sources with the first window.
#include <vector>

#include "platform/graphics/TRect.h"
#include "platform/messages/Messages.h"

namespace windowevents {

// Messages for window (the backend's id) go to hwnd from now on.
void Attach(int window, HWND hwnd);
void Detach(int window);
// The rectangles exposed since the last call; a WM_PAINT was posted when the first came.
std::vector<TRect> TakeExposed(int window);

}  // namespace windowevents
