#include <dlfcn.h>

#include "navo/plugins/terminal/internal/vt/loader.h"

namespace navo::plugins::terminal::vt::detail {

base::Result<void*> OpenLibrary(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = ::dlerror();
    return base::Fail(e != nullptr ? e : "dlopen failed");
  }
  return h;
}

base::Result<void*> Symbol(void* library, const char* name) {
  ::dlerror();
  void* p = ::dlsym(library, name);
  if (p == nullptr) {
    const char* e = ::dlerror();
    return base::Fail(e != nullptr ? e : fmt::format("undefined symbol: {}", name));
  }
  return p;
}

}  // namespace navo::plugins::terminal::vt::detail
