// The X11 driver's framebuffer: a window's pixels in MIT-SHM memory (or in our own memory sent
// with PutImage where the server has no SHM or is not on this machine); at a scale above 1, a
// framebuffer of the form's size whose rows are widened here and repeated by the server.
#include "platform/backend/x11/X11.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/rtl/Phases.h"

namespace backend::x11 {

namespace {

// Faults in memory that the first paint writes all of: MADV_POPULATE_WRITE where the kernel has
// it (Linux 5.14), else a write of each page's first byte as it is. Null does nothing.
void Populate(void* at, std::size_t bytes) {
  if (!at || bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t start = from & ~(page - 1);  // within the same mapping
  if (madvise(reinterpret_cast<void*>(start), from + bytes - start, MADV_POPULATE_WRITE) == 0)
    return;
  auto* p = static_cast<volatile unsigned char*>(at);
  for (std::size_t o = 0; o < bytes; o += page) p[o] = p[o];
}

// A segment of shared memory the server reads from, or null where it cannot. Both the segment
// and also (the form's pixels at a larger scale) are faulted in while the server attaches it.
std::uint32_t* AttachShared(std::size_t bytes, xcb_shm_seg_t& seg, void* also = nullptr,
                            std::size_t alsoBytes = 0) {
  X11State& s = X11();
  if (!s.Shm) {
    Populate(also, alsoBytes);
    return nullptr;
  }
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  seg = xcb_generate_id(s.Connection);
  const xcb_void_cookie_t attached =
      xcb_shm_attach_checked(s.Connection, seg, static_cast<std::uint32_t>(id), 0);
  xcb_flush(s.Connection);
  Populate(at, bytes);
  Populate(also, alsoBytes);
  xcb_generic_error_t* e = xcb_request_check(s.Connection, attached);
  shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
  if (!e) return static_cast<std::uint32_t*>(at);
  std::free(e);
  shmdt(at);
  seg = 0;
  s.Shm = false;  // the server cannot reach our memory: PutImage from now on
  return nullptr;
}

// A row of n pixels, each repeated k times.
void Widen(const std::uint32_t* src, std::uint32_t* dst, int n, int k) {
  if (k == 2) {
    for (int x = 0; x < n; ++x) dst[2 * x] = dst[2 * x + 1] = src[x];
  } else {
    for (int x = 0; x < n; ++x)
      for (int i = 0; i < k; ++i) dst[x * k + i] = src[x];
  }
}

// Rows of the screen's pixels sent at a time at scale > 1: few requests, and small enough to
// stay in the cache.
constexpr std::size_t kBandBytes = 128 * 1024;

// PutImage of a rectangle of the form's pixels, in bands of whole rows that fit in one request.
void PutBands(const Window& win, const TRect& r, xcb_drawable_t to) {
  X11State& s = X11();
  std::uint8_t depth = s.Screen->root_depth;
  const int w = r.Width();
  std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  int rowsPerBand = static_cast<int>(std::max<std::size_t>(1, (s.MaxRequestBytes - 64) / rowBytes));
  std::vector<std::uint32_t> band;
  for (int y = r.Top; y < r.Bottom; y += rowsPerBand) {
    int rows = std::min(rowsPerBand, r.Bottom - y);
    band.resize(static_cast<std::size_t>(w) * rows);
    for (int j = 0; j < rows; ++j)
      std::memcpy(band.data() + static_cast<std::size_t>(j) * w,
                  win.Pixels + static_cast<std::ptrdiff_t>(y + j) * win.Width + r.Left, rowBytes);
    xcb_put_image(s.Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, to, s.Gc, static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.Left),
                  static_cast<std::int16_t>(y), 0, depth,
                  static_cast<std::uint32_t>(band.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(band.data()));
  }
}

// The shared band to widen rows into next, once the server has read what was put from it.
int NextBand(Window& win) {
  const int b = win.NextBand;
  win.NextBand ^= 1;
  if (win.BandSync[b]) {
    std::free(xcb_get_input_focus_reply(X11().Connection, {win.BandSync[b]}, nullptr));
    win.BandSync[b] = 0;
  }
  return b;
}

// A rectangle at scale k: a band of rows widened here into shared memory, each row put k times
// straight from there to the window. The two bands take turns, so the server reads one while
// the next is widened; only their few pages are ever touched, here and in the server.
void PutWidened(Window& win, const TRect& r, xcb_drawable_t to) {
  X11State& s = X11();
  const int k = win.Scale, dw = win.DeviceWidth();
  const auto left = static_cast<std::uint16_t>(r.Left * k);
  const auto width = static_cast<std::uint16_t>(r.Width() * k);
  for (int y = r.Top; y < r.Bottom; y += win.BandRows) {
    const int rows = std::min(win.BandRows, r.Bottom - y);
    const int b = NextBand(win), first = b * win.BandRows;
    std::uint32_t* band = win.Shared + static_cast<std::ptrdiff_t>(first) * dw;
    for (int j = 0; j < rows; ++j) {
      Widen(win.Pixels + static_cast<std::ptrdiff_t>(y + j) * win.Width + r.Left,
            band + static_cast<std::ptrdiff_t>(j) * dw + left, r.Width(), k);
      for (int i = 0; i < k; ++i)
        xcb_shm_put_image(s.Connection, to, s.Gc, static_cast<std::uint16_t>(dw),
                          static_cast<std::uint16_t>(2 * win.BandRows), left,
                          static_cast<std::uint16_t>(first + j), width, 1,
                          static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>((y + j) * k + i), s.Screen->root_depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, win.Seg, 0);
    }
    win.BandSync[b] = xcb_get_input_focus(s.Connection).sequence;
    xcb_flush(s.Connection);  // the server starts on this band while the next is widened
  }
}

// The same without SHM: a band of widened rows put in the window's pixmap, each copied from
// there to its k rows of the window. The requests are carried out in order, so the pixmap takes
// the next band at once.
void PutScaled(const Window& win, const TRect& r, xcb_drawable_t to) {
  X11State& s = X11();
  const int k = win.Scale, w = r.Width(), dw = w * k;
  s.Widened.resize(static_cast<std::size_t>(dw) * win.BandRows);
  for (int y = r.Top; y < r.Bottom; y += win.BandRows) {
    const int rows = std::min(win.BandRows, r.Bottom - y);
    for (int j = 0; j < rows; ++j)
      Widen(win.Pixels + static_cast<std::ptrdiff_t>(y + j) * win.Width + r.Left,
            s.Widened.data() + static_cast<std::ptrdiff_t>(j) * dw, w, k);
    xcb_put_image(s.Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, win.Band, s.Gc,
                  static_cast<std::uint16_t>(dw), static_cast<std::uint16_t>(rows), 0, 0, 0,
                  s.Screen->root_depth,
                  static_cast<std::uint32_t>(static_cast<std::size_t>(dw) * rows * 4),
                  reinterpret_cast<const std::uint8_t*>(s.Widened.data()));
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < k; ++i)
        xcb_copy_area(s.Connection, win.Band, to, s.Gc, 0, static_cast<std::int16_t>(j),
                      static_cast<std::int16_t>(r.Left * k),
                      static_cast<std::int16_t>((y + j) * k + i), static_cast<std::uint16_t>(dw),
                      1);
  }
}

// Shows a rectangle of the form's pixels: taken from pixels (when the form drew elsewhere), sent
// to the server into to (the window or its backdrop), each pixel a scale x scale block of the
// screen's.
void PutRect(Window& win, const std::uint32_t* pixels, int stride, const TRect& r,
             xcb_drawable_t to) {
  X11State& s = X11();
  if (pixels != win.Pixels)
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(win.Pixels + static_cast<std::ptrdiff_t>(y) * win.Width + r.Left,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride + r.Left,
                  static_cast<std::size_t>(r.Width()) * 4);
  if (win.Scale > 1) {
    if (win.Seg)
      PutWidened(win, r, to);
    else
      PutScaled(win, r, to);
  } else if (win.Seg) {
    xcb_shm_put_image(s.Connection, to, s.Gc, static_cast<std::uint16_t>(win.Width),
                      static_cast<std::uint16_t>(win.Height), static_cast<std::uint16_t>(r.Left),
                      static_cast<std::uint16_t>(r.Top), static_cast<std::uint16_t>(r.Width()),
                      static_cast<std::uint16_t>(r.Height()), static_cast<std::int16_t>(r.Left),
                      static_cast<std::int16_t>(r.Top), s.Screen->root_depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, win.Seg, 0);
  } else {
    PutBands(win, r, to);
  }
}

}  // namespace

// At scale 1 the form draws on the memory the server reads. At a larger scale no window-sized
// copy of the screen's pixels is made: the first frame would spend longer faulting in s * s
// times the form's memory, here and in the server, than the server takes to repeat rows. Bands
// of rows are widened here and each row is put s times by the server.
void MakeFramebuffer(Window& win) {
  X11State& s = X11();
  const std::size_t pixels = static_cast<std::size_t>(win.Width) * win.Height;
  if (win.Scale == 1) {
    win.Pixels = win.Shared = AttachShared(pixels * 4, win.Seg);
    if (!win.Pixels) win.Pixels = static_cast<std::uint32_t*>(std::calloc(pixels, 4));
    return;
  }
  win.Pixels = static_cast<std::uint32_t*>(std::calloc(pixels, 4));
  if (!win.Pixels) return;
  const std::size_t rowBytes = static_cast<std::size_t>(win.DeviceWidth()) * 4;
  win.BandRows = static_cast<int>(
      std::clamp<std::size_t>(std::min<std::size_t>(kBandBytes, s.MaxRequestBytes - 64) / rowBytes,
                              1, static_cast<std::size_t>(win.Height)));
  win.Shared = AttachShared(2 * win.BandRows * rowBytes, win.Seg, win.Pixels, pixels * 4);
  if (win.Shared) return;
  win.Band = xcb_generate_id(s.Connection);
  xcb_create_pixmap(s.Connection, s.Screen->root_depth, win.Band, s.Screen->root,
                    static_cast<std::uint16_t>(win.DeviceWidth()),
                    static_cast<std::uint16_t>(win.BandRows));
}

void FreeFramebuffer(Window& win, bool connected) {
  X11State& s = X11();
  for (unsigned int& sync : win.BandSync) {
    if (sync && connected) xcb_discard_reply(s.Connection, sync);
    sync = 0;
  }
  if (win.Seg) {
    if (connected) xcb_shm_detach(s.Connection, win.Seg);
    shmdt(win.Shared);
  }
  if (win.Pixels != win.Shared) std::free(win.Pixels);
  if (win.Band && connected) xcb_free_pixmap(s.Connection, win.Band);
  if (win.Backdrop && connected) xcb_free_pixmap(s.Connection, win.Backdrop);
  win.Pixels = win.Shared = nullptr;
  win.Seg = 0;
  win.Band = win.Backdrop = 0;
}

// The frame as it is now becomes the window's background: when the window is mapped again the
// server draws it at once, with no round trip to us (its Expose is still answered with a paint).
// The pixmap is made at the first hide: a window that is never hidden costs the server nothing.
void KeepFrame(Window& win) {
  X11State& s = X11();
  if (!win.Backdrop) {
    win.Backdrop = xcb_generate_id(s.Connection);
    xcb_create_pixmap(s.Connection, s.Screen->root_depth, win.Backdrop, win.Xid,
                      static_cast<std::uint16_t>(win.DeviceWidth()),
                      static_cast<std::uint16_t>(win.DeviceHeight()));
    xcb_change_window_attributes(s.Connection, win.Xid, XCB_CW_BACK_PIXMAP, &win.Backdrop);
  }
  PutRect(win, win.Pixels, win.Width, Rect(0, 0, win.Width, win.Height), win.Backdrop);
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
  if (!win || !pixels || count <= 0 || !win->Exposed || !Usable()) return;
  TRect bounds = Rect(0, 0, std::min(w, win->Width), std::min(h, win->Height));
  for (int i = 0; i < count; ++i) {
    TRect r = rects[i].Intersect(bounds);
    if (!r.IsEmpty()) PutRect(*win, pixels, stride, r, win->Xid);
  }
  xcb_flush(X11().Connection);
  static bool first = true;
  if (first) PhaseMark("present");
  first = false;
}

}  // namespace backend::x11
