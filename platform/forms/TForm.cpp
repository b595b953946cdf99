#include "platform/forms/TForm.h"

#include <cstdio>

#include <algorithm>

#include "platform/backend/Backend.h"
#include "platform/classes/TypInfo.h"
#include "platform/forms/TApplication.h"
#include "platform/forms/WindowEvents.h"
#include "platform/rtl/Cp1252.h"
#include "platform/rtl/Diag.h"
#include "platform/rtl/System.h"

const TEnumType TPositionType{
    "TPosition",
    {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter"}};
const TEnumType TFormBorderStyleType{"TFormBorderStyle",
                                     {"bsNone", "bsSingle", "bsSizeable", "bsDialog"}};
const TEnumType TBorderIconType{"TBorderIcons", {"biSystemMenu", "biMinimize", "biMaximize"}};

TForm* TForm::modalForm_ = nullptr;

namespace {

constexpr std::uint16_t CM_RELEASE = 0xB001;

// A scale in 120ths as the whole number of pixels a form's pixel takes: a fraction rounded.
int WholeScale(int scale120) {
  return std::max(1, (scale120 + 60) / 120);
}

TShiftState ShiftOf(const TInputEvent& e) {
  TShiftState s = 0;
  if (e.Mods & kModShift) s |= ssShift;
  if (e.Mods & kModCtrl) s |= ssCtrl;
  if (e.Mods & kModAlt) s |= ssAlt;
  if (e.Held & kHeldLeft) s |= ssLeft;
  if (e.Held & kHeldRight) s |= ssRight;
  if (e.Held & kHeldMiddle) s |= ssMiddle;
  return s;
}

TMouseButton ButtonOf(const TInputEvent& e) {
  return e.Button == 1   ? TMouseButton::mbRight
         : e.Button == 2 ? TMouseButton::mbMiddle
                         : TMouseButton::mbLeft;
}

}  // namespace

namespace {
std::vector<TForm*>& AllForms() {
  static auto* forms = new std::vector<TForm*>;
  return *forms;
}
}  // namespace

const std::vector<TForm*>& TForm::Forms() {
  return AllForms();
}

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  AllForms().push_back(this);
  TControl::SetVisible(false);
  hwnd_ = AllocateWindowHandle([this](const MSG& m) { return WndProc(m); },
                               [this](const TInputEvent& e) { Input(e); });
  idleId_ = AddIdleHandler([this] { Flush(); });
}

TForm::~TForm() {
  OnDestroy(this);
  if (modalForm_ == this) modalForm_ = nullptr;
  if (Application.mainForm_ == this) Application.mainForm_ = nullptr;
  RemoveIdleHandler(idleId_);
  std::erase(AllForms(), this);
  ReleaseWindowHandle(hwnd_);
  DestroyWindowNow();
}

void TForm::SetCaption(const ShortString& caption) {
  caption_ = caption;
  titleBarStale_ = true;
  if (window_) backend::SetTitle(window_, caption_.ToUtf8());
  accessible::Changed(*this, TAccessibleChange::Named);
}

void TForm::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  titleBarStale_ = true;
  InvalidateRect(ClientRect(), true);
}

void TForm::SetIcon(const TIcon& icon) {
  icon_.Assign(icon);
  if (!window_) return;
  std::vector<std::uint32_t> argb;
  int w, h;
  if (icon_.Decode(argb, w, h)) backend::SetIcon(window_, argb.data(), w, h);
}

void TForm::SetBounds(std::int16_t left, std::int16_t top, std::int16_t width,
                      std::int16_t height) {
  bool moved = left != Left() || top != Top();
  bool resized = width != Width() || height != Height();
  TWinControl::SetBounds(left, top, width, height);
  if (resized) {
    // The window keeps the size it was created with; a new size takes a new window.
    std::vector<std::uint32_t>().swap(backbuffer_);  // made again when first drawn on
    changed_.clear();
    InvalidateRect(ClientRect(), true);
    if (window_) {
      bool shown = Visible();
      DestroyWindowNow();
      if (shown) CreateWindowNow();
    }
  } else if (moved && window_ && backend::Has(backend::Capability::Place)) {
    backend::MoveWindow(window_, Left(), Top());
  }
}

