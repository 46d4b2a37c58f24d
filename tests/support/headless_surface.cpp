/*
 * Stands in for the window system in toolkit tests by recording what content asks for and
 * answering from fields the test sets. HeadlessWindow's constructor wires a connection to its
 * surface, clipboard and settings, so calls made through the connection end up in public records
 * or in the post queue. Work that a real system would finish later waits for the test: FinishDrag
 * and FinishDataDrag end drags, and RunPosted runs posted functions. The clipboard and the post
 * queue each have a mutex, and callbacks taken from them run after it is released.
 */
#include "support/headless_surface.h"

#include <utility>

namespace support {

// ---- HeadlessSurface ----

void HeadlessSurface::FinishDrag(transfer::Result result) {
  if (drags.empty()) return;
  // The request leaves the list before Done runs, so a Done that starts another drag can change
  // the list without disturbing this one.
  platform::DragRequest r = std::move(drags.front());
  drags.erase(drags.begin());
  if (r.Done) r.Done(result);
}

void HeadlessSurface::CancelDataDrag() {
  // Counts the call even when no drag is running. With two drags running, one cancel ends just the
  // older.
  ++dragCancels;
  if (!drags.empty()) FinishDrag(transfer::Result{0, true, std::nullopt});
}

base::Result<std::shared_ptr<platform::WebView>> HeadlessSurface::NewWebView(const platform::WindowOptions*,
                                                                             platform::WindowHandler*) {
  return std::unexpected(base::Error(base::kNotSupported));
}

void HeadlessSurface::PresentPixels(std::span<const uint8_t> pixels, int stride, int width, int height) {
  // No damage value marks a full present, which a test can tell from a present with an empty
  // damage list. A malformed frame is dropped without a record.
  record(pixels, stride, width, height, std::nullopt);
}

void HeadlessSurface::UpdateAccessibility(const platform::AccessTree* t) {
  ++accessUpdates;
  if (t) {
    // Keeps a copy, so the test can inspect the tree after the caller's is gone; null clears the
    // stored one.
    accessTree = *t;
  } else {
    accessTree.reset();
  }
}

bool HeadlessSurface::record(std::span<const uint8_t> pixels, int stride, int width, int height,
                             std::optional<std::vector<platform::Rect>> damage) {
  // Must come before the copy, which trusts stride and height to stay within the span.
  if (!platform::PixelsWellFormed(pixels.size(), stride, width, height)) return false;
  Present p;
  p.Width = width;
  p.Height = height;
  p.Stride = stride;
  // Copies whole rows, padding included: a stride of 3200 and a height of 600 give 1,920,000
  // bytes. The cast widens stride before the multiplication, so the product isn't computed in int.
  p.Pixels.assign(pixels.begin(), pixels.begin() + static_cast<ptrdiff_t>(stride) * height);
  p.Damage = std::move(damage);
  presents.push_back(std::move(p));
  return true;
}

// ---- HeadlessClipboard ----

void HeadlessClipboard::SetFailure(std::optional<base::Error> err) {
  std::lock_guard lock(mu_);
  failure_ = std::move(err);
}

transfer::Data HeadlessClipboard::Contents() {
  // Ignores a scripted failure, so a test can check that a failed write left the data alone.
  std::lock_guard lock(mu_);
  return data_;
}

int HeadlessClipboard::Writes() {
  std::lock_guard lock(mu_);
  return writes_;
}

// Goes through write, so clearing counts as a write, releases the earlier data and can fail as
// scripted.
base::Status HeadlessClipboard::Clear() { return write(transfer::Data(), nullptr); }

base::Status HeadlessClipboard::Flush() {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::vector<transfer::Format> HeadlessClipboard::Formats() {
  std::lock_guard lock(mu_);
  // The return type has no room for an error, so a scripted failure shows as an empty list.
  if (failure_) return {};
  return data_.Formats();
}

base::Result<transfer::Data> HeadlessClipboard::ReadData(const std::vector<transfer::Format>& formats) {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  std::vector<transfer::Item> items;
  // Filters inside each item and keeps the item order. Asked for HTML, an item holding text and
  // HTML comes back with HTML alone, and an item holding just PNG is left out.
  for (const transfer::Item& it : data_.Items()) {
    std::vector<transfer::Representation> kept;
    for (const transfer::Representation& r : it.reps()) {
      for (const transfer::Format& f : formats) {
        if (f == r.format()) kept.push_back(r);
      }
    }
    if (!kept.empty()) items.push_back(transfer::NewItem(std::move(kept)));
  }
  return transfer::New(std::move(items));
}

base::Result<std::string> HeadlessClipboard::ReadText() { return read(transfer::kText); }

base::Result<std::string> HeadlessClipboard::read(std::string_view format) {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  base::Result<std::string> b = data_.Read(format);
  // A missing format reads as an empty string, not as an error; other errors pass through.
  if (!b && base::Is(b.error(), transfer::kUnavailable)) return std::string();
  return b;
}

base::Status HeadlessClipboard::WriteData(const transfer::Data& data, std::function<void()> released) {
  // Runs before anything is stored, so refused data leaves the contents, the write count and the
  // earlier release callback as they were, and the new callback is not called.
  for (const transfer::Format& f : data.Formats()) {
    if (f == transfer::kSession || f.starts_with(transfer::kLengthPrefix)) {
      return base::Fail("navo: clipboard cannot contain native ownership metadata");
    }
  }
  return write(data, std::move(released));
}

base::Status HeadlessClipboard::WriteHTML(std::string_view html) {
  return write(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kHTML, html)})}), nullptr);
}

