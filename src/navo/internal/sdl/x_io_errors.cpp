#include "navo/internal/sdl/x_io_errors.h"

#include <X11/Xlib.h>
#undef Status

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace navo::sdl {

namespace {

std::mutex survivorsMu;
std::set<::Display*> survivors;  // guarded by survivorsMu

int onIOError(::Display* d) {
  {
    std::lock_guard lock(survivorsMu);
    if (survivors.count(d) != 0) return 0;
  }
  // The window's display is gone and nothing can be shown any more. Destructors would talk to
  // the broken connection, so the process ends without them; files are written atomically, so
  // none is left half written, and the state lock is a file lock the system releases.
  std::fprintf(stderr, "navo: the connection to the display %s was lost\n", DisplayString(d));
  std::fflush(stderr);
  ::_exit(1);
}

}  // namespace

void InstallXIOErrorHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetIOErrorHandler(onIOError); });
}

void SurviveXIOErrors(_XDisplay* display) {
  InstallXIOErrorHandler();
  std::lock_guard lock(survivorsMu);
  survivors.insert(display);
}

void ForgetXIOErrors(_XDisplay* display) {
  std::lock_guard lock(survivorsMu);
  survivors.erase(display);
}

}  // namespace navo::sdl