TSurface TForm::ClientSurface() {
  if (Width() <= 0 || Height() <= 0) return {};
  // Drawn straight into the window's framebuffer where it can be: no second copy of the form.
  int stride = 0;
  if (window_)
    if (std::uint32_t* bits = backend::WindowPixels(window_, Width(), Height(), stride))
      return {bits, Width(), Height(), stride};
  // Made when first needed: reading a form sizes it several times, and a stream's size is not
  // worth memory until something is drawn.
  if (backbuffer_.empty())
    backbuffer_.assign(static_cast<std::size_t>(Width()) * Height(),
                       ColorToPixel(ColorToRGB(color_)));
  return {backbuffer_.data(), Width(), Height(), Width()};
}

void TForm::SurfaceChanged(const TRect& r) {
  TRect c = r.Intersect(ClientRect());
  if (c.IsEmpty()) return;
  for (const TRect& have : changed_)
    if (have.Contains(c)) return;
  if (changed_.size() >= 32) {
    changed_.assign(1, ClientRect());
    return;
  }
  changed_.push_back(c);
}

void TForm::Flush() {
  Present({}, false);
}

void TForm::Present(const std::vector<TRect>& again, bool barAgain) {
  if (!window_ || !Visible()) return;
  Update();
  backend::TitleBar bar;
  const bool hasBar = backend::GetTitleBar(window_, bar);
  if (!hasBar) titleBarHeight_ = 0;
  const bool barStale = hasBar && (titleBarStale_ || bar.Height != titleBarHeight_);
  // Asked only with something to show: a driver that hands out the buffer it sends counts
  // what the form may have drawn on since it was handed.
  if (changed_.empty() && again.empty() && !barStale && !(hasBar && barAgain)) return;
  TSurface surface = ClientSurface();
  if (!surface.Bits) return;
  // The focus mark goes over whatever repainted the focused button; what the window shows again
  // has it already (drawing it twice would turn it to its contrast colour), and is only
  // presented.
  if (!changed_.empty()) SurfaceChanged(keyboardFocus_.DrawMark(surface, changed_));
  std::vector<TRect> rects;
  rects.swap(changed_);
  rects.insert(rects.end(), again.begin(), again.end());
  // One frame with the client area: the bar's rows lie above it.
  if (barStale) PaintTitleBar(bar);
  if (hasBar && (barStale || barAgain)) rects.push_back(Rect(0, -bar.Height, Width(), 0));
  if (rects.empty()) return;
  backend::Present(window_, surface.Bits, Width(), Height(), surface.Stride, rects.data(),
                   static_cast<int>(rects.size()));
}

void TForm::PaintTitleBar(const backend::TitleBar& bar) {
  int stride = 0;
  std::uint32_t* bits = backend::TitleBarPixels(window_, stride);
  if (!bits) return;
  TTitleBarLook look;
  look.Width = Width(), look.Height = bar.Height;
  look.CloseBox = bar.CloseBox;
  look.ClosePressed = bar.ClosePressed;
  look.Active = active_;
  look.Face = color_;
  look.Caption = caption_;
  titleBar_.Paint({bits, Width(), bar.Height, stride}, look);
  titleBarHeight_ = bar.Height;
  titleBarStale_ = false;
}

