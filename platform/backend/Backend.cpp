// The seam's calls go to the driver chosen when the first of them is made.
#include "platform/backend/Backend.h"

namespace backend {

namespace {

// The only driver built is X11's; a second one would be chosen here, before its first call.
const Driver& Current() {
  return x11::kDriver;
}

}  // namespace

void SetWindowClass(const std::string& instance, const std::string& cls) {
  Current().SetWindowClass(instance, cls);
}
int CreateWindow(const WindowDesc& desc) {
  return Current().CreateWindow(desc);
}
void DestroyWindow(int id) {
  Current().DestroyWindow(id);
}
void ShowWindow(int id, bool show) {
  Current().ShowWindow(id, show);
}
void SetTitle(int id, const std::string& utf8) {
  Current().SetTitle(id, utf8);
}
void MoveWindow(int id, int left, int top) {
  Current().MoveWindow(id, left, top);
}
void RaiseWindow(int id) {
  Current().RaiseWindow(id);
}
void SetIcon(int id, const std::uint32_t* argb, int w, int h) {
  Current().SetIcon(id, argb, w, h);
}
std::uint32_t* WindowPixels(int id, int w, int h, int& stride) {
  return Current().WindowPixels(id, w, h, stride);
}
void Present(int id, const std::uint32_t* pixels, int w, int h, int stride, const TRect* rects,
             int count) {
  Current().Present(id, pixels, w, h, stride, rects, count);
}
bool ScreenSize(int& w, int& h) {
  return Current().ScreenSize(w, h);
}
int Scale() {
  return Current().Scale();
}
int ConnectionFd() {
  return Current().ConnectionFd();
}
void PollEvents(const std::function<void(const Event&)>& sink) {
  Current().PollEvents(sink);
}
bool DisplayLost() {
  return Current().DisplayLost();
}

}  // namespace backend
