// The Wayland driver's framebuffer: the form's pixels, and two wl_shm buffers at the window's
// scale that take the frames in turn. Each frame sends only the rectangles that changed and waits
// for the compositor's frame callback before the next: nothing runs while nothing changes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

bool MakeBuffer(int id, int index, Buffer& b, int w, int h) {
  const std::size_t stride = static_cast<std::size_t>(w) * 4, bytes = stride * h;
  const int fd = memfd_create("tzv11-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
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

void Fill(const Window& win, Buffer& b, const TRect& d) {
  const int w = win.Width, h = win.Height, dw = b.Width, dh = b.Height;
  if (dw % w == 0 && dh % h == 0) {
    const int kx = dw / w, ky = dh / h;
    for (int y = d.Top; y < d.Bottom; ++y) {
      std::uint32_t* out = b.Data + static_cast<std::ptrdiff_t>(y) * dw;
      const std::uint32_t* in = win.Pixels + static_cast<std::ptrdiff_t>(y / ky) * w;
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
    const std::uint32_t* in = win.Pixels + static_cast<std::ptrdiff_t>(fy) * w;
    std::uint32_t* out = b.Data + static_cast<std::ptrdiff_t>(y) * dw;
    for (int x = d.Left; x < d.Right; ++x)
      out[x] = in[columns[static_cast<std::size_t>(x - d.Left)]] | kOpaque;
  }
}

void FrameDone(void* data, wl_callback* cb, std::uint32_t) {
  wl_callback_destroy(cb);
  Window* win = Find(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
  if (!win || win->Frame != cb) return;
  win->Frame = nullptr;
  Draw(*win);
}

const wl_callback_listener kFrameListener = {FrameDone};

}  // namespace

void FreeBuffers(Window& win) {
  for (Buffer& b : win.Buffers) {
    if (b.Handle && Usable()) wl_buffer_destroy(b.Handle);
    if (b.Data) munmap(b.Data, b.Bytes);
    b = Buffer{};
  }
}

void Draw(Window& win) {
  if (!win.Configured || win.Changed.empty() || win.Frame || !Usable()) return;
  const int id = WindowOf(win.Surface);
  const int dw = win.DeviceWidth(), dh = win.DeviceHeight();
  int i = -1;
  for (int j = 0; j < 2 && i < 0; ++j)
    if (!win.Buffers[j].Busy) i = j;
  if (i < 0) return;  // both with the compositor: the first released takes the frame
  Buffer& b = win.Buffers[i];
  if (!b.Handle || b.Width != dw || b.Height != dh) {
    if (b.Handle) wl_buffer_destroy(b.Handle);
    if (b.Data) munmap(b.Data, b.Bytes);
    b = Buffer{};
    if (!MakeBuffer(id, i, b, dw, dh)) return;
  }
  const TRect all = Rect(0, 0, win.Width, win.Height);
  for (const TRect& r : b.Behind)
    Fill(win, b, DeviceRect(r.Intersect(all), win.Width, win.Height, dw, dh));
  for (const TRect& r : win.Changed) Fill(win, b, DeviceRect(r, win.Width, win.Height, dw, dh));
  b.Behind.clear();
  Buffer& other = win.Buffers[1 - i];
  other.Behind.insert(other.Behind.end(), win.Changed.begin(), win.Changed.end());
  wl_surface_attach(win.Surface, b.Handle, 0, 0);
  for (const TRect& r : win.Changed) {
    const TRect d = DeviceRect(r, win.Width, win.Height, dw, dh);
    wl_surface_damage_buffer(win.Surface, d.Left, d.Top, d.Width(), d.Height());
  }
  win.Changed.clear();
  win.Frame = wl_surface_frame(win.Surface);
  wl_callback_add_listener(win.Frame, &kFrameListener,
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
  wl_surface_commit(win.Surface);
  b.Busy = true;
  wl_display_flush(Wl().Display);
  PhaseMarkOnce("present");
}

std::uint32_t* WindowPixels(int id, int w, int h, int& stride) {
  Window* win = Find(id);
  if (!win || win->Width < w || win->Height < h) return nullptr;
  stride = win->Width;
  return win->Pixels;
}

void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count) {
  Window* win = Find(id);
  if (!win || !pixels || count <= 0 || !win->Configured || !Usable()) return;
  const TRect bounds = Rect(0, 0, std::min(w, win->Width), std::min(h, win->Height));
  for (int i = 0; i < count; ++i) {
    const TRect r = rects[i].Intersect(bounds);
    if (r.IsEmpty()) continue;
    if (pixels != win->Pixels)
      for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(win->Pixels + static_cast<std::ptrdiff_t>(y) * win->Width + r.Left,
                    pixels + static_cast<std::ptrdiff_t>(y) * stride + r.Left,
                    static_cast<std::size_t>(r.Width()) * 4);
    win->Changed.push_back(r);
  }
  Draw(*win);
}

}  // namespace backend::wl
