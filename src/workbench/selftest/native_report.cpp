#include "workbench/selftest/native_report.h"

#include "base/file.h"
#include "navo/window.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"

namespace pelko {

std::shared_ptr<navo::Window> frameworkWindowOf(Application& w) {
  NativeFrame* f = w.frames().nativeFrame();
  return f != nullptr && f->win != nullptr ? f->win->framework() : nullptr;
}

std::string encodeNativeReport(const nlohmann::json& report) {
  std::string text = report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // "<", ">" and "&" occur only inside strings, so each can be escaped where it stands.
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

base::Status writeNativeReport(const std::string& path, const nlohmann::json& report, uint32_t mode) {
  TRY(base::WriteFile(path, encodeNativeReport(report), mode));
  return base::Chmod(path, mode);
}

base::Status writeWindowCapture(navo::Window& window, const std::string& path) {
  std::string png = TRY(window.CapturePage());
  TRY(base::WriteFile(path, png, 0600));
  return base::Chmod(path, 0600);
}

}  // namespace pelko
