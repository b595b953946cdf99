// The title bar the form draws where the compositor draws no frame around a framed window
// (weston, GNOME's mutter: no decoration manager; a compositor that answers the client-side
// mode): its rows above the client area, its pixels, and the pointer on it, which never reaches
// the form. Its close box holds down while pressed and closes the window on a release over it,
// as the compositor's close does; a press elsewhere on it drags the window (xdg_toplevel.move).
#include <cmath>
#include <cstdlib>

#include "platform/backend/wayland/Wayland.h"

namespace backend::wl {

namespace {

// At a form's scale 1 (the form's pixels, each a pixel of the surface): the bar's height, and
// its close box, a square inset from the bar's right end.
constexpr int kBarHeight = 20, kCloseSide = 16, kCloseInset = 2;

void Changed(Window& win) {
  Event e;
  e.Kind = EventKind::TitleBarChanged;
  e.Window = WindowOf(win.Surface);
  Push(e);
}

void SetClosePressed(Window& win, bool pressed) {
  if (win.ClosePressed == pressed) return;
  win.ClosePressed = pressed;
  Changed(win);
}

// Where the pointer is on the bar, in the bar's pixels (outside it too, while a button is held).
bool OverCloseBox(const Window& win) {
  const WaylandState& s = Wl();
  const int x = static_cast<int>(std::floor(wl_fixed_to_double(s.SurfaceX) * win.Own));
  const int y = static_cast<int>(std::floor(wl_fixed_to_double(s.SurfaceY) * win.Own));
  return win.CloseBox.Contains(x, y);
}

}  // namespace

void FreeTitleBar(Window& win) {
  std::free(win.BarPixels);
  win.BarPixels = nullptr;
  win.Bar = 0;
  win.CloseBox = TRect{};
  win.ClosePressed = false;
}

int TitleBarHeight(const WindowDesc& desc, int own) {
  return desc.Framed ? kBarHeight * own : 0;
}

void SettleTitleBar(Window& win) {
  // Without a decoration manager the compositor draws no frame; with one, the mode it last
  // configured says (none yet: the frame asked for, the compositor's).
  const bool drawn =
      !Wl().DecorationManager || win.Mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
  const int height = drawn ? TitleBarHeight(win.Desc, win.Own) : 0;
  if (height == win.Bar) return;
  win.CloseBox = TRect{};
  win.ClosePressed = false;
  SetBarHeight(win, height);
  if (height) {
    const int k = win.Own, right = win.Width - kCloseInset * k;
    if (win.Desc.CloseBox && right - kCloseSide * k >= 0)
      win.CloseBox =
          Rect(right - kCloseSide * k, kCloseInset * k, right, (kCloseInset + kCloseSide) * k);
  }
  // The window's size is the client area's with the bar (its geometry is the whole surface).
  if (win.Toplevel) {
    xdg_toplevel_set_min_size(win.Toplevel, win.SurfaceWidth(), win.FrameSurfaceHeight());
    xdg_toplevel_set_max_size(win.Toplevel, win.SurfaceWidth(), win.FrameSurfaceHeight());
  }
  if (win.Viewported)
    wp_viewport_set_destination(win.Viewport, win.SurfaceWidth(), win.FrameSurfaceHeight());
  // The whole frame goes with the next frame: at once where the bar went, else with the form's
  // drawing of the bar, which TitleBarChanged asks for.
  Changed(win);
  if (win.Configured) {
    win.Changed.push_back(Rect(0, 0, win.Width, win.FrameHeight()));
    if (!win.Bar) Draw(win);
  }
}

bool GetTitleBar(int id, TitleBar& bar) {
  const Window* win = Find(id);
  if (!win || !win->Bar) return false;
  bar.Height = win->Bar;
  bar.CloseBox = win->CloseBox;
  bar.ClosePressed = win->ClosePressed;
  return true;
}

bool OnTitleBar(const Window& win, wl_fixed_t y) {
  return win.Bar && y < wl_fixed_from_int(win.BarSurfaceHeight());
}

void TitleBarPress(int id, Window& win, int button, std::uint32_t serial) {
  WaylandState& s = Wl();
  s.BarWindow = id;
  s.BarClose = false;
  if (button != 0) return;  // the other buttons do nothing there
  if (OverCloseBox(win)) {
    s.BarClose = true;
    SetClosePressed(win, true);
  } else if (win.Toplevel && s.Seat) {
    // The compositor moves the window while the button is held, and keeps the pointer's events
    // meanwhile: the pointer leaves the surface (TitleBarLeave).
    xdg_toplevel_move(win.Toplevel, s.Seat, serial);
  }
}

void TitleBarMotion(Window& win) {
  if (Wl().BarClose) SetClosePressed(win, OverCloseBox(win));
}

void TitleBarRelease(Window& win, int button) {
  WaylandState& s = Wl();
  if (button == 0 && s.BarClose) {
    const bool over = OverCloseBox(win);
    s.BarClose = false;
    SetClosePressed(win, false);
    if (over) PushClose(WindowOf(win.Surface));
  }
  if (!s.Buttons) s.BarWindow = 0;
}

void TitleBarLeave() {
  WaylandState& s = Wl();
  if (!s.BarWindow) return;
  if (Window* win = Find(s.BarWindow)) SetClosePressed(*win, false);
  // The compositor took the press (a move): its release will not come here.
  s.BarWindow = 0;
  s.BarClose = false;
  s.Buttons = 0;
}

}  // namespace backend::wl
