// The native checks' shared pieces: the window behind a task's weak handle, a logical window's
// framework window, and their files: the JSON report in the self test's encoding (keys in byte order, two
// blanks of indentation, no final line end, "<", ">" and "&" escaped, invalid UTF-8 as U+FFFD)
// and window screenshots as PNG files readable by their owner only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

#include "base/error.h"

namespace navo {
class Window;
}

namespace pelko {

class Application;

// The window behind a weak handle (Application::weakSelf); null once it is gone. UI thread.
inline Application* liveWindow(const std::weak_ptr<Application*>& weak) {
  auto p = weak.lock();
  return p ? *p : nullptr;
}
// The framework window of the logical window's native frame; null without one. UI thread.
std::shared_ptr<navo::Window> frameworkWindowOf(Application& w);

// Writes the report in the self test's encoding (encodeSmokeReport); the file ends with the given
// permission bits, also when it existed.
base::Status writeNativeReport(const std::string& path, const nlohmann::json& report, uint32_t mode);
// Captures the window on the UI thread and writes the PNG with permission bits 0600 (a task's
// thread; it gives up when stop is asked before the capture ran).
base::Status writeWindowCapture(std::stop_token stop, navo::Window& window, const std::string& path);

}  // namespace pelko
