// The Wayland driver's framebuffer: wl_shm buffers at the window's scale that take the frames.
// Where the form's pixels are the buffer's (scale 1, or a form drawing at the scale itself) the
// form draws straight into a buffer, so one frame is all the memory there is and nothing is
// copied; elsewhere it draws on pixels of its own, scaled into the buffer. A second buffer is
// made only when a frame must be drawn while the compositor still holds the first. Each frame
// sends only the rectangles that changed and waits for the compositor's frame callback before
// the next: nothing runs while nothing changes. Where the form draws a title bar, the buffers
// hold the frame: the bar's rows first, the client area's below them; rectangles of the frame
// are in the form's pixels, the bar's from row 0, the client area's from row Bar.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/backend/wayland/Wayland.h"

namespace backend::wl {

namespace {

struct BufferRef {
  int Window;
  int Index;
};

void Released(void* data, wl_buffer*) {
  auto* ref = static_cast<BufferRef*>(data);
  Window* win = Find(ref->Window);
  if (!win) return;
  win->Buffers[ref->Index].Busy = false;
  Draw(*win);
}

const wl_buffer_listener kBufferListener = {Released};

// One BufferRef per window and buffer, kept for the buffers' listeners.
BufferRef* RefFor(int window, int index) {
  static std::map<std::pair<int, int>, BufferRef>* refs =
      new std::map<std::pair<int, int>, BufferRef>;
  BufferRef& r = (*refs)[{window, index}];
  r = {window, index};
  return &r;
}

// Shared memory of bytes for a buffer, mapped: fd and data, or false.
bool MakeMemory(std::size_t bytes, int& fd, void*& data) {
  fd = memfd_create("tzv11-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return false;
  }
  data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return false;
  }
  return true;
}

bool MakeBuffer(int id, int index, Buffer& b, int w, int h) {
  const std::size_t stride = static_cast<std::size_t>(w) * 4, bytes = stride * h;
  int fd = -1;
  void* data = nullptr;
  auto& early = Wl().Early;
  if (early.Data && early.Bytes == bytes) {
    fd = early.Fd, data = early.Data;
    early = {};
  } else if (!MakeMemory(bytes, fd, data)) {
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(Wl().Shm, fd, static_cast<std::int32_t>(bytes));
  b.Handle = wl_shm_pool_create_buffer(pool, 0, w, h, static_cast<std::int32_t>(stride),
                                       WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b.Handle, &kBufferListener, RefFor(id, index));
  b.Data = static_cast<std::uint32_t*>(data);
  b.Bytes = bytes;
  b.Width = w, b.Height = h;
  b.Busy = false;
  b.Behind.assign(1, Rect(0, 0, 1 << 15, 1 << 15));  // everything
  return true;
}

void DropBuffer(Buffer& b) {
  if (b.Handle && Usable()) wl_buffer_destroy(b.Handle);
  if (b.Data) munmap(b.Data, b.Bytes);
  b = Buffer{};
}

// A free buffer of dw x dh: one made before if there is one, else a new one in an empty (or
// wrongly sized) slot; -1 while the compositor holds them all.
int FreeBuffer(Window& win, int dw, int dh) {
  Buffer* bs = win.Buffers;
  for (int i = 0; i < Window::kBuffers; ++i)
    if (bs[i].Handle && !bs[i].Busy && bs[i].Width == dw && bs[i].Height == dh) return i;
  for (int i = 0; i < Window::kBuffers; ++i) {
    if (bs[i].Handle && (bs[i].Busy || (bs[i].Width == dw && bs[i].Height == dh))) continue;
    DropBuffer(bs[i]);
    return MakeBuffer(WindowOf(win.Surface), i, bs[i], dw, dh) ? i : -1;
  }
  return -1;
}

// A rectangle more for a buffer that is behind; many become their union, which a copy takes
// as fast.
void AddBehind(Buffer& b, const TRect& r) {
  if (b.Behind.size() >= 32) {
    TRect u = b.Behind.front();
    for (const TRect& have : b.Behind) u = u.Union(have);
    b.Behind.assign(1, u);
  }
  b.Behind.push_back(r);
}

void CopyRect(std::uint32_t* to, int toStride, const std::uint32_t* from, int fromStride,
              const TRect& r) {
  for (int y = r.Top; y < r.Bottom; ++y)
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride + r.Left,
                from + static_cast<std::ptrdiff_t>(y) * fromStride + r.Left,
                static_cast<std::size_t>(r.Width()) * 4);
}

// The device pixels a rectangle of the form's pixels covers, on a buffer of dw x dh for a form
// of w x h.
TRect DeviceRect(const TRect& r, int w, int h, int dw, int dh) {
  auto lo = [](int v, int from, int to) {
    return static_cast<int>(static_cast<long>(v) * to / from);
  };
  auto hi = [](int v, int from, int to) {
    return static_cast<int>((static_cast<long>(v) * to + from - 1) / from);
  };
  return Rect(lo(r.Left, w, dw), lo(r.Top, h, dh), hi(r.Right, w, dw), hi(r.Bottom, h, dh))
      .Intersect(Rect(0, 0, dw, dh));
}

// The device pixels of d from the form's pixels, each taking the form's pixel under its centre:
// at an integer scale every pixel of the form becomes a block, at a fractional one a block of one
// size or the next, never a blend. The buffers are XRGB, yet they are given an opaque alpha:
// weston's software renderer blends by it (0, as the form's pixels have it, shows black).
constexpr std::uint32_t kOpaque = 0xFF000000u;

// Pixels of the form's shown on rows of the buffer: the client area's, or the bar's above them.
struct Plane {
  const std::uint32_t* Pixels;  // Width x Height, or null where the form draws straight
  int Width, Height;            // the form's pixels
  int Top;                      // its first row in the frame (the form's pixels)
  int DeviceTop, DeviceHeight;  // the buffer's rows it takes
};

Plane BarPlane(const Window& win) {
  return {win.BarPixels, win.Width, win.Bar, 0, 0, win.BarDeviceHeight()};
}

Plane ClientPlane(const Window& win) {
  return {win.Pixels, win.Width, win.Height, win.Bar, win.BarDeviceHeight(), win.DeviceHeight()};
}

// Calls f(plane, d) for each plane a rectangle of the frame lies on, d the device pixels of
// the buffer (dw wide) its part there covers.
template <class F>
void OnPlanes(const Window& win, const TRect& r, int dw, F f) {
  for (const Plane& p : {BarPlane(win), ClientPlane(win)}) {
    if (p.Height <= 0 || p.DeviceHeight <= 0) continue;
    TRect part = r.Intersect(Rect(0, p.Top, p.Width, p.Top + p.Height));
    if (part.IsEmpty()) continue;
    part.Top -= p.Top, part.Bottom -= p.Top;
    f(p, DeviceRect(part, p.Width, p.Height, dw, p.DeviceHeight));
  }
}

void FillPlane(const Plane& p, Buffer& b, const TRect& d) {
  const int w = p.Width, h = p.Height, dw = b.Width, dh = p.DeviceHeight;
  if (!p.Pixels) return;
  std::uint32_t* const data = b.Data + static_cast<std::ptrdiff_t>(p.DeviceTop) * dw;
  if (dw % w == 0 && dh % h == 0) {
    const int kx = dw / w, ky = dh / h;
    for (int y = d.Top; y < d.Bottom; ++y) {
      std::uint32_t* out = data + static_cast<std::ptrdiff_t>(y) * dw;
      const std::uint32_t* in = p.Pixels + static_cast<std::ptrdiff_t>(y / ky) * w;
      if (y > d.Top && y % ky != 0) {  // the row above came from the same row of the form
        std::memcpy(out + d.Left, out - dw + d.Left, static_cast<std::size_t>(d.Width()) * 4);
        continue;
      }
      if (kx == 1) {
        for (int x = d.Left; x < d.Right; ++x) out[x] = in[x] | kOpaque;
      } else {
        for (int x = d.Left; x < d.Right; ++x) out[x] = in[x / kx] | kOpaque;
      }
    }
    return;
  }
  std::vector<int> columns(static_cast<std::size_t>(d.Width()));
  for (int x = d.Left; x < d.Right; ++x)
    columns[static_cast<std::size_t>(x - d.Left)] = static_cast<int>((2L * x + 1) * w / (2L * dw));
  for (int y = d.Top; y < d.Bottom; ++y) {
    const int fy = static_cast<int>((2L * y + 1) * h / (2L * dh));
    const std::uint32_t* in = p.Pixels + static_cast<std::ptrdiff_t>(fy) * w;
    std::uint32_t* out = data + static_cast<std::ptrdiff_t>(y) * dw;
    for (int x = d.Left; x < d.Right; ++x)
      out[x] = in[columns[static_cast<std::size_t>(x - d.Left)]] | kOpaque;
  }
}

// The frame's rectangle r from the form's pixels into buffer b, at the window's scale.
void Fill(const Window& win, Buffer& b, const TRect& r) {
  OnPlanes(win, r, b.Width, [&](const Plane& p, const TRect& d) { FillPlane(p, b, d); });
}

void FrameDone(void* data, wl_callback* cb, std::uint32_t) {
  wl_callback_destroy(cb);
  Window* win = Find(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
  if (!win || win->Frame != cb) return;
  win->Frame = nullptr;
  Draw(*win);
}

const wl_callback_listener kFrameListener = {FrameDone};

// The buffer the form draws on straight, where its pixels are the buffer's: the one it drew on
// last while the compositor does not hold it, else a free one brought up to date from that one,
// by what changed since it last was, or whole where it is new or where the form may have drawn
// more than it presented (it had the pixels since its last present). Null while the compositor
// holds every buffer.
Buffer* Drawable(Window& win) {
  if (win.Drawing >= 0 && !win.Buffers[win.Drawing].Busy) return &win.Buffers[win.Drawing];
  const int i = FreeBuffer(win, win.Width, win.FrameHeight());
  if (i < 0) return nullptr;
  Buffer& b = win.Buffers[i];
  if (win.Drawing >= 0) {
    const Buffer& last = win.Buffers[win.Drawing];
    const TRect all = Rect(0, 0, win.Width, win.FrameHeight());
    if (win.Handed) b.Behind.assign(1, all);
    for (const TRect& r : b.Behind)
      CopyRect(b.Data, b.Width, last.Data, last.Width, r.Intersect(all));
  }
  b.Behind.clear();
  win.Drawing = i;
  win.Handed = false;
  return &b;
}

// Drawable, waiting for the compositor to let a buffer go where it holds them all (it holds two
// at most while it takes each frame as asked; three is a compositor that keeps them). Null
// when the connection is lost.
Buffer* DrawableWaiting(Window& win) {
  Buffer* b = Drawable(win);
  while (!b && Usable() && win.Pixels == nullptr) {
    if (wl_display_dispatch(Wl().Display) < 0) return nullptr;
    b = Drawable(win);
  }
  return b;
}

// Drawn straight, the pixels are sent as they are; they are made opaque first, as weston's
// software renderer needs, which the form's pixels (0x00RRGGBB) do not notice.
void Opaque(Buffer& b, const TRect& r) {
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::uint32_t* row = b.Data + static_cast<std::ptrdiff_t>(y) * b.Width;
    for (int x = r.Left; x < r.Right; ++x) row[x] |= kOpaque;
  }
}

// Attaches buffer i with the changes as damage, asks for the frame callback and commits.
void Commit(Window& win, int i) {
  Buffer& b = win.Buffers[i];
  wl_surface_attach(win.Surface, b.Handle, 0, 0);
  for (const TRect& r : win.Changed)
    OnPlanes(win, r, b.Width, [&](const Plane& p, const TRect& d) {
      wl_surface_damage_buffer(win.Surface, d.Left, p.DeviceTop + d.Top, d.Width(), d.Height());
    });
  win.Changed.clear();
  win.Frame = wl_surface_frame(win.Surface);
  wl_callback_add_listener(
      win.Frame, &kFrameListener,
      reinterpret_cast<void*>(static_cast<std::intptr_t>(WindowOf(win.Surface))));
  wl_surface_commit(win.Surface);
  b.Busy = true;
  wl_display_flush(Wl().Display);
  PhaseMarkOnce("present");
}

}  // namespace