base::Status HeadlessClipboard::WriteImage(std::string_view png) {
  return write(transfer::New({transfer::NewItem({transfer::Bytes(transfer::kPNG, png)})}), nullptr);
}

base::Status HeadlessClipboard::WriteText(std::string_view text) { return write(transfer::TextData(text), nullptr); }

base::Status HeadlessClipboard::write(transfer::Data d, std::function<void()> released) {
  std::function<void()> old;
  {
    std::lock_guard lock(mu_);
    // Returns before any change: the earlier data keeps its release callback, and the new one is
    // dropped uncalled.
    if (failure_) return std::unexpected(*failure_);
    data_ = std::move(d);
    // The new callback is kept until the next successful write replaces its data.
    old = std::exchange(released_, std::move(released));
    ++writes_;
  }
  // Called after the lock is released, because a callback that uses the clipboard again would
  // otherwise block on the mutex this thread holds.
  if (old) old();  // the earlier data left the clipboard
  return {};
}

// ---- HeadlessWindow ----

HeadlessWindow::HeadlessWindow(bool capable)
    : surface_(capable ? std::make_unique<CapableHeadlessSurface>() : std::make_unique<HeadlessSurface>()) {
  // The connection holds pointers into this window, and its callbacks capture this, so the window
  // must outlive their use.
  conn_.Surface = surface_.get();
  conn_.Window = this;
  conn_.Clipboard = &clipboard_;
  conn_.StartDrag = [this] { ++windowDrags; };
  conn_.TitleBarDoubleClicked = [this] { ++titleBarDoubleClicks; };
  conn_.Escape = [this] { ++escapes; };
  conn_.StartDataDrag = [this](const transfer::Data& data, std::any, const transfer::DragOptions& opts, double x,
                               double y) -> base::Status {
    // A scripted error refuses the drag before it is recorded, so FinishDataDrag has nothing to
    // end.
    if (!dragResult) return dragResult;
    dataDrags.push_back({data, opts, x, y});
    return {};
  };
  conn_.CancelDataDrag = [this] { surface_->CancelDataDrag(); };
  conn_.IsDark = [this] {
    ++isDarkQueries;
    return dark;
  };
  conn_.Preferences = [this] {
    ++preferencesQueries;
    return preferences;
  };
  conn_.Locale = [this] { return locale; };
  conn_.Region = [this] { return region; };
  conn_.RightToLeft = [this] { return rightToLeft; };
  conn_.UIFont = [this] { return uiFont; };
  conn_.FontRendering = [this] { return fontRendering; };
  conn_.TitleBar = [this] { return titleBar; };
  conn_.OpenURL = [this](const std::string& url, std::function<void(base::Status)> done) {
    openedURLs.push_back(url);
    // Reports the scripted outcome before OpenURL returns, so callers must be ready for done to
    // run inside their own call.
    if (done) done(openResult);
  };
  conn_.Invalidate = [this] { ++invalidations; };
  conn_.Post = [this](std::function<void()> fn) {
    std::lock_guard lock(postMu_);
    posted_.push_back(std::move(fn));
  };
  conn_.Ready = [this] { ++readies; };
  conn_.PopupMenu = [this](const platform::Menu& menu, double x, double y, navo::surface::MenuChoice chosen) {
    menus.push_back({menu, x, y});
    std::shared_ptr<platform::MenuItem> item;
    // Depth first through submenus, as a user reaches any item.
    std::function<void(const platform::Menu&)> find = [&](const platform::Menu& m) {
      for (const auto& it : m.Items) {
        // Once an item is found the rest are skipped, so the first match wins when IDs repeat.
        // Null entries are passed over.
        if (item || !it) continue;
        // A submenu entry can't be the answer itself, but its children can: with menuChoice 7, a
        // submenu with ID 7 is passed over and an item 7 inside it is chosen.
        if (menuChoice && it->ID == *menuChoice && it->Type != platform::MenuItemType::Submenu) item = it;
        if (it->Submenu) find(*it->Submenu);
      }
    };
    find(menu);
    // Answers before PopupMenu returns; a null item means dismissed or no match.
    if (chosen) chosen(item);
  };
  conn_.PlaceWebViews = [this](const std::vector<platform::WebViewPlacement>& p) { surface_->PlaceWebViews(p); };
}

void HeadlessWindow::FinishDataDrag(transfer::Result result) {
  if (dataDrags.empty()) return;
  // Taken off the list first, so Done may start a new drag through the connection.
  DataDrag d = std::move(dataDrags.front());
  dataDrags.erase(dataDrags.begin());
  if (d.Options.Done) d.Options.Done(result);
}

int HeadlessWindow::RunPosted() {
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(postMu_);
      // Checks the queue afresh each time, so functions posted by a running one run in this call
      // too: one that posts a second gives 2. One that keeps reposting itself would keep this from
      // returning.
      if (posted_.empty()) return n;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs without the lock, so the function can post again. An empty function is skipped but
    // still counted.
    if (fn) fn();
    ++n;
  }
}

int HeadlessWindow::PendingPosts() {
  std::lock_guard lock(postMu_);
  return static_cast<int>(posted_.size());
}

void HeadlessWindow::ChangeTheme() {
  if (conn_.ThemeChanged) conn_.ThemeChanged();
}

// Passes on the content's own answer, so false can also mean that an attached handler returned
// false.
bool HeadlessWindow::Send(const platform::SurfaceEvent& e) { return conn_.Event ? conn_.Event(e) : false; }

}  // namespace support
