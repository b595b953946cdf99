#pragma once
#include <cstdint>
#include <vector>

#include "platform/classes/TEvent.h"
#include "platform/controls/TAccessible.h"
#include "platform/controls/TKeyboardFocus.h"
#include "platform/controls/TWinControl.h"
#include "platform/forms/TIcon.h"
#include "platform/forms/TitleBar.h"
#include "platform/messages/Messages.h"
#include "platform/rtl/ShortString.h"
#include "platform/rtl/TColor.h"

enum class TPosition : std::uint8_t {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter
};
extern const TEnumType TPositionType;
// A form's frame; distinct from a control's own two-valued border style.
enum class TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog };
extern const TEnumType TFormBorderStyleType;
enum TBorderIcon : std::uint8_t { biSystemMenu, biMinimize, biMaximize };
using TBorderIcons = std::uint32_t;  // bit (1 << TBorderIcon)
extern const TEnumType TBorderIconType;
enum class TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2;

// A top-level window: one fixed-size window of the window system whose client area is the
// form's backbuffer, painted in Color under the graphic controls. Created hidden; showing it
// maps the window (created on first show). Where the window system draws no frame but the form
// has one, the form draws the title bar above the client area itself (TitleBar.h).
namespace backend {
struct TitleBar;
}

class TForm : public TWinControl, public TAccessibleControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  TZV_CLASS_INFO()

  const ShortString& Caption() const { return caption_; }
  void SetCaption(const ShortString& caption);
  std::int16_t ClientWidth() const { return Width(); }
  std::int16_t ClientHeight() const { return Height(); }
  void SetClientWidth(std::int16_t w) { SetBounds(Left(), Top(), w, Height()); }
  void SetClientHeight(std::int16_t h) { SetBounds(Left(), Top(), Width(), h); }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s) { borderStyle_ = s; }
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons) { borderIcons_ = icons; }
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  std::int32_t HelpContext() const { return helpContext_; }
  void SetHelpContext(std::int32_t h) { helpContext_ = h; }
  std::int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(std::int32_t v) { pixelsPerInch_ = v; }
  std::int32_t TextHeight() const { return textHeight_; }
  void SetTextHeight(std::int32_t v) { textHeight_ = v; }
  TIcon& Icon() { return icon_; }
  void SetIcon(const TIcon& icon);

  // Shows or hides the window (its first showing creates it).
  void SetVisible(bool v) override;
  void SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                 std::int16_t height) override;
  // Asks OnClose what to do (hide by default); closing the main form ends the application.
  void Close();
  // Frees the form once the message being handled is done.
  void Release();
  // Shows the form and runs a loop of its own until ModalResult is set (or the form is
  // closed); the other forms get no input meanwhile.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  // The form running a modal loop, if any.
  static TForm* ModalForm() { return modalForm_; }
  // How many screen pixels the side of one of a form's pixels takes (1 to 4) in a window made
  // now; 1 without a display. A form that draws at that scale itself says so with SetOwnScale.
  static int ScreenScale();

  HWND Handle() const { return hwnd_; }
  // Every form that exists, in the order they were made.
  static const std::vector<TForm*>& Forms();

  // What a screen reader is told: a frame named by the caption.
  TAccessibleRole AccessibleRole() const override { return TAccessibleRole::Frame; }
  ShortString AccessibleName() const override { return caption_; }
  // True once the window has shown a whole frame of the form (what its first exposure asked
  // for has been presented).
  bool FramePresented() const { return framePresented_; }
  // The control that has the keyboard focus, or null.
  TControl* FocusedControl() const { return keyboardFocus_.Focused(); }
  // Gives control the keyboard focus, its mark shown at once when marked, else as it was (after
  // the first key); false when it cannot take it.
  bool FocusControl(TControl& control, bool marked) {
    return keyboardFocus_.Focus(&control, marked);
  }
  // The window and its client area as the window system numbers places, for a screen reader: on
  // the screen in its pixels (X11), or from the window's corner in the window's own pixels where
  // it keeps the windows' places to itself (Wayland, whose window may hold the title bar the form
  // draws); false while the form is not on the screen.
  bool ScreenPlace(TRect& window, TRect& client) const;
  // True while the form's window has the keyboard's input, as the window system last said.
  bool HasInputFocus() const;
  // Presses and releases control with the left button at its centre, as the mouse does; false
  // (nothing done) where the mouse would not reach it: another form's dialog is open, a key
  // or the mouse holds a button down, or it is not a visible, enabled child of this form.
  bool ClickControl(TControl& control);
  // Repaints what is pending and presents what changed to the window, the title bar the form
  // draws among it.
  void Flush();
  // The title bar the form draws above its client area (its pixels' height, 0 without one),
  // and its painter, as last drawn.
  int TitleBarHeight() const { return titleBarHeight_; }
  const TTitleBar& TitleBarPainter() const { return titleBar_; }

  TSurface ClientSurface() override;
  void SurfaceChanged(const TRect& r) override;
  TColor BackgroundColor() const override { return color_; }

  // Runs OnCreate: the application calls it after reading the form and before showing it.
  virtual void DoCreate() { OnCreate(this); }
  // A key pressed or released while the form has the input (Windows virtual-key code). By
  // default they move and use the keyboard focus among the form's buttons.
  virtual void KeyDown(std::uint16_t key, TShiftState shift);
  virtual void KeyUp(std::uint16_t key, TShiftState shift);

  TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide;
  TCloseEvent OnClose;

 protected:
  virtual std::int32_t WndProc(const MSG& msg);
  // The window's input, typed from the window system: routed to the controls and the focus.
  void Input(const TInputEvent& e);
  // The form lays itself out and draws at ScreenScale(): its window shows its pixels as they are.
  void SetOwnScale(bool own) { ownScale_ = own; }

 private:
  void CreateWindowNow();
  void DestroyWindowNow();
  // Presents what changed with again (what the window shows again), and the title bar whole
  // with it when barAgain.
  void Present(const std::vector<TRect>& again, bool barAgain);
  // Draws the title bar the window system asks for into its pixels.
  void PaintTitleBar(const backend::TitleBar& bar);
  // The window got or lost the keyboard: a screen reader hears it.
  void SetActive(bool active);
  ShortString caption_;
  TPosition position_ = TPosition::poDesigned;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TBorderIcons borderIcons_ = (1u << biSystemMenu) | (1u << biMinimize) | (1u << biMaximize);
  TColor color_ = clBtnFace;
  std::int32_t helpContext_ = 0, pixelsPerInch_ = 96, textHeight_ = 0;
  TIcon icon_;
  HWND hwnd_ = 0;
  int window_ = 0;  // the window system's id, 0 until shown
  int idleId_ = 0;
  TForm* owner_ = nullptr;  // a modal form's owner, while it runs
  std::vector<std::uint32_t> backbuffer_;
  std::vector<TRect> changed_;
  TModalResult modalResult_ = mrNone;
  bool releasing_ = false;
  TKeyboardFocus keyboardFocus_{*this};
  bool ownScale_ = false;
  bool framePresented_ = false;
  bool active_ = false;
  TTitleBar titleBar_;
  int titleBarHeight_ = 0;
  bool titleBarStale_ = true;  // drawn again before it is next presented
  static TForm* modalForm_;
};
