// The clipboard module: every operation runs on the main thread through one routine that reports
// "navo: the event loop has stopped" once the application has finished, and that holds back the
// release callbacks of written data while a clipboard operation is under way (a write releases
// the previous data from inside the back end's call); they run on the main thread afterwards.
#include <mutex>

#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/modules/modules.h"
#include "navo/core/queue.h"

namespace navo {

ClipboardModule Clipboard;

namespace {

struct ClipboardState {
  std::mutex mu;  // guards every field
  bool closed = false;
  int depth = 0;  // nested clipboard operations under way (main thread)
  std::vector<std::function<void()>> postponed;
};

ClipboardState& clipboardState() {
  static ClipboardState* s = new ClipboardState;
  return *s;
}

// Runs a release callback now, or after the clipboard operation under way.
void released(const std::function<void()>& fn) {
  ClipboardState& s = clipboardState();
  {
    std::lock_guard lock(s.mu);
    if (s.depth > 0) {
      s.postponed.push_back(fn);
      return;
    }
  }
  fn();
}

template <class T>
T clipboardOp(std::string_view guard, const std::function<T(platform::Clipboard&)>& op) {
  needsApp(guard);
  T result = base::Fail("navo: the event loop has stopped");
  onMain([&] {
    ClipboardState& s = clipboardState();
    {
      std::lock_guard lock(s.mu);
      if (s.closed) return;
      ++s.depth;
    }
    result = op(CurrentBackend().Clipboard());
    std::vector<std::function<void()>> later;
    {
      std::lock_guard lock(s.mu);
      if (--s.depth == 0) later.swap(s.postponed);
    }
    for (auto& fn : later) {
      if (!postMain(fn)) fn();
    }
  });
  return result;
}

}  // namespace

base::Result<std::string> ClipboardModule::ReadText() {
  return clipboardOp<base::Result<std::string>>("Clipboard.ReadText", [](platform::Clipboard& c) { return c.ReadText(); });
}

base::Status ClipboardModule::WriteText(std::string_view text) {
  return clipboardOp<base::Status>("Clipboard.WriteText", [&](platform::Clipboard& c) { return c.WriteText(text); });
}

base::Result<std::string> ClipboardModule::ReadHTML() {
  return clipboardOp<base::Result<std::string>>("Clipboard.ReadHTML", [](platform::Clipboard& c) { return c.ReadHTML(); });
}

base::Status ClipboardModule::WriteHTML(std::string_view html) {
  return clipboardOp<base::Status>("Clipboard.WriteHTML", [&](platform::Clipboard& c) { return c.WriteHTML(html); });
}

base::Result<std::string> ClipboardModule::ReadImage() {
  return clipboardOp<base::Result<std::string>>("Clipboard.ReadImage", [](platform::Clipboard& c) { return c.ReadImage(); });
}

base::Status ClipboardModule::WriteImage(std::string_view png) {
  return clipboardOp<base::Status>("Clipboard.WriteImage", [&](platform::Clipboard& c) { return c.WriteImage(png); });
}

base::Result<std::vector<transfer::Format>> ClipboardModule::Formats() {
  return clipboardOp<base::Result<std::vector<transfer::Format>>>(
      "Clipboard.Formats", [](platform::Clipboard& c) -> base::Result<std::vector<transfer::Format>> { return c.Formats(); });
}

base::Result<transfer::Data> ClipboardModule::ReadData(const std::vector<transfer::Format>& formats) {
  return clipboardOp<base::Result<transfer::Data>>("Clipboard.ReadData",
                                                   [&](platform::Clipboard& c) { return c.ReadData(formats); });
}

base::Status ClipboardModule::WriteData(const transfer::Data& data, std::function<void()> done) {
  std::function<void()> release;
  if (done) release = [done = std::move(done)] { released(done); };
  return clipboardOp<base::Status>("Clipboard.WriteData",
                                   [&](platform::Clipboard& c) { return c.WriteData(data, release); });
}

base::Status ClipboardModule::Clear() {
  return clipboardOp<base::Status>("Clipboard.Clear", [](platform::Clipboard& c) { return c.Clear(); });
}

base::Status ClipboardModule::Flush() {
  return clipboardOp<base::Status>("Clipboard.Flush", [](platform::Clipboard& c) { return c.Flush(); });
}

void ClipboardModule::close() {
  std::lock_guard lock(clipboardState().mu);
  clipboardState().closed = true;
}

}  // namespace navo