void PrepareFrame(int w, int h) {
  auto& early = Wl().Early;
  DropEarly();
  const std::size_t bytes = static_cast<std::size_t>(w) * 4 * h;
  if (!MakeMemory(bytes, early.Fd, early.Data)) {
    early = {};
    return;
  }
  early.Bytes = bytes;
  // Faulted in now rather than page by page as the form first paints (Linux 5.14; where the
  // kernel has it not, the paint does it).
  madvise(early.Data, bytes, MADV_POPULATE_WRITE);
}

void DropEarly() {
  auto& early = Wl().Early;
  if (early.Data) {
    munmap(early.Data, early.Bytes);
    close(early.Fd);
  }
  early = {};
}

void FreeBuffers(Window& win) {
  for (Buffer& b : win.Buffers) DropBuffer(b);
  win.Drawing = -1;
}

bool HasBuffer(const Window& win) {
  for (const Buffer& b : win.Buffers)
    if (b.Handle) return true;
  return false;
}

void FitScale(Window& win) {
  const bool straight = win.Straight();
  const std::size_t n = static_cast<std::size_t>(win.Width) * win.Height,
                    bar = static_cast<std::size_t>(win.Width) * win.Bar;
  if (straight && !win.Pixels && win.Drawing < 0) {
    Drawable(win);  // the first buffer, in the memory made early where it was
  } else if (straight && win.Pixels) {
    // The form's own pixels become the first buffer's, the bar's above them.
    FreeBuffers(win);
    if (Buffer* b = Drawable(win)) {
      std::memcpy(b->Data + bar, win.Pixels, n * 4);
      if (win.BarPixels) std::memcpy(b->Data, win.BarPixels, bar * 4);
      std::free(win.Pixels);
      std::free(win.BarPixels);
      win.Pixels = win.BarPixels = nullptr;
    }
  } else if (!straight) {
    if (!win.Pixels) {
      win.Pixels = static_cast<std::uint32_t*>(std::calloc(n, 4));
      if (bar) win.BarPixels = static_cast<std::uint32_t*>(std::calloc(bar, 4));
      if (win.Drawing >= 0) {
        const std::uint32_t* frame = win.Buffers[win.Drawing].Data;
        for (std::size_t i = 0; i < bar; ++i) win.BarPixels[i] = frame[i] & ~kOpaque;
        for (std::size_t i = 0; i < n; ++i) win.Pixels[i] = frame[bar + i] & ~kOpaque;
      }
    }
    FreeBuffers(win);  // at the size of another scale
  }
}

