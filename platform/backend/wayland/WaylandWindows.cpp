// The Wayland driver's windows: a surface per form, an xdg_toplevel of fixed size while it is
// shown, its decoration, its scale, and activation for coming back and for the programs it
// starts.
#include <algorithm>
#include <cstdlib>

#include "platform/backend/wayland/Wayland.h"

namespace backend::wl {

namespace {

Window* FindBySurface(wl_surface* surface) {
  return Find(WindowOf(surface));
}

void SurfaceEnter(void*, wl_surface* surface, wl_output* output) {
  if (Window* win = FindBySurface(surface)) {
    win->Outputs.insert(output);
    Rescale(*win);
  }
}

void SurfaceLeave(void*, wl_surface* surface, wl_output* output) {
  if (Window* win = FindBySurface(surface)) {
    win->Outputs.erase(output);
    Rescale(*win);
  }
}

const wl_surface_listener kSurfaceListener = {SurfaceEnter, SurfaceLeave};

void PreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
  if (Window* win = Find(static_cast<int>(reinterpret_cast<std::intptr_t>(data)))) {
    win->FractionalKnown = true;
    win->Scale120 = std::clamp(static_cast<int>(scale), 120, 4 * 120);
    Rescale(*win);
  }
}

const wp_fractional_scale_v1_listener kFractionalListener = {PreferredScale};

void* IdData(int id) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
}

int IdOf(void* data) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(data));
}

void Activate(const std::string& token, wl_surface* surface) {
  if (Wl().Activation && !token.empty())
    xdg_activation_v1_activate(Wl().Activation, token.c_str(), surface);
}

void TokenDone(void* data, xdg_activation_token_v1* token, const char* text) {
  *static_cast<std::string*>(data) = text;
  xdg_activation_token_v1_destroy(token);
}

const xdg_activation_token_v1_listener kTokenListener = {TokenDone};

// A token of the compositor's for the last input on the window, waited for; empty without
// activation.
std::string RequestToken(const Window& win) {
  WaylandState& s = Wl();
  if (!s.Activation) return {};
  std::string text;
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(s.Activation);
  xdg_activation_token_v1_add_listener(token, &kTokenListener, &text);
  if (s.Seat && s.InputSerial) xdg_activation_token_v1_set_serial(token, s.InputSerial, s.Seat);
  xdg_activation_token_v1_set_app_id(token, win.Desc.ClassName.c_str());
  if (win.Surface) xdg_activation_token_v1_set_surface(token, win.Surface);
  xdg_activation_token_v1_commit(token);
  for (int i = 0; i < 3 && text.empty() && wl_display_roundtrip(s.Display) >= 0; ++i) {
  }
  return text;
}

void XdgConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  Window* win = Find(IdOf(data));
  if (!win) return;
  // The decoration mode the configure brought, and with it the bar the form draws or none.
  if (win->PendingMode) win->Mode = win->PendingMode;
  win->PendingMode = 0;
  SettleTitleBar(*win);
  if (win->Configured) return;
  win->Configured = true;
  WaylandState& s = Wl();
  if (!s.StartToken.empty()) {
    Activate(s.StartToken, win->Surface);
    s.StartToken.clear();
  }
  Event e;
  e.Kind = EventKind::Expose;
  e.Window = IdOf(data);
  e.Width = win->Width, e.Height = win->Height;
  Push(e);
}

const xdg_surface_listener kXdgSurfaceListener = {XdgConfigure};

// The size is the window's own (min = max); the activated state comes as the keyboard's focus.
void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}

void ToplevelClose(void* data, xdg_toplevel*) {
  PushClose(IdOf(data));
}

const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose};

// The mode is applied with the xdg_surface configure that follows.
void DecorationConfigure(void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
  if (Window* win = Find(IdOf(data))) win->PendingMode = mode;
}

const zxdg_toplevel_decoration_v1_listener kDecorationListener = {DecorationConfigure};

