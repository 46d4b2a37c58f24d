#include "navo/internal/surface/conn.h"

#include "base/log.h"

namespace navo::surface {
namespace {

base::Error noClipboard() { return base::Error("clipboard: " + std::string(base::kNotSupported.text), base::kNotSupported); }

}  // namespace

void Post(const Conn& c, std::function<void()> fn) {
  if (c.Post) {
    c.Post(std::move(fn));
    return;
  }
  if (c.Invalidate) c.Invalidate();
}

void OpenURL(const Conn& c, const std::string& url, std::function<void(base::Status)> done) {
  base::Status ok = platform::CheckExternalURL(url);
  if (ok && !c.OpenURL) ok = std::unexpected(base::Error(base::kNotSupported));
  if (!ok) {
    if (done) {
      done(std::move(ok));
    } else {
      base::Log("{}", ok.error().Message());
    }
    return;
  }
  c.OpenURL(url, std::move(done));
}

std::vector<transfer::Format> ClipboardFormats(const Conn& c) {
  if (!c.Clipboard) return {};
  return c.Clipboard->Formats();
}

base::Result<std::string> ReadClipboard(const Conn& c) {
  if (!c.Clipboard) return std::unexpected(noClipboard());
  return c.Clipboard->ReadText();
}

base::Result<transfer::Data> ReadClipboardData(const Conn& c, const std::vector<transfer::Format>& formats) {
  if (!c.Clipboard) return std::unexpected(noClipboard());
  base::Result<transfer::Data> d = c.Clipboard->ReadData(formats);
  if (!d) return std::unexpected(d.error());
  return d;
}

base::Status WriteClipboard(const Conn& c, std::string_view text) {
  if (!c.Clipboard) return std::unexpected(noClipboard());
  return c.Clipboard->WriteText(text);
}

base::Status WriteClipboardData(const Conn& c, const transfer::Data& data) {
  if (!c.Clipboard) return std::unexpected(noClipboard());
  return c.Clipboard->WriteData(data, nullptr);
}

}  // namespace navo::surface
