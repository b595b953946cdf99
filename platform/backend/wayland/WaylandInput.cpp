// The Wayland driver's input: the seat's keyboard through the compositor's keymap (xkbcommon),
// its pointer with the cursor theme's arrow, both turned into the windows' typed input with the
// same rules as under X11: keys down when the focus came are held, a compositor never repeats.
// xkbcommon and libwayland-cursor are loaded late, when the first key or pointer comes: neither is
// mapped at the first frame.
// The pointer on a title bar the form draws is the bar's (WaylandTitleBar.cpp), not the form's.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "platform/backend/wayland/Wayland.h"
#include "platform/late/LateLibrary.h"
#include "platform/rtl/Diag.h"

#define TZV_XKBCOMMON_FUNCTIONS(X)    \
  X(xkb_context_new)                  \
  X(xkb_keymap_key_get_syms_by_level) \
  X(xkb_keymap_new_from_string)       \
  X(xkb_keymap_unref)                 \
  X(xkb_state_key_get_layout)         \
  X(xkb_state_mod_name_is_active)     \
  X(xkb_state_new)                    \
  X(xkb_state_unref)                  \
  X(xkb_state_update_mask)

#define TZV_WAYLAND_CURSOR_FUNCTIONS(X) \
  X(wl_cursor_image_get_buffer)         \
  X(wl_cursor_theme_destroy)            \
  X(wl_cursor_theme_get_cursor)         \
  X(wl_cursor_theme_load)

