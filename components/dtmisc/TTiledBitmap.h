#pragma once
// A window-less background control: its picture laid edge to edge from the top-left corner.
#include <memory>

#include "platform/classes/TypInfo.h"
#include "platform/controls/TGraphicControl.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TRect.h"

// Tiles bitmap over rect on canvas, cutting the last row and column so that nothing outside
// rect is drawn. A bitmap without pixels draws nothing.
void DrawTiled(TCanvas& canvas, TBitmap& bitmap, TRect rect);

class TTiledBitmap : public TGraphicControl {
 public:
  explicit TTiledBitmap(TComponent* owner);
  ~TTiledBitmap() override;
  TZV_CLASS_INFO()

  // The control's own bitmap: a picture loaded into it updates the control.
  TBitmap& Bitmap() { return *FBitmap; }
  // Copies value's picture; the caller keeps value.
  void SetBitmap(const TBitmap& value);

  void Paint() override;

 private:
  void BitmapChange(TObject* Sender);
  // Opaque exactly while there is a picture, so the parent erases nothing beneath it then.
  void UpdateControlStyle();

  std::unique_ptr<TBitmap> FBitmap;
};