// The role while shown: a toplevel of fixed size, with its title, its application (whose desktop
// file gives the shell its icon), its owner and its frame: the compositor's where it draws one,
// else a title bar the form draws (its mode as the last role was told until this one is).
void MakeRole(int id, Window& win) {
  WaylandState& s = Wl();
  win.XdgSurface = xdg_wm_base_get_xdg_surface(s.WmBase, win.Surface);
  xdg_surface_add_listener(win.XdgSurface, &kXdgSurfaceListener, IdData(id));
  win.Toplevel = xdg_surface_get_toplevel(win.XdgSurface);
  xdg_toplevel_add_listener(win.Toplevel, &kToplevelListener, IdData(id));
  xdg_toplevel_set_title(win.Toplevel, win.Title.c_str());
  if (!win.Desc.ClassName.empty())
    xdg_toplevel_set_app_id(win.Toplevel, win.Desc.ClassName.c_str());
  if (Window* owner = Find(win.Desc.Owner); owner && owner->Toplevel)
    xdg_toplevel_set_parent(win.Toplevel, owner->Toplevel);
  if (s.DecorationManager) {
    win.Decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(s.DecorationManager, win.Toplevel);
    zxdg_toplevel_decoration_v1_add_listener(win.Decoration, &kDecorationListener, IdData(id));
    zxdg_toplevel_decoration_v1_set_mode(
        win.Decoration, win.Desc.Framed ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                                        : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
  }
  SettleTitleBar(win);
  xdg_toplevel_set_min_size(win.Toplevel, win.SurfaceWidth(), win.FrameSurfaceHeight());
  xdg_toplevel_set_max_size(win.Toplevel, win.SurfaceWidth(), win.FrameSurfaceHeight());
  win.Configured = false;
  wl_surface_commit(win.Surface);
}

void DropRole(Window& win) {
  if (win.Decoration) zxdg_toplevel_decoration_v1_destroy(win.Decoration);
  if (win.Toplevel) xdg_toplevel_destroy(win.Toplevel);
  if (win.XdgSurface) xdg_surface_destroy(win.XdgSurface);
  win.Decoration = nullptr;
  win.PendingMode = 0;
  win.Toplevel = nullptr;
  win.XdgSurface = nullptr;
  win.Configured = false;
  if (win.Frame) wl_callback_destroy(win.Frame);
  win.Frame = nullptr;
  // A surface takes a role again only without a buffer.
  wl_surface_attach(win.Surface, nullptr, 0, 0);
  wl_surface_commit(win.Surface);
}

}  // namespace

int CreateWindow(const WindowDesc& desc) {
  WaylandState& s = Wl();
  if (!OpenOrSay() || !Usable()) return 0;
  // The first window's memory is made while the outputs' scale is on its way: its frame's, with
  // the bar it draws where the compositor draws none (at a form's scale 1).
  if (s.Settling)
    PrepareFrame(
        std::max(desc.ClientWidth, 1),
        std::max(desc.ClientHeight, 1) + (s.DecorationManager ? 0 : TitleBarHeight(desc, 1)));
  Settle();
  const int id = s.NextId++;
  Window& win = s.Windows[id];
  win.Desc = desc;
  win.Title = desc.TitleUtf8;
  win.Width = std::max(desc.ClientWidth, 1);
  win.Height = std::max(desc.ClientHeight, 1);
  // A form that draws at the screen's scale itself has that many of its pixels per surface pixel.
  win.Own = desc.OwnScale ? OutputScale() : 1;
  win.Scale120 = OutputScale() * 120;
  win.Surface = wl_compositor_create_surface(s.Compositor);
  wl_surface_add_listener(win.Surface, &kSurfaceListener, nullptr);
  s.BySurface[win.Surface] = id;
  // Where no compositor's frame can come, the bar is known now, and the buffers made for it.
  SettleTitleBar(win);
  if (s.FractionalManager && s.Viewporter) {
    win.Fractional =
        wp_fractional_scale_manager_v1_get_fractional_scale(s.FractionalManager, win.Surface);
    wp_fractional_scale_v1_add_listener(win.Fractional, &kFractionalListener, IdData(id));
  }
  Rescale(win);
  DropEarly();
  return id;
}

void DestroyWindow(int id) {
  Window* win = Find(id);
  if (!win) return;
  WaylandState& s = Wl();
  if (Usable()) {
    DropRole(*win);
    FreeBuffers(*win);
    if (win->Fractional) wp_fractional_scale_v1_destroy(win->Fractional);
    if (win->Viewport) wp_viewport_destroy(win->Viewport);
    wl_surface_destroy(win->Surface);
    wl_display_flush(s.Display);
  }
  std::free(win->Pixels);
  FreeTitleBar(*win);
  ForgetWindowInput(id);
  s.BySurface.erase(win->Surface);
  s.Windows.erase(id);
}

