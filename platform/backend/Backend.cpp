// The seam's calls go to the driver chosen when the first of them needs one: TZV_DRIVER's, else
// the most preferred one whose window system is there.
#include "platform/backend/Backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend/Driver.h"
#include "platform/backend/DriverChoice.h"
#include "platform/rtl/Diag.h"

namespace backend {

// The drivers built in, each registered by its folder's CMakeLists.txt (the list is generated
// in the build tree): none of them has a header.
extern const Driver* const kBuiltInDrivers[];
extern const int kBuiltInDriverCount;

namespace {

struct Seam {
  const Driver* Chosen = nullptr;
  std::string Instance, ClassName;
};

Seam& State() {
  static Seam* s = new Seam;
  return *s;
}

const Driver& Current() {
  Seam& s = State();
  if (!s.Chosen) {
    std::vector<const Driver*> drivers(kBuiltInDrivers, kBuiltInDrivers + kBuiltInDriverCount);
    std::string complaint;
    s.Chosen = ChooseDriver(drivers, std::getenv("TZV_DRIVER"), complaint);
    if (!complaint.empty()) Diag(complaint);
  }
  return *s.Chosen;
}

}  // namespace

void SetWindowClass(const std::string& instance, const std::string& cls) {
  State().Instance = instance;
  State().ClassName = cls;
}
int CreateWindow(const WindowDesc& desc) {
  WindowDesc d = desc;
  d.Instance = State().Instance;
  d.ClassName = State().ClassName;
  return Current().CreateWindow(d);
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
int WindowScale(int id) {
  return Current().WindowScale(id);
}
int NewWindowScale() {
  return Current().NewWindowScale();
}

bool Has(Capability c) {
  const Driver& d = Current();
  switch (c) {
    case Capability::Place:
      return d.ScreenSize && d.MoveWindow && d.WindowPlace;
    case Capability::Raise:
      return d.RaiseWindow;
  }
  return false;
}
bool ScreenSize(int& w, int& h) {
  return Has(Capability::Place) && Current().ScreenSize(w, h);
}
void MoveWindow(int id, int left, int top) {
  if (Has(Capability::Place)) Current().MoveWindow(id, left, top);
}
bool WindowPlace(int id, int& x, int& y) {
  return Has(Capability::Place) && Current().WindowPlace(id, x, y);
}
void RaiseWindow(int id) {
  if (Has(Capability::Raise)) Current().RaiseWindow(id);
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
const char* DriverName() {
  return Current().Name;
}

}  // namespace backend
