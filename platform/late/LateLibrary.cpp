#include "platform/late/LateLibrary.h"

#include <dlfcn.h>

namespace late {

void* Symbols::Find(const char* name) {
  void* f = dlsym(handle_, name);
  if (!f && missing_.empty()) missing_ = std::string(soname_) + " has no " + name;
  return f;
}

void* Open(const char* soname, std::string& error) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : std::string(soname) + " cannot be loaded";
  }
  return handle;
}

}  // namespace late