void SetBarHeight(Window& win, int bar) {
  if (bar == win.Bar) return;
  const std::size_t n = static_cast<std::size_t>(win.Width) * win.Height;
  if (win.Pixels) {
    // Drawn on pixels of its own: the bar's are made anew, the buffers at the next frame.
    std::free(win.BarPixels);
    win.BarPixels =
        bar ? static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(win.Width) * bar, 4))
            : nullptr;
    win.Bar = bar;
  } else if (win.Drawing >= 0) {
    // Drawn straight: the client area's pixels go down or up with the bar, into a buffer of the
    // frame's new size.
    const std::uint32_t* from =
        win.Buffers[win.Drawing].Data + static_cast<std::ptrdiff_t>(win.Width) * win.Bar;
    std::vector<std::uint32_t> client(from, from + n);
    FreeBuffers(win);
    win.Bar = bar;
    if (Buffer* b = Drawable(win))
      std::memcpy(b->Data + static_cast<std::ptrdiff_t>(win.Width) * bar, client.data(), n * 4);
  } else {
    win.Bar = bar;
  }
}

void Draw(Window& win) {
  if (!win.Configured || win.Changed.empty() || win.Frame || !Usable()) return;
  if (!win.Pixels) {
    Buffer* b = Drawable(win);
    if (!b) return;  // all with the compositor: the first released takes the frame
    for (const TRect& r : win.Changed) Opaque(*b, r);
    Commit(win, win.Drawing);
    return;
  }
  const int i = FreeBuffer(win, win.DeviceWidth(), win.FrameDeviceHeight());
  if (i < 0) return;  // all with the compositor: the first released takes the frame
  Buffer& b = win.Buffers[i];
  const TRect all = Rect(0, 0, win.Width, win.FrameHeight());
  for (const TRect& r : b.Behind) Fill(win, b, r.Intersect(all));
  for (const TRect& r : win.Changed) Fill(win, b, r);
  b.Behind.clear();
  for (int j = 0; j < Window::kBuffers; ++j)
    if (j != i)
      for (const TRect& r : win.Changed) AddBehind(win.Buffers[j], r);
  Commit(win, i);
}

