// The X11 driver's input: events read from the connection become the typed input of a window,
// keys their keysyms, and auto-repeat and keys held when the focus leaves are settled here.
#include "platform/backend/x11/X11.h"

#include <cstdlib>
#include <cstring>

#include "platform/rtl/Diag.h"

namespace backend::x11 {

namespace {

// The keysym a key code gives without modifiers (the keyboard mapping's first column).
xcb_keysym_t Keysym(xcb_keycode_t code) {
  X11State& s = X11();
  if (s.Keysyms.empty()) {
    const xcb_setup_t* setup = xcb_get_setup(s.Connection);
    s.MinKeycode = setup->min_keycode;
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* r = xcb_get_keyboard_mapping_reply(
        s.Connection, xcb_get_keyboard_mapping(s.Connection, setup->min_keycode, count), nullptr);
    if (!r) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    s.Keysyms.assign(count, 0);
    if (r->keysyms_per_keycode)
      for (int i = 0; i < count; ++i) s.Keysyms[i] = syms[i * r->keysyms_per_keycode];
    std::free(r);
  }
  unsigned at = static_cast<unsigned>(code - s.MinKeycode);
  return at < s.Keysyms.size() ? s.Keysyms[at] : 0;
}

unsigned Mods(std::uint16_t state) {
  return ((state & XCB_MOD_MASK_SHIFT) ? kModShift : 0) |
         ((state & XCB_MOD_MASK_CONTROL) ? kModCtrl : 0) | ((state & XCB_MOD_MASK_1) ? kModAlt : 0);
}

unsigned Held(std::uint16_t state) {
  return ((state & XCB_BUTTON_MASK_1) ? kHeldLeft : 0) |
         ((state & XCB_BUTTON_MASK_3) ? kHeldRight : 0) |
         ((state & XCB_BUTTON_MASK_2) ? kHeldMiddle : 0);
}

const char* ErrorName(std::uint8_t code) {
  static constexpr const char* names[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  return code < sizeof names / sizeof *names ? names[code] : "an extension's error";
}

void Translate(const xcb_generic_event_t* ev, const std::function<void(const Event&)>& sink) {
  X11State& s = X11();
  int k = 1;  // the event's window's scale
  auto window = [&](xcb_window_t xid) {
    auto it = s.ByXid.find(xid);
    if (it == s.ByXid.end()) return 0;
    k = s.Windows[it->second].Scale;
    return it->second;
  };
  // The form's pixel under a screen pixel (outside the window too, while a button is held).
  auto form = [&](int v) { return v >= 0 ? v / k : -((k - 1 - v) / k); };
  Event out;
  switch (ev->response_type & 0x7F) {
    case 0: {
      // Requests about a window that was just destroyed (a dialog that closed while one for it
      // was on its way) fail harmlessly: reported, never fatal.
      auto* e = reinterpret_cast<const xcb_generic_error_t*>(ev);
      DiagF("X error ignored: %s (request %d, resource 0x%x)", ErrorName(e->error_code),
            e->major_code, e->resource_id);
      return;
    }
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
      out.Kind = EventKind::Expose;
      out.Window = window(e->window);
      if (out.Window) s.Windows[out.Window].Exposed = true;
      out.X = e->x / k, out.Y = e->y / k;
      out.Width = (e->x + e->width + k - 1) / k - out.X;
      out.Height = (e->y + e->height + k - 1) / k - out.Y;
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto* e = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      if (e->detail < 1 || e->detail > 3) return;  // wheel steps
      bool down = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
      out.Kind = down ? EventKind::MouseDown : EventKind::MouseUp;
      out.Window = window(e->event);
      out.X = form(e->event_x), out.Y = form(e->event_y);
      out.Button = e->detail == 1 ? 0 : e->detail == 3 ? 1 : 2;
      // The state is the one before the event: this button is added or taken away.
      unsigned bit = 1u << out.Button;
      out.Held = down ? (Held(e->state) | bit) : (Held(e->state) & ~bit);
      out.Mods = Mods(e->state);
      out.Time = e->time;
      if (down) s.LastUserTime = e->time;
      break;
    }
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
      out.Kind = EventKind::MouseMove;
      out.Window = window(e->event);
      out.X = form(e->event_x), out.Y = form(e->event_y);
      out.Held = Held(e->state);
      out.Mods = Mods(e->state);
      out.Time = e->time;
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      auto* e = reinterpret_cast<const xcb_key_press_event_t*>(ev);
      bool down = (ev->response_type & 0x7F) == XCB_KEY_PRESS;
      out.Kind = down ? EventKind::KeyDown : EventKind::KeyUp;
      out.Window = window(e->event);
      out.Keysym = Keysym(e->detail);
      out.Code = e->detail;
      out.Mods = Mods(e->state);
      out.Time = e->time;
      if (down) s.LastUserTime = e->time;
      if (down)
        out.Repeat = s.Keys.Press(e->detail);
      else
        s.Keys.Release(e->detail);
      if (out.Keysym == 0) return;
      break;
    }
    case XCB_FOCUS_IN: {
      // The window itself has the keyboard now. Not when the pointer only points into it while
      // the focus follows the pointer (PointerRoot): its keys may go to any window.
      auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
      if (e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER) return;
      out.Kind = EventKind::FocusIn;
      out.Window = window(e->event);
      break;
    }
    case XCB_FOCUS_OUT: {
      // The keys go elsewhere (another window, or a grab): the releases of those held now will
      // not come here, and none is made up. The form lets a press by key come to nothing.
      auto* e = reinterpret_cast<const xcb_focus_out_event_t*>(ev);
      if (e->detail == XCB_NOTIFY_DETAIL_INFERIOR) return;
      s.Keys.FocusOut();
      out.Kind = EventKind::FocusOut;
      out.Window = window(e->event);
      break;
    }
    case XCB_KEYMAP_NOTIFY: {
      // Follows each FocusIn: the keys down as the window gets the keyboard, pressed while it
      // did not have it. Their presses are repeats until they are let go.
      auto* e = reinterpret_cast<const xcb_keymap_notify_event_t*>(ev);
      std::uint8_t keys[32] = {};  // the event leaves out codes 0 to 7, which no key has
      std::memcpy(keys + 1, e->keys, sizeof e->keys);
      s.Keys.FocusIn(keys);
      return;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
      if (e->event != e->window) return;
      out.Kind = EventKind::Unmapped;
      out.Window = window(e->window);
      // Unmapped by another (a window manager, a tool) as well: what is sent waits for the
      // Expose of its next map.
      if (out.Window) s.Windows[out.Window].Exposed = false;
      break;
    }
    case XCB_MAPPING_NOTIFY:
      s.Keysyms.clear();  // read again with the next key
      return;
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      if (e->type != s.Atoms[aWmProtocols] || e->format != 32) return;
      if (e->data.data32[0] == s.Atoms[aNetWmPing]) {
        // Answered to the root: the window manager sees the program is alive.
        SendToRoot(s.Screen->root, e->type, e->data.data32);
        return;
      }
      if (e->data.data32[0] == s.Atoms[aWmTakeFocus]) {
        // The window manager offers the focus (ICCCM's locally active model): take it, at the
        // time it names.
        xcb_set_input_focus(s.Connection, XCB_INPUT_FOCUS_PARENT, e->window, e->data.data32[1]);
        return;
      }
      if (e->data.data32[0] != s.Atoms[aWmDeleteWindow]) return;
      out.Kind = EventKind::Close;
      out.Window = window(e->window);
      out.Time = e->data.data32[1];
      break;
    }
    default:
      return;
  }
  if (out.Window) sink(out);
}

