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
  double AttenControl() const { return FAttenControl; }
  void SetAttenControl(double value);
  THemisphereBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(THemisphereBevel value);
  THemisphereBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(THemisphereBevel value);
  std::int16_t BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(std::int16_t value);
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle value);
  const ShortString& Caption() const { return FCaption; }
  void SetCaption(const ShortString& value);
  bool Down() const { return FDown; }
  void SetDown(bool value);
  TColor FaceColor() const { return FFaceColor; }
  void SetFaceColor(TColor value);
  bool FaceShaded() const { return FFaceShaded; }
  void SetFaceShaded(bool value);
  bool FaceTransparent() const { return FFaceTransparent; }
  void SetFaceTransparent(bool value);
  // The caption's font; not the platform's font of the control. Changing it in place rebuilds
  // nothing; assigning it always rebuilds.
  TFont& Font() { return *FFont; }
  const TFont& Font() const { return *FFont; }
  void SetFont(const TFont& value);
  // Reading gives the private copy itself; assigning copies the picture, null clears the flag.
  TBitmap* Glyph() { return FImageGlyph.get(); }
  void SetGlyph(TBitmap* value);
  bool GlyphValid() const { return FGlyphValid; }
  std::int16_t GlyphIndex() const { return FGlyphIndex; }
  void SetGlyphIndex(std::int16_t value);
  bool GlyphShaded() const { return FGlyphShaded; }
  void SetGlyphShaded(bool value);
  bool GlyphMapped() const { return FGlyphMapped; }
  void SetGlyphMapped(bool value);
  bool GlyphTransparent() const { return FGlyphTransparent; }
  void SetGlyphTransparent(bool value);
  std::int16_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(std::int16_t value) { FGroupIndex = value; }
  std::int16_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(std::int16_t value);

  // The button's own events (the platform's click events are never raised for it).
  const TNotifyEvent& OnClick() const { return FOnClick; }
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
  ShortString AccessibleName() const override { return FCaption; }
  bool AccessiblePressed() const override { return FDown; }

  // Builds the three images from the properties; does nothing while loading or below 2 x 2.
  void RebuildImages();
  // The stored images are the ones the properties give.
  void PrepareForWriting() override { RebuildImages(); }
  // How many times the images have actually been built.
  unsigned RebuildCount() const { return FRebuildCount; }

  static double ArcTan2(double Y, double X);

 protected:
  // Every temporary bitmap of a rebuild or a paint comes from here.
  virtual std::unique_ptr<TBitmap> NewScratchBitmap();

 private:
  void Changed();  // rebuild, then invalidate
  std::unique_ptr<TBitmap> NewImage(int w, int h);
  // The properties that shape the images.
  THemisphereLook Look() const;
  // Buttons of the same owner and group index, this one included, in the owner's order.
  template <class F>
  void ForEachGroupMember(F f);

  std::int32_t FFaceRed = 128, FFaceGreen = 128, FFaceBlue = 128;
  std::unique_ptr<TBitmap> FImageOut, FImageIn, FImageMask, FImageGlyph;
  std::int16_t FLastWidth = -1, FLastHeight = -1;
  std::int16_t FBevelWidth = 2, FGroupIndex = 0, FNumGlyphs = 1, FGlyphIndex = 1;
  bool FGlyphValid = false, FTracking = false, FWasDown = false, FDown = false, FAllowAllUp = false,
       FFaceShaded = true, FGlyphShaded = true, FGlyphMapped = false, FGlyphTransparent = true,
       FFaceTransparent = false;
  TColor FBorderColor = clGray, FFaceColor = clGray;
  TNotifyEvent FOnClick, FOnDblClick;
  THemisphereBevel FBevelOuter = THemisphereBevel::hbLowered,
                   FBevelInner = THemisphereBevel::hbNone;
  TMouseEvent FOnMouseDown, FOnMouseUp;
  TMouseMoveEvent FOnMouseMove;
  TBorderStyle FBorderStyle = TBorderStyle::bsNone;
  double FAttenControl = 1.0;
  ShortString FCaption;
  std::unique_ptr<TFont> FFont;
  unsigned FRebuildCount = 0;
};