namespace backend::wl {

namespace {

TZV_LATE_TABLE(XkbCalls, TZV_XKBCOMMON_FUNCTIONS);
TZV_LATE_TABLE(CursorCalls, TZV_WAYLAND_CURSOR_FUNCTIONS);

// The library's table, loaded on the first call; null where it cannot be, said once.
template <class Table>
const Table* Late(const char* soname) {
  // Never destroyed: the state that holds their objects outlives every static.
  static auto* library = new late::Library<Table>(soname);
  const Table* t = library->Load();
  if (library->FirstFailure())
    DiagF("Wayland: %s cannot be loaded (%s)", soname, library->Error().c_str());
  return t;
}

const XkbCalls* Xkb() {
  return Late<XkbCalls>("libxkbcommon.so.0");
}

const CursorCalls* Cursor() {
  return Late<CursorCalls>("libwayland-cursor.so.0");
}

// The keymap the compositor sent, compiled now if it has not been: true with a keymap to use.
bool KeymapReady() {
  WaylandState& s = Wl();
  if (s.KeymapText) {
    void* text = s.KeymapText;
    s.KeymapText = nullptr;
    const XkbCalls* x = Xkb();
    if (x && !s.Xkb) s.Xkb = x->xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    xkb_keymap* map = s.Xkb ? x->xkb_keymap_new_from_string(s.Xkb, static_cast<const char*>(text),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS)
                            : nullptr;
    munmap(text, s.KeymapSize);
    if (map) {
      if (s.KeyState) x->xkb_state_unref(s.KeyState);
      if (s.Keymap) x->xkb_keymap_unref(s.Keymap);
      s.Keymap = map;
      s.KeyState = x->xkb_state_new(map);
    }
  }
  return s.Keymap && s.KeyState;
}

unsigned Mods() {
  if (!KeymapReady()) return 0;
  xkb_state* st = Wl().KeyState;
  auto on = [&](const char* name) {
    return Xkb()->xkb_state_mod_name_is_active(st, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  return (on(XKB_MOD_NAME_SHIFT) ? kModShift : 0) | (on(XKB_MOD_NAME_CTRL) ? kModCtrl : 0) |
         (on(XKB_MOD_NAME_ALT) ? kModAlt : 0);
}

// The keysym of a key without modifiers, in the keyboard's current layout.
std::uint32_t Keysym(xkb_keycode_t code) {
  WaylandState& s = Wl();
  if (!KeymapReady()) return 0;
  const xkb_layout_index_t layout = Xkb()->xkb_state_key_get_layout(s.KeyState, code);
  const xkb_keysym_t* syms = nullptr;
  const int n = Xkb()->xkb_keymap_key_get_syms_by_level(s.Keymap, code, layout, 0, &syms);
  return n > 0 ? syms[0] : 0;
}

void Keymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  WaylandState& s = Wl();
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  if (s.KeymapText) munmap(s.KeymapText, s.KeymapSize);
  s.KeymapText = text;
  s.KeymapSize = size;
}

void KeyEnter(void*, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array* keys) {
  WaylandState& s = Wl();
  s.KeyWindow = WindowOf(surface);
  // Keys pressed before the window had the keyboard: their presses are repeats until let go.
  std::uint8_t down[32] = {};
  const auto* k = static_cast<const std::uint32_t*>(keys->data);
  for (std::size_t i = 0; i < keys->size / sizeof *k; ++i)
    if (const std::uint32_t c = k[i] + 8; c < 256)
      down[c / 8] |= static_cast<std::uint8_t>(1 << (c % 8));
  s.Keys.FocusIn(down);
  Event e;
  e.Kind = EventKind::FocusIn;
  e.Window = s.KeyWindow;
  Push(e);
}

void KeyLeave(void*, wl_keyboard*, std::uint32_t, wl_surface* surface) {
  WaylandState& s = Wl();
  // The keys go elsewhere: the releases of those held now will not come here, and none is made
  // up. The form lets a press by key come to nothing.
  s.Keys.FocusOut();
  Event e;
  e.Kind = EventKind::FocusOut;
  e.Window = WindowOf(surface);
  if (s.KeyWindow == e.Window) s.KeyWindow = 0;
  Push(e);
}

void Key(void*, wl_keyboard*, std::uint32_t serial, std::uint32_t time, std::uint32_t key,
         std::uint32_t state) {
  WaylandState& s = Wl();
  const std::uint32_t code = key + 8;
  if (code >= 256) return;
  const auto c = static_cast<std::uint8_t>(code);
  Event e;
  const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  e.Kind = down ? EventKind::KeyDown : EventKind::KeyUp;
  e.Window = s.KeyWindow;
  e.Keysym = Keysym(code);
  e.Mods = Mods();
  e.Time = time;
  if (down) {
    s.InputSerial = serial;
    e.Repeat = s.Keys.Press(c);
  } else {
    s.Keys.Release(c);
  }
  Push(e);
}

void Modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
               std::uint32_t locked, std::uint32_t group) {
  if (KeymapReady())
    Xkb()->xkb_state_update_mask(Wl().KeyState, depressed, latched, locked, 0, 0, group);
}

// The compositor tells the rate for clients that repeat keys themselves: we never do.
void RepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener = {Keymap, KeyEnter,  KeyLeave,
                                                Key,    Modifiers, RepeatInfo};

// The theme's arrow, at the scale of the output the pointer came in on.
void SetCursor(std::uint32_t serial, int scale) {
  WaylandState& s = Wl();
  const CursorCalls* c = Cursor();
  if (c && (!s.CursorTheme || s.CursorScale != scale)) {
    if (s.CursorTheme) c->wl_cursor_theme_destroy(s.CursorTheme);
    int size = 24;
    if (const char* env = std::getenv("XCURSOR_SIZE")) size = std::clamp(std::atoi(env), 8, 256);
    s.CursorTheme = c->wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, s.Shm);
    s.CursorScale = scale;
  }
  wl_cursor* cursor =
      s.CursorTheme ? c->wl_cursor_theme_get_cursor(s.CursorTheme, "left_ptr") : nullptr;
  if (!cursor && s.CursorTheme) cursor = c->wl_cursor_theme_get_cursor(s.CursorTheme, "default");
  if (!cursor || cursor->image_count == 0) {
    wl_pointer_set_cursor(s.Pointer, serial, nullptr, 0, 0);  // the compositor's own, or none
    return;
  }
  wl_cursor_image* image = cursor->images[0];
  if (!s.CursorSurface) s.CursorSurface = wl_compositor_create_surface(s.Compositor);
  wl_surface_set_buffer_scale(s.CursorSurface, scale);
  wl_surface_attach(s.CursorSurface, c->wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage_buffer(s.CursorSurface, 0, 0, static_cast<std::int32_t>(image->width),
                           static_cast<std::int32_t>(image->height));
  wl_surface_commit(s.CursorSurface);
  wl_pointer_set_cursor(s.Pointer, serial, s.CursorSurface,
                        static_cast<std::int32_t>(image->hotspot_x) / scale,
                        static_cast<std::int32_t>(image->hotspot_y) / scale);
}

// A surface position in the form's pixels (outside the window too, while a button is held).
int FormPixel(wl_fixed_t v, int own) {
  return static_cast<int>(std::floor(wl_fixed_to_double(v) * own));
}

void Motion(std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  WaylandState& s = Wl();
  Window* win = Find(s.PointerWindow);
  if (!win) return;
  s.SurfaceX = x, s.SurfaceY = y;
  // The client area's coordinates start below the title bar the form draws.
  s.PointerX = FormPixel(x, win->Own);
  s.PointerY = FormPixel(y - wl_fixed_from_int(win->BarSurfaceHeight()), win->Own);
  // The bar's pointer is the bar's own: the form sees it no more than the compositor's frame.
  if (s.BarWindow) {
    if (s.BarWindow == s.PointerWindow) TitleBarMotion(*win);
    return;
  }
  if (!s.Buttons && OnTitleBar(*win, y)) return;
  Event e;
  e.Kind = EventKind::MouseMove;
  e.Window = s.PointerWindow;
  e.X = s.PointerX, e.Y = s.PointerY;
  e.Held = s.Buttons;
  e.Mods = Mods();
  e.Time = time;
  Push(e);
}

void PointerEnter(void*, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
  WaylandState& s = Wl();
  s.PointerWindow = WindowOf(surface);
  s.EnterSerial = serial;
  Window* win = Find(s.PointerWindow);
  SetCursor(serial, win ? std::max(1, (win->Scale120 + 119) / 120) : 1);
  Motion(0, x, y);
}

void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
  TitleBarLeave();
  Wl().PointerWindow = 0;
}

void PointerMotion(void*, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  Motion(time, x, y);
}

void Button(void*, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
            std::uint32_t state) {
  WaylandState& s = Wl();
  const int which = button == BTN_LEFT     ? 0
                    : button == BTN_RIGHT  ? 1
                    : button == BTN_MIDDLE ? 2
                                           : -1;
  if (which < 0) return;
  const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
  const unsigned bit = 1u << which, before = s.Buttons;
  s.Buttons = down ? (s.Buttons | bit) : (s.Buttons & ~bit);
  if (down) s.InputSerial = serial;
  // A press that begins on the title bar the form draws holds the pointer for the bar until
  // every button is let go.
  Window* win = Find(s.PointerWindow);
  if (win && down && !before && OnTitleBar(*win, s.SurfaceY)) {
    TitleBarPress(s.PointerWindow, *win, which, serial);
    return;
  }
  if (s.BarWindow) {
    if (Window* bar = Find(s.BarWindow); bar && !down)
      TitleBarRelease(*bar, which);
    else if (!bar)
      s.BarWindow = 0;
    return;
  }
  // The compositor keeps the pointer with the surface a button was pressed on until it is
  // released: the capture the forms expect.
  Event e;
  e.Kind = down ? EventKind::MouseDown : EventKind::MouseUp;
  e.Window = s.PointerWindow;
  e.X = s.PointerX, e.Y = s.PointerY;
  e.Button = which;
  e.Held = s.Buttons;
  e.Mods = Mods();
  e.Time = time;
  Push(e);
}

void Axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void Frame(void*, wl_pointer*) {}
void AxisSource(void*, wl_pointer*, std::uint32_t) {}
void AxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void AxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener kPointerListener = {PointerEnter, PointerLeave, PointerMotion,
                                              Button,       Axis,         Frame,
                                              AxisSource,   AxisStop,     AxisDiscrete};

void Capabilities(void*, wl_seat* seat, std::uint32_t caps) {
  WaylandState& s = Wl();
  const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD,
             pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (keyboard && !s.Keyboard) {
    s.Keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(s.Keyboard, &kKeyboardListener, nullptr);
  } else if (!keyboard && s.Keyboard) {
    wl_keyboard_release(s.Keyboard);
    s.Keyboard = nullptr;
    s.KeyWindow = 0;
    s.Keys.FocusOut();
  }
  if (pointer && !s.Pointer) {
    s.Pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(s.Pointer, &kPointerListener, nullptr);
  } else if (!pointer && s.Pointer) {
    wl_pointer_release(s.Pointer);
    s.Pointer = nullptr;
    s.PointerWindow = 0;
    s.Buttons = 0;
  }
}

void SeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {Capabilities, SeatName};

}  // namespace

void BindSeat(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  WaylandState& s = Wl();
  s.Seat = static_cast<wl_seat*>(
      wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
  wl_seat_add_listener(s.Seat, &kSeatListener, nullptr);
}

void ForgetWindowInput(int id) {
  WaylandState& s = Wl();
  if (s.KeyWindow == id) s.KeyWindow = 0;
  if (s.PointerWindow == id) s.PointerWindow = 0;
  if (s.BarWindow == id) s.BarWindow = 0, s.BarClose = false;
}

}  // namespace backend::wl