void TForm::CreateWindowNow() {
  if (window_) return;
  backend::WindowDesc d;
  d.TitleUtf8 = caption_.ToUtf8();
  d.ClientWidth = std::max<int>(Width(), 1);
  d.ClientHeight = std::max<int>(Height(), 1);
  d.Left = Left(), d.Top = Top();
  if (owner_ && owner_->window_) d.Owner = owner_->window_;
  d.OwnScale = ownScale_;
  // As the class library's forms have them: the minimise box only beside the system menu, and
  // never on a dialog's frame.
  d.Framed = borderStyle_ != TFormBorderStyle::bsNone;
  d.CloseBox = (borderIcons_ & (1u << biSystemMenu)) != 0;
  d.MinimizeBox = d.CloseBox && (borderIcons_ & (1u << biMinimize)) != 0 &&
                  borderStyle_ != TFormBorderStyle::bsDialog;
  if (position_ == TPosition::poScreenCenter) {
    int sw, sh;
    if (!backend::Has(backend::Capability::Place)) {
      d.Centered = true;  // the window system places the window: this is all it can be asked
    } else if (backend::ScreenSize(sw, sh)) {
      d.Centered = true;
      d.Left = (sw - d.ClientWidth) / 2;
      d.Top = (sh - d.ClientHeight) / 2;
      // The form's place follows the window's.
      TControl::SetBounds(static_cast<std::int16_t>(d.Left), static_cast<std::int16_t>(d.Top),
                          Width(), Height());
    }
  }
  window_ = backend::CreateWindow(d);
  // A form that cannot be shown leaves the program nothing to do; the backend said why.
  if (!window_) Halt(1);
  titleBarStale_ = true;
  titleBarHeight_ = 0;
  // Showing repaints the whole form; a window drawn on in place needs no other buffer.
  int stride;
  if (backend::WindowPixels(window_, Width(), Height(), stride))
    std::vector<std::uint32_t>().swap(backbuffer_);
  windowevents::Attach(window_, hwnd_);
  std::vector<std::uint32_t> argb;
  int w, h;
  if (icon_.Decode(argb, w, h)) backend::SetIcon(window_, argb.data(), w, h);
}

void TForm::DestroyWindowNow() {
  if (!window_) return;
  windowevents::Detach(window_);
  backend::DestroyWindow(window_);
  window_ = 0;
  active_ = false;  // no event follows a window that is gone
}

void TForm::SetVisible(bool v) {
  if (v == Visible()) return;
  // Off the screen, the window is no longer the one that has the keys.
  if (!v && !IsLoading()) SetActive(false);
  TControl::SetVisible(v);
  if (IsLoading()) return;
  if (v) {
    // As toolkits do, the first control in tab order has the focus from the start; its mark
    // shows once a key is pressed.
    if (!FocusedControl()) {
      const std::vector<TControl*> order = keyboardFocus_.Order();
      if (!order.empty()) keyboardFocus_.Focus(order.front(), false);
    }
    CreateWindowNow();
    // Mapped before the paint: the server (and a window manager) show the window while the
    // form draws. Nothing reaches it before its Expose, which is read once the paint is done.
    backend::ShowWindow(window_, true);
    InvalidateRect(ClientRect(), true);
    Update();
    changed_.assign(1, ClientRect());
    Flush();
    OnShow(this);
  } else {
    CancelPress();
    backend::ShowWindow(window_, false);
    OnHide(this);
  }
}

void TForm::Close() {
  TCloseAction action = TCloseAction::caHide;
  OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  if (modalForm_ == this) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return;
  }
  if (Application.MainForm() == this) {
    Application.Terminate();
    return;
  }
  if (action == TCloseAction::caFree)
    Release();
  else
    Hide();
}

void TForm::Release() {
  if (releasing_) return;
  releasing_ = true;
  PostMessage(hwnd_, CM_RELEASE, 0, 0);
}

