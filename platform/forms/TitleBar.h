#pragma once
// The title bar a form draws above its client area where the window system frames no window
// but one is wanted (backend::Capability::TitleBar: a Wayland compositor that draws no
// decorations). Plain, in the form's own colour: the caption at the left in the dialog font's
// bold, cut with an ellipsis before the close box, greyed while the window does not have the
// keyboard; at the right the close box, raised like a button, sunken while it is held; a line of
// the face's shadow beneath, against the client area. Everything is drawn at the bar's scale
// (its height over 20: 20 pixels at the form's scale 1, 40 at 2), the text sharp.
#include <cstdint>
#include <vector>

#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TRect.h"
#include "platform/rtl/ShortString.h"
#include "platform/rtl/TColor.h"

struct TTitleBarLook {
  int Width = 0, Height = 0;  // the bar's pixels
  TRect CloseBox;             // in the bar's pixels; empty: none
  bool ClosePressed = false;
  bool Active = true;  // the window has the keyboard
  TColor Face = clBtnFace;
  ShortString Caption;
};

class TTitleBar {
 public:
  // The bar's height at the form's scale 1: the driver's is this times the scale.
  static constexpr int kHeight = 20;
  // Draws the whole bar on surface, which is look.Width x look.Height.
  void Paint(const TSurface& surface, const TTitleBarLook& look);
  // The caption as last drawn (cut with an ellipsis where it did not fit), and where its text's
  // cell lay on the bar.
  const ShortString& Shown() const { return text_.Shown; }
  TRect TextCell() const { return textCell_; }
  // The title's colours: the text's on the face while the window has the keyboard, and while it
  // has not.
  static std::uint32_t TextPixel(TColor face, bool active);

 private:
  // The caption's text as it fits its room, rendered once: which pixels of its cell are ink.
  struct Text {
    ShortString Caption, Shown;
    int FontHeight = 0, Room = -1;
    int Width = 0, Rows = 0;
    std::vector<std::uint8_t> Ink;
  };
  void Render(const ShortString& caption, int fontHeight, int room);
  Text text_;
  TRect textCell_;
};
