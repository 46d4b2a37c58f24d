// The web page of a window that shows no toolkit content: loading URLs, files and HTML text,
// reloading, history, zoom, user agent, developer tools and printing. Every operation may be
// called from any thread; it runs on the main thread and the caller waits. On a window that shows
// content the loads fail with "navo: the window shows Content, not a web page", the other
// operations do nothing and the queries answer their zero value.
#pragma once

#include <string>

#include "base/error.h"
#include "navo/window/window.h"

namespace navo {

class Page {
 public:
  explicit Page(Window* w) : w_(w) {}

  // Loads a URL; a relative one is resolved against the framework's own origin.
  base::Status LoadURL(const std::string& url);
  // Loads a file found by resolveFile.
  base::Status LoadFile(const std::string& name);
  // Shows HTML text as if loaded from baseURL (about:blank when empty).
  void LoadHTML(const std::string& html, const std::string& baseURL);
  void Reload();
  void ReloadIgnoringCache();
  void Stop();
  void GoBack();
  void GoForward();
  bool CanGoBack();
  bool CanGoForward();
  bool IsLoading();
  bool IsDevToolsOpened();
  std::string URL();
  std::string UserAgent();
  // Ignored for 0 and below.
  void SetZoomFactor(double factor);
  double ZoomFactor();
  void SetUserAgent(const std::string& agent);
  void OpenDevTools();
  void CloseDevTools();
  void ToggleDevTools();
  void Print();
  // Decides the windows that pages open; null removes the handler.
  void SetWindowOpenHandler(WindowOpenHandler handler);

 private:
  // Runs fn with the platform window on the main thread, only for a web-page window that has one.
  void page(const std::function<void(platform::Window&)>& fn);
  template <class T>
  T pageGet(const std::function<T(platform::Window&)>& fn);

  Window* w_;
};

// An absolute URL unchanged; a relative one against "navo://localhost/". Control characters, a
// malformed scheme or a bad percent escape fail.
base::Result<std::string> resolveURL(std::string_view url);

// An absolute name when it exists; a relative one joined to the working directory, then to the
// executable's directory, then to its "../Resources"; else "navo: file %q not found".
base::Result<std::string> resolveFile(std::string_view name);

// Whether url, cut at its first "#" and with one trailing "/" removed, equals the base URL
// treated the same way (about:blank when empty).
bool htmlDocumentIsAt(std::string_view baseURL, std::string_view url);

}  // namespace navo
