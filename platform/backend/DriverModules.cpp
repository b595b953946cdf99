#include "platform/backend/DriverModules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/rtl/Phases.h"

namespace backend {

namespace {

// The first folder of the program's own library search path (LD_LIBRARY_PATH, its run path with
// $ORIGIN expanded, the system's) that holds file, else file itself. Asked of the loader: a
// dlopen of a bare name searches the run path of its caller, which is not the program when the
// call goes through an interposer (a sanitizer's).
std::string ModulePath(const char* file) {
  void* self = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (!self || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return file;
  std::vector<char> buffer(size.dls_size);
  auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) != 0 || dlinfo(self, RTLD_DI_SERINFO, info) != 0)
    return file;
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + file;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return file;
}

}  // namespace

const Driver* ModuleTable(DriverModule& m) {
  if (m.Tried) return m.Table;
  m.Tried = true;
  m.Path = ModulePath(m.File);
  m.Module = std::make_unique<late::Library<DriverModuleCalls>>(m.Path.c_str());
  if (const DriverModuleCalls* calls = m.Module->Load())
    m.Table = calls->tzv_driver(PhaseMark);
  else
    m.Error = m.Module->Error();
  return m.Table;
}

bool ModuleAvailable(DriverModule& m) {
  if (m.When) {
    const char* v = std::getenv(m.When);
    if (!v || !*v) return false;
  }
  const Driver* t = ModuleTable(m);
  return t && (!t->Available || t->Available());
}

}  // namespace backend