void ShowWindow(int id, bool show) {
  Window* win = Find(id);
  if (!win || win->Shown == show || !Usable()) return;
  WaylandState& s = Wl();
  win->Shown = show;
  if (show) {
    // Whatever token was handed to the program started meanwhile is spent.
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
    const bool again = win->ShownBefore;
    win->ShownBefore = true;
    MakeRole(id, *win);
    if (again) Activate(RequestToken(*win), win->Surface);
  } else {
    // The program about to start takes the focus with a token of ours, under Wayland and X11.
    if (!win->Desc.Owner) {
      const std::string token = RequestToken(*win);
      if (!token.empty()) {
        setenv("XDG_ACTIVATION_TOKEN", token.c_str(), 1);
        setenv("DESKTOP_STARTUP_ID", token.c_str(), 1);
      }
    }
    if (s.BarWindow == id) TitleBarLeave();
    DropRole(*win);
    for (Buffer& b : win->Buffers) b.Behind.push_back(Rect(0, 0, win->Width, win->FrameHeight()));
    win->Changed.clear();
    Event e;
    e.Kind = EventKind::Unmapped;
    e.Window = id;
    Push(e);
  }
  wl_display_flush(s.Display);
}

void SetTitle(int id, const std::string& utf8) {
  Window* win = Find(id);
  if (!win) return;
  win->Title = utf8;
  if (win->Toplevel && Usable()) xdg_toplevel_set_title(win->Toplevel, utf8.c_str());
}

// The shell finds the icon through the app_id's desktop file.
void SetIcon(int, const std::uint32_t*, int, int) {}

int WindowScale(int id) {
  Window* win = Find(id);
  return win ? win->Scale120 / win->Own : 120;
}

bool WindowUnits(int id, int& w, int& h, TRect& client) {
  const Window* win = Find(id);
  if (!win) return false;
  w = win->SurfaceWidth(), h = win->FrameSurfaceHeight();
  client = {0, win->BarSurfaceHeight(), w, h};
  return true;
}

void Rescale(Window& win) {
  WaylandState& s = Wl();
  int k120 = win.Scale120;
  if (!win.FractionalKnown) {
    k120 = 0;
    for (const Output& o : s.Outputs)
      if (win.Outputs.count(o.Handle)) k120 = std::max(k120, OutputScale120(o));
    // Before it is on an output it takes the largest scale, so the first frame is sharp.
    if (!k120)
      for (const Output& o : s.Outputs) k120 = std::max(k120, OutputScale120(o));
    k120 = std::max(k120, 120);
  }
  // A fractional scale needs the viewport to give the surface its size apart from the buffer's.
  const bool viewport = win.FractionalKnown || k120 % 120 != 0;
  if (viewport && !win.Viewport && s.Viewporter)
    win.Viewport = wp_viewporter_get_viewport(s.Viewporter, win.Surface);
  if (viewport && !win.Viewport) k120 = (k120 + 119) / 120 * 120;
  const bool changed = k120 != win.Scale120 || !win.Sized;
  win.Scale120 = k120;
  win.Sized = true;
  win.Viewported = viewport && win.Viewport;
  if (win.Viewported) {
    wp_viewport_set_destination(win.Viewport, win.SurfaceWidth(), win.FrameSurfaceHeight());
    wl_surface_set_buffer_scale(win.Surface, 1);
  } else {
    if (win.Viewport) wp_viewport_set_destination(win.Viewport, -1, -1);
    wl_surface_set_buffer_scale(win.Surface, k120 / 120);
  }
  if (!changed) return;
  if (HasBuffer(win) || win.Configured) {
    Event e;
    e.Kind = EventKind::ScaleChanged;
    e.Window = WindowOf(win.Surface);
    e.Scale = k120 / win.Own;
    Push(e);
  }
  FitScale(win);
  if (win.Configured) {
    win.Changed.push_back(Rect(0, 0, win.Width, win.FrameHeight()));
    Draw(win);
  }
}

void PushClose(int id) {
  Event e;
  e.Kind = EventKind::Close;
  e.Window = id;
  Push(e);
}

}  // namespace backend::wl