std::uint32_t* WindowPixels(int id, int w, int h, int& stride) {
  Window* win = Find(id);
  if (!win || win->Width < w || win->Height < h) return nullptr;
  stride = win->Width;
  Buffer* b = win->Pixels ? nullptr : DrawableWaiting(*win);
  if (win->Pixels) return win->Pixels;  // also where waiting saw the scale change
  if (!b) return nullptr;
  win->Handed = true;
  return b->Data + static_cast<std::ptrdiff_t>(win->Width) * win->Bar;  // below the bar
}

std::uint32_t* TitleBarPixels(int id, int& stride) {
  Window* win = Find(id);
  if (!win || !win->Bar) return nullptr;
  stride = win->Width;
  Buffer* b = win->Pixels ? nullptr : DrawableWaiting(*win);
  if (win->Pixels) return win->BarPixels;  // also where waiting saw the scale change
  if (!b) return nullptr;
  win->Handed = true;
  return b->Data;
}

void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count) {
  Window* win = Find(id);
  if (!win || !pixels || count <= 0 || !Usable()) return;
  Buffer* b = win->Pixels ? nullptr : DrawableWaiting(*win);
  const int bar = win->Bar;
  std::uint32_t* to = win->Pixels ? win->Pixels
                      : b         ? b->Data + static_cast<std::ptrdiff_t>(win->Width) * bar
                                  : nullptr;
  if (!to) return;
  // A rectangle of the frame shown: to be sent, and behind in the other buffers.
  auto shown = [&](const TRect& frame) {
    if (!win->Pixels)
      for (int j = 0; j < Window::kBuffers; ++j)
        if (j != win->Drawing) AddBehind(win->Buffers[j], frame);
    // Before the first configure nothing is sent: its Expose presents the whole.
    if (win->Configured) win->Changed.push_back(frame);
  };
  const TRect bounds = Rect(0, 0, std::min(w, win->Width), std::min(h, win->Height));
  for (int i = 0; i < count; ++i) {
    // Above the client area: the bar's pixels, drawn on in place.
    if (bar && rects[i].Top < 0) {
      TRect above = rects[i].Intersect(Rect(0, -bar, win->Width, 0));
      above.Top += bar, above.Bottom += bar;
      if (!above.IsEmpty()) shown(above);
    }
    TRect r = rects[i].Intersect(bounds);
    if (r.IsEmpty()) continue;
    if (pixels != to) CopyRect(to, win->Width, pixels, stride, r);
    r.Top += bar, r.Bottom += bar;
    shown(r);
  }
  win->Handed = false;
  Draw(*win);
}

}  // namespace backend::wl
