#include "workbench_window.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/file.h"
#include "navo/app.h"
#include "navo/window.h"
#include "navo/ui/frame/attach.h"
#include "navo/ui/element/element.h"
#include "first_frame.h"

namespace pelko {

namespace ui = navo::ui;

void PlaceholderView(ui::Context& c) {
  ui::Column(c).Fill().Background(kWorkbenchBackground).Justify(ui::AlignCenter).AlignItems(ui::AlignCenter).Children([&] {
    ui::Box(c).Size(kMarkSize, kMarkSize).Background(kWorkbenchMark);
  });
}

int RunWorkbench() {
  navo::App.SetName("Pelko Code");
  std::string report = base::GetEnv("PELKO_FIRST_FRAME_REPORT").value_or("");
  bool exitAfterFirst = base::GetEnv("PELKO_EXIT_AFTER_FIRST_FRAME").value_or("") == "1";
  navo::App.WhenReady([report, exitAfterFirst] {
    navo::WindowOptions o;
    o.Title = "Pelko Code";
    o.Width = 800;
    o.Height = 600;
    ui::Content content = ui::View(PlaceholderView);
    o.Content = [content](navo::surface::Conn* conn) { content.AttachContent(conn); };
    auto w = navo::NewWindow(o);
    if (exitAfterFirst) {
      // Benchmark hook: the program ends once its first frame is on the screen.
      w->OnReadyToShow([] { navo::App.Quit(); });
    } else if (!report.empty()) {
      // Test hook: the first frame as the X server shows it and as the content renders it.
      w->OnReadyToShow([w, report] {
        WriteFirstFrameReport(*w, report);
        navo::App.Quit();
      });
    }
  });
  auto st = navo::App.Run();
  if (!st) {
    fmt::print(stderr, "pelko: {}\n", st.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace pelko
