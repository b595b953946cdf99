#pragma once
// The suite's pictures, drawn from fixed numbers only, so that every run gives the same bytes.
#include <vector>

#include "tools/picgen/PicFiles.h"

// 501 x 434: a bookcase with a calm wooden side panel under the button column and a wooden
// plinth under the Quitter button.
IndexedPicture ToolmenuBackground();
// 450 x 390, shared by the children's menu and the icon installer: a reading corner, a calm wall
// under the buttons and a bookcase on the right.
IndexedPicture ReadingCornerBackground();
// 32 x 32, 16 colours: an open book on a shelf. *mask is set true where it is transparent.
IndexedPicture SuiteIcon(std::vector<bool>* mask);