TModalResult TForm::ShowModal() {
  TForm* outer = modalForm_;
  // The dialog belongs to the form that was in front: the one it blocks.
  owner_ = outer ? outer : Application.MainForm();
  if (owner_ == this || (owner_ && !owner_->Visible())) owner_ = nullptr;
  modalForm_ = this;
  modalResult_ = mrNone;
  Show();
  MSG m;
  while (modalResult_ == mrNone) {
    if (PumpMessage(&m) && m.message == WM_QUIT) {
      // The quit is the application's: leave the dialog and let the outer loop take it.
      PostQuitMessage(m.wParam);
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
      break;
    }
  }
  Hide();
  modalForm_ = outer;
  owner_ = nullptr;
  return modalResult_;
}

void TForm::KeyDown(std::uint16_t key, TShiftState shift) {
  keyboardFocus_.KeyDown(key, shift);
}

void TForm::KeyUp(std::uint16_t key, TShiftState) {
  keyboardFocus_.KeyUp(key);
}

bool TForm::ScreenPlace(TRect& window, TRect& client) const {
  if (!window_ || !Visible()) return false;
  int w = 0, h = 0;
  if (backend::WindowUnits(window_, w, h, client)) {
    window = {0, 0, w, h};
    return true;
  }
  const int scale = ownScale_ ? 1 : WholeScale(backend::WindowScale(window_));
  int x = 0, y = 0;
  if (backend::Has(backend::Capability::Place) && !backend::WindowPlace(window_, x, y))
    return false;
  window = client = {x, y, x + Width() * scale, y + Height() * scale};
  return true;
}

bool TForm::HasInputFocus() const {
  return window_ && Visible() && active_;
}

void TForm::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // The title bar the form draws greys its caption while the window does not have the keys.
  if (titleBarHeight_) titleBarStale_ = true;
  accessible::Changed(*this, TAccessibleChange::Activated);
}

bool TForm::ClickControl(TControl& control) {
  if ((modalForm_ && modalForm_ != this) || keyboardFocus_.Pressing() || CaptureControl() ||
      control.Parent() != this || !control.Visible() || !control.Enabled())
    return false;
  TPoint p{control.Width() / 2, control.Height() / 2};
  if (auto* f = dynamic_cast<TFocusable*>(&control)) p = f->KeyPressPoint();
  const int x = control.Left() + p.X, y = control.Top() + p.Y;
  RouteMouseDown(TMouseButton::mbLeft, ssLeft, x, y);
  // What the press did may have taken the control away; the release goes where the mouse's
  // would, to whatever holds the capture.
  RouteMouseUp(TMouseButton::mbLeft, 0, x, y);
  return true;
}

int TForm::ScreenScale() {
  return WholeScale(backend::NewWindowScale());
}

