/*
 * Opens a library, resolves its functions and finds its file, reporting failures as text, null or
 * empty.
 */
#include "platform/late/LateLibrary.h"

#include <dlfcn.h>
#include <stdlib.h>

namespace late {

void* Symbols::Find(const char* name) {
  void* f = dlsym(handle_, name);
  // Only the first miss is kept; later lookups still run.
  if (!f && missing_.empty()) missing_ = std::string(soname_) + " has no " + name;
  return f;
}

void* Open(const char* soname, std::string& error) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror clears it, so it is called once.
    const char* why = dlerror();
    error = why ? why : std::string(soname) + " cannot be loaded";
  }
  return handle;
}

std::string FileOf(void* function) {
  Dl_info info{};
  if (!function || !dladdr(function, &info) || !info.dli_fname) return {};
  // Given null, realpath allocates the result, hence the free below.
  char* real = realpath(info.dli_fname, nullptr);
  if (!real) return {};
  std::string out = real;
  free(real);
  return out;
}

}  // namespace late
