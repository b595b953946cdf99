#pragma once
// The elliptic, shaded push-button of the launcher forms. It keeps finished images (released
// look, pressed look, shape mask) and rebuilds them only when something that shapes them
// changes; painting only combines them with what is already on the screen.
#include <cstdint>
#include <memory>
#include <vector>

#include "components/hemibtn/HemisphereImages.h"
#include "platform/classes/TEvent.h"
#include "platform/classes/TypInfo.h"
#include "platform/controls/TAccessible.h"
#include "platform/controls/TGraphicControl.h"
#include "platform/controls/TKeyboardFocus.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFont.h"
#include "platform/rtl/ShortString.h"

extern const TEnumType THemisphereBevelType;
extern const TEnumType TBorderStyleType;

class THemisphereButton : public TGraphicControl, public TFocusable, public TAccessibleControl {
 public:
  explicit THemisphereButton(TComponent* owner);
  ~THemisphereButton() override;
  TZV_CLASS_INFO()

  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool value);
  double AttenControl() const { return FLook.AttenControl; }
  void SetAttenControl(double value);
  THemisphereBevel BevelInner() const { return FLook.BevelInner; }
  void SetBevelInner(THemisphereBevel value);
  THemisphereBevel BevelOuter() const { return FLook.BevelOuter; }
  void SetBevelOuter(THemisphereBevel value);
  std::int16_t BevelWidth() const { return static_cast<std::int16_t>(FLook.BevelWidth); }
  void SetBevelWidth(std::int16_t value);
  TColor BorderColor() const { return FLook.BorderColor; }
  void SetBorderColor(TColor value);
  TBorderStyle BorderStyle() const { return FLook.BorderStyle; }
  void SetBorderStyle(TBorderStyle value);
  const ShortString& Caption() const { return FLook.Caption; }
  void SetCaption(const ShortString& value);
  bool Down() const { return FDown; }
  void SetDown(bool value);
  TColor FaceColor() const { return FLook.FaceColor; }
  void SetFaceColor(TColor value);
  bool FaceShaded() const { return FLook.FaceShaded; }
  void SetFaceShaded(bool value);
  bool FaceTransparent() const { return FLook.FaceTransparent; }
  void SetFaceTransparent(bool value);
  // The caption's font; not the platform's font of the control. Changing it in place rebuilds
  // nothing; assigning it always rebuilds.
  TFont& Font() { return *FFont; }
  const TFont& Font() const { return *FFont; }
  void SetFont(const TFont& value);
  // Reading gives the private copy itself; assigning copies the picture, null clears the flag.
  TBitmap* Glyph() { return FImageGlyph.get(); }
  void SetGlyph(TBitmap* value);
  bool GlyphValid() const { return FLook.GlyphValid; }
  std::int16_t GlyphIndex() const { return static_cast<std::int16_t>(FLook.GlyphIndex); }
  void SetGlyphIndex(std::int16_t value);
  bool GlyphShaded() const { return FLook.GlyphShaded; }
  void SetGlyphShaded(bool value);
  bool GlyphMapped() const { return FLook.GlyphMapped; }
  void SetGlyphMapped(bool value);
  bool GlyphTransparent() const { return FLook.GlyphTransparent; }
  void SetGlyphTransparent(bool value);
  std::int16_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(std::int16_t value) { FGroupIndex = value; }
  std::int16_t NumGlyphs() const { return static_cast<std::int16_t>(FLook.NumGlyphs); }
  void SetNumGlyphs(std::int16_t value);

  // The button's own events (the platform's click events are never raised for it).
  const TNotifyEvent& OnButtonClick() const { return FOnClick; }
  void SetOnClick(const TNotifyEvent& e) { FOnClick = e; }
  const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(const TNotifyEvent& e) { FOnDblClick = e; }
  const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(const TMouseEvent& e) { FOnMouseDown = e; }
  const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(const TMouseEvent& e) { FOnMouseUp = e; }
  const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(const TMouseMoveEvent& e) { FOnMouseMove = e; }

  const TBitmap& ImageOut() const { return *FImageOut; }
  const TBitmap& ImageIn() const { return *FImageIn; }
  const TBitmap& ImageMask() const { return *FImageMask; }

  void SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                 std::int16_t height) override;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int16_t x, std::int16_t y) override;
  void MouseMove(TShiftState shift, std::int16_t x, std::int16_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int16_t x, std::int16_t y) override;
  // Hit test of the elliptic face (inside the bevels); a point on the ellipse is inside.
  bool IsInside(std::int16_t X, std::int16_t Y) const;
  void DefineProperties(TFiler& filer) override;

  // Keyboard presses land on the centre of the face. The focus mark is a ring three pixels
  // wide just inside the border, on the face only, in whichever of a few plain colours differs
  // most from both looks under it.
  TPoint KeyPressPoint() const override;
  void FocusMark(std::vector<TPoint>& dots, TColor& colour) const override;

  // A screen reader sees a push button named by its caption, pressed while it is down.
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::PushButton; }
  ShortString AccessibleName() const override { return FLook.Caption; }
  bool AccessiblePressed() const override { return FDown; }

  // Builds the three images from the properties; does nothing while loading or below 2 x 2.
  void RebuildImages();
  // The stored images are the ones the properties give.
  void PrepareForWriting() override { RebuildImages(); }
  // How many times the images have actually been built.
  unsigned RebuildCount() const { return FRebuildCount; }

 protected:
  // Every temporary bitmap of a rebuild or a paint comes from here.
  virtual std::unique_ptr<TBitmap> NewScratchBitmap();

 private:
  void Changed();  // rebuild, then invalidate
  // Sets one field of the look and rebuilds, unless it holds value already.
  template <class T, class V>
  // True when the value changed (and the images were rebuilt).
  bool SetLook(T THemisphereLook::*field, V value) {
    if (FLook.*field == static_cast<T>(value)) return false;
    FLook.*field = static_cast<T>(value);
    Changed();
    return true;
  }
  std::unique_ptr<TBitmap> NewImage(int w, int h);
  // Buttons of the same owner and group index, this one included, in the owner's order.
  template <class F>
  void ForEachGroupMember(F f);

  std::unique_ptr<TBitmap> FImageOut, FImageIn, FImageMask, FImageGlyph;
  std::unique_ptr<TFont> FFont;
  // Everything that shapes the images; its Font and Glyph point at FFont and FImageGlyph, and
  // its size is the control's, taken at each rebuild.
  THemisphereLook FLook;
  std::int16_t FLastWidth = -1, FLastHeight = -1;
  std::int16_t FGroupIndex = 0;
  bool FTracking = false, FWasDown = false, FDown = false, FAllowAllUp = false;
  TNotifyEvent FOnClick, FOnDblClick;
  TMouseEvent FOnMouseDown, FOnMouseUp;
  TMouseMoveEvent FOnMouseMove;
  unsigned FRebuildCount = 0;
  // The focus mark as last worked out, and for which images.
  mutable struct {
    bool Built = false;
    unsigned Rebuilds = 0;
    int Width = 0, Height = 0;
    std::vector<TPoint> Dots;
    TColor Colour = clBlack;
  } FMark;
};