// True when the key of a release is still held: the release came from auto-repeat. The press
// that follows may not have arrived yet, so the keyboard's state is asked (releases are rare).
bool StillDown(const xcb_generic_event_t* ev) {
  auto* r = reinterpret_cast<const xcb_key_release_event_t*>(ev);
  xcb_query_keymap_reply_t* map =
      xcb_query_keymap_reply(X11().Connection, xcb_query_keymap(X11().Connection), nullptr);
  if (!map) return false;
  bool down = (map->keys[r->detail / 8] >> (r->detail % 8)) & 1;
  std::free(map);
  return down;
}

}  // namespace

void PollEvents(const std::function<void(const Event&)>& sink) {
  if (!X11().Opened || !Usable()) return;
  xcb_flush(X11().Connection);
  auto next = [] {
    X11State& s = X11();
    if (s.Held.empty()) return xcb_poll_for_event(s.Connection);
    xcb_generic_event_t* ev = s.Held.front();
    s.Held.pop_front();
    return ev;
  };
  while (xcb_generic_event_t* ev = next()) {
    if ((ev->response_type & 0x7F) == XCB_KEY_RELEASE && StillDown(ev)) {
      // Auto-repeat: the server sends a release and a new press while the key is still held.
      // Only the presses count (as repeats), so a held key is released once, when let go.
      std::free(ev);
      continue;
    }
    Translate(ev, sink);
    std::free(ev);
  }
  Usable();  // a connection that ended shows here
}

}  // namespace backend::x11
