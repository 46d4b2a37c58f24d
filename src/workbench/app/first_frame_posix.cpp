/*
 * Takes two PNGs of one window, its screen pixels and then its page capture, and a shared lambda
 * saves or reports each.
 */
#include <fmt/format.h>

#include "base/file.h"
#include "navo/internal/sdl/readback.h"
#include "navo/internal/sdl/window.h"
#include "navo/internal/surface/png.h"
#include "workbench/app/first_frame.h"

namespace pelko {

void WriteFirstFrameReport(navo::Window& w, const std::string& prefix) {
  auto report = [&](const std::string& name, base::Result<std::string> png) {
    if (!png) {
      fmt::print(stderr, "pelko: first frame {}: {}\n", name, png.error().Message());
      return;
    }
    if (auto s = base::WriteFile(prefix + "." + name + ".png", *png); !s)
      fmt::print(stderr, "pelko: first frame {}: {}\n", name, s.error().Message());
  };
  auto* sw = dynamic_cast<navo::sdl::Window*>(w.Native().get());
  // Any other window type gets just the screen error; the capture is not tried.
  if (!sw) return report("screen", base::Fail(base::kNotSupported));
  auto screen = navo::sdl::ReadWindowPixels(sw->SDLWindow());
  // A failed read becomes a failed PNG result, so the capture still runs.
  report("screen",
         screen ? navo::surface::EncodePNG(*screen) : base::Result<std::string>(base::Fail(screen.error())));
  report("capture", w.CapturePage());
}

}  // namespace pelko