void TForm::Input(const TInputEvent& e) {
  // While a modal dialog runs, the forms it blocks take no input.
  bool blocked = modalForm_ && modalForm_ != this;
  TShiftState shift = ShiftOf(e);
  switch (e.Kind) {
    case TInputKind::MouseDown:
      if (blocked) {
        // The dialog stays in front of the form it belongs to, with a window manager or none.
        if (modalForm_->window_ && backend::Has(backend::Capability::Raise))
          backend::RaiseWindow(modalForm_->window_);
        return;
      }
      RouteMouseDown(ButtonOf(e), shift | (e.Double ? ssDouble : 0), e.X, e.Y);
      return;
    case TInputKind::MouseUp:
      if (!blocked || CaptureControl()) RouteMouseUp(ButtonOf(e), shift, e.X, e.Y);
      return;
    case TInputKind::MouseMove:
      if (!blocked || CaptureControl()) RouteMouseMove(shift, e.X, e.Y);
      return;
    case TInputKind::KeyDown:
      // A screen reader hears every key first, as toolkits offer them; one it keeps is not ours.
      if (accessible::KeyOffered({true, e.Keysym, e.Code, e.Mods, e.Time})) return;
      if (blocked) return;
      // A repeat only moves the focus: a key held since before the window came back presses
      // nothing, neither a button nor the dialog's Enter.
      if (e.Repeat)
        keyboardFocus_.KeyDown(static_cast<std::uint16_t>(e.Key), shift, true);
      else
        KeyDown(static_cast<std::uint16_t>(e.Key), shift);
      return;
    case TInputKind::KeyUp:
      if (accessible::KeyOffered({false, e.Keysym, e.Code, e.Mods, e.Time})) return;
      if (!blocked) KeyUp(static_cast<std::uint16_t>(e.Key), shift);
      return;
    case TInputKind::FocusIn:
      SetActive(true);
      return;
    case TInputKind::FocusOut:
      SetActive(false);
      // The key's release will go elsewhere; a mouse press goes on (the pointer is still ours).
      if (PressedByKey()) CancelPress();
      return;
    case TInputKind::ScaleChanged:
      // Drawn again whole: the window system shows it at its new scale.
      InvalidateRect(ClientRect(), true);
      return;
    case TInputKind::TitleBarChanged:
      // Drawn again and presented at the next flush, with whatever else changed meanwhile.
      titleBarStale_ = true;
      return;
    case TInputKind::Unmapped:
      CancelPress();
      return;
    case TInputKind::Close:
      if (!blocked || modalForm_ == this) Close();
      return;
    case TInputKind::Expose: {
      // What was painted meanwhile gets its mark, what the window shows again is only
      // presented, in one frame; the title bar the form draws is shown again with it.
      const std::vector<TRect> exposed = windowevents::TakeExposed(window_);
      Present(exposed, !exposed.empty());
      framePresented_ = true;
      return;
    }
  }
}

std::int32_t TForm::WndProc(const MSG& m) {
  if (m.message == CM_RELEASE) delete this;
  return 0;
}

const TClassInfo& TForm::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo i =
        TClassBuilder<TForm>("TForm", &TWinControl::StaticClassInfo())
            .Set("BorderIcons", TBorderIconType, &TForm::BorderIcons, &TForm::SetBorderIcons)
            .Default((1 << biSystemMenu) | (1 << biMinimize) | (1 << biMaximize))
            .Enum("BorderStyle", TFormBorderStyleType, &TForm::BorderStyle, &TForm::SetBorderStyle)
            .Default(static_cast<int>(TFormBorderStyle::bsSizeable))
            .String("Caption", &TForm::Caption, &TForm::SetCaption)
            .Stored([](const TForm& f) { return !f.Caption().Empty(); })
            .Int("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight, 2)
            .Int("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth, 2)
            .Color("Color", &TForm::Color, &TForm::SetColor)
            .Default(clBtnFace)
            .Object("Font", [](TForm& f) -> TFont& { return f.Font(); })
            .Int("HelpContext", &TForm::HelpContext, &TForm::SetHelpContext)
            .Default(0)
            .Object("Icon", [](TForm& f) -> TIcon& { return f.Icon(); })
            .Int("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch)
            .Default(96)
            .Enum("Position", TPositionType, &TForm::Position, &TForm::SetPosition)
            .Default(static_cast<int>(TPosition::poDesigned))
            .Bool("Visible", &TForm::Visible, &TForm::SetVisible)
            .Default(0)
            .Event<TCloseEvent>("OnClose", &TForm::OnClose, &TForm::OnClose)
            .Event<TNotifyEvent>("OnCreate", &TForm::OnCreate, &TForm::OnCreate)
            .Event<TNotifyEvent>("OnDestroy", &TForm::OnDestroy, &TForm::OnDestroy)
            .Event<TNotifyEvent>("OnHide", &TForm::OnHide, &TForm::OnHide)
            .Event<TNotifyEvent>("OnShow", &TForm::OnShow, &TForm::OnShow)
            .Int("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight)
            .Default(0)
            .Build();
    return i;
  }();
  return info;
}

namespace {
struct RegisterForm {
  RegisterForm() { RegisterClass(TForm::StaticClassInfo()); }
} registerForm;
}  // namespace
