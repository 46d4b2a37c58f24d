// Sections: the drag in flight · starting and cancelling · finishing · resolving drag events ·
// flyouts and Escape.
#include <algorithm>

#include "base/crypto.h"
#include "navo/core/fatal.h"
#include "navo/core/queue.h"
#include "navo/window/window.h"

namespace navo {

// ---- the drag in flight ----

namespace {

// The one drag this process has in flight; read and written on the UI thread only.
struct DataSource : std::enable_shared_from_this<DataSource> {
  // Weak, so a drag in flight does not keep its window alive.
  std::weak_ptr<Window> w;
  std::string token;
  transfer::Data data;
  std::any local;
  std::function<void(const transfer::Result&)> done;
  bool finished = false;
  transfer::Operation operations = 0;

  void finish(transfer::Result r);
};

// Null when no drag is in flight. The holder is allocated once and not deleted, so no destructor
// runs for it at process exit.
std::shared_ptr<DataSource>& current() {
  static std::shared_ptr<DataSource>* c = new std::shared_ptr<DataSource>;
  return *c;
}

// 26 characters of the RFC 4648 base32 alphabet: 130 random bits.
std::string sessionToken() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // 17 bytes are 136 bits, enough for the 130 that 26 characters of 5 bits need.
  std::string bytes = base::RandomBytes(17);
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    // Fewer than 5 unread bits remain before each new byte, so the bits shifted out of acc have
    // already been used. The size test stops a 27th character being made from the 6 bits left at
    // the end.
    while (bits >= 5 && out.size() < 26) {
      out.push_back(kAlphabet[(acc >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  return out;
}

}  // namespace

DragImage dragImage(const std::optional<transfer::Image>& image) {
  DragImage out;
  if (!image) return out;
  int w = image->Width, h = image->Height;
  // Checked before any multiplication, which bounds the buffer at 4096 * 4096 * 4 bytes.
  if (w < 1 || w > 4096 || h < 1 || h > 4096) Fatal("navo: drag preview size must be 1..4096 pixels");
  out.Width = w;
  out.Height = h;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  out.Pixels.assign(n * 4, 0);
  const std::vector<uint8_t>& src = image->Pixels;
  // Source pixels may be fewer than the size calls for; the rest stay zero, that is, fully
  // transparent.
  for (size_t i = 0; i < n && i * 4 + 3 < src.size(); i++) {
    uint32_t r = src[i * 4], g = src[i * 4 + 1], b = src[i * 4 + 2], a = src[i * 4 + 3];
    // Premultiplied with rounding, stored blue first.
    out.Pixels[i * 4] = static_cast<uint8_t>((b * a + 127) / 255);
    // Adding 127 before dividing rounds to nearest: a channel of 200 at alpha 128 gives 25727 /
    // 255, stored as 100.
    out.Pixels[i * 4 + 1] = static_cast<uint8_t>((g * a + 127) / 255);
    out.Pixels[i * 4 + 2] = static_cast<uint8_t>((r * a + 127) / 255);
    out.Pixels[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

// ---- starting and cancelling ----

base::Status Window::StartDataDrag(const transfer::Data& data, const transfer::DragOptions& opts) {
  // The pixels are converted on the calling thread, before the work moves to the UI thread.
  DragImage img = dragImage(opts.Preview);
  base::Status out;
  onMain([&] { out = startDataDragWith(data, std::any(), opts, -1, -1, std::move(img)); });
  return out;
}

base::Status Window::startDataDrag(const transfer::Data& data, std::any local,
                                   const transfer::DragOptions& opts, double x, double y) {
  return startDataDragWith(data, std::move(local), opts, x, y, dragImage(opts.Preview));
}

base::Status Window::startDataDragWith(const transfer::Data& data, std::any local,
                                       const transfer::DragOptions& opts, double x, double y, DragImage img) {
  if (destroyed_ || !native_) return base::Fail("navo: window has been destroyed");
  if (!conn_) return base::Fail("navo: a data drag requires native UI");
  if (current()) return base::Fail("navo: a native data drag is already active");
  std::vector<transfer::Format> formats = data.Formats();
  // A drag without data carries only its in-process value, to this process's windows.
  const bool inProcess = formats.empty() && local.has_value();
  if ((formats.empty() && !inProcess) ||
      std::find(formats.begin(), formats.end(), kDragSessionFormat) != formats.end())
    return base::Fail("navo: a data drag needs non-reserved representations");
  // No stated operations means copy. Otherwise bits other than copy and move are dropped, and the
  // drag fails only when none remain.
  transfer::Operation ops =
      opts.Operations == 0 ? transfer::kCopy : (opts.Operations & (transfer::kCopy | transfer::kMove));
  if (ops == 0) return base::Fail("navo: no supported drag operation");

  auto src = std::make_shared<DataSource>();
  src->w = weak_from_this();
  src->token = sessionToken();
  src->data = data.Snapshot();
  src->local = std::move(local);
  src->done = opts.Done;
  src->operations = ops;
  // Registered before the platform drag begins, so a second start is refused at once and a cancel
  // that comes before the posted task still finds this drag.
  current() = src;

  platform::DragRequest req;
  req.Data = src->data;
  req.Operations = ops;
  req.Session = src->token;
  req.X = x;
  req.Y = y;
  req.Preview = std::move(img.Pixels);
  req.Width = img.Width;
  req.Height = img.Height;
  req.HotX = opts.Hotspot.X;
  req.HotY = opts.Hotspot.Y;
  req.InProcess = inProcess;
  std::weak_ptr<DataSource> weakSrc = src;
  // The callback owns the record, which therefore survives current() being cleared until the
  // platform reports.
  req.Done = [src](const transfer::Result& r) { src->finish(r); };
  postMain([src, req = std::move(req)]() mutable {
    if (src->finished) return;  // cancelled before the platform drag began
    auto w = src->w.lock();
    if (!w || w->destroyed_ || !w->native_ || !w->native_->Surface()) {
      // The window can go away before this task runs. Finishing as cancelled still clears
      // current() and calls the caller's done function.
      transfer::Result r;
      r.Canceled = true;
      src->finish(r);
      return;
    }
    w->native_->Surface()->StartDataDrag(std::move(req));
  });
  return base::Ok();
}

void Window::CancelDataDrag() {
  onMain([this] { cancelDataDrag(); });
}

void Window::cancelDataDrag() {
  std::shared_ptr<DataSource> src = current();
  // Only the window that started the drag may cancel it. The local pointer keeps the record alive
  // once current() is cleared.
  if (!src || src->w.lock().get() != this) return;
  // Cleared before the platform is told, so events arriving meanwhile no longer resolve to this
  // drag. If the platform also reports through Done, whichever call to finish comes second does
  // nothing.
  current().reset();
  if (!destroyed_ && native_ && native_->Surface()) native_->Surface()->CancelDataDrag();
  transfer::Result r;
  r.Canceled = true;
  src->finish(r);
}

// ---- finishing ----

void DataSource::finish(transfer::Result r) {
  // The first result wins; cancelling and the platform's own report can both arrive here.
  if (finished) return;
  finished = true;
  // Exactly one operation must come back: copy and move together is refused even when the drag
  // allowed both.
  bool known = r.Operation == transfer::kCopy || r.Operation == transfer::kMove;
  if (r.Operation != 0 && (!known || (r.Operation & operations) == 0)) {
    r.Err = base::Error("navo: destination returned a disallowed drag operation");
    r.Canceled = false;
    r.Operation = 0;
  }
  // From here on an error or a cancel carries no operation, and a result with neither operation
  // nor error counts as cancelled.
  if (r.Err || r.Canceled) r.Operation = 0;
  if (r.Operation == 0 && !r.Err) r.Canceled = true;
  // The slot is freed before the callback runs, so the callback may start another drag. Each
  // caller holds its own reference, so this does not destroy the object.
  if (current().get() == this) current().reset();
  data = transfer::Data();
  local.reset();
  if (done) {
    auto fn = std::move(done);
    done = nullptr;
    fn(r);
  }
}

// ---- resolving drag events ----

void resolveDataDrag(platform::DataDragEvent* event) {
  if (event == nullptr) return;
  // An event may be resolved more than once; what an earlier call filled in is taken out first, so
  // it cannot outlast its drag.
  event->Local.reset();
  if (event->Resolved) {
    event->Data = transfer::Data();
    event->Resolved = false;
  }
  const std::shared_ptr<DataSource>& src = current();
  // A matching token shows that the drag began in this process, so the original data and the
  // in-process value can be handed over directly.
  if (src && !event->Session.empty() && event->Session == src->token) {
    event->Local = src->local;
    event->Data = src->data;
    event->Resolved = true;
    event->Offer.Formats = src->data.Formats();
  }
}

// ---- flyouts and Escape ----

bool Window::IsFlyout() {
  return onMainValue<bool>([this] { return flyout_ != nullptr; });
}

void Window::placeFlyout() {
  if (flyout_ && !destroyed_ && native_) native_->PlaceFlyout(*flyout_, flyoutSize_);
}

void Window::SetAnchor(Rectangle anchor) {
  onMain([this, anchor] {
    if (!flyout_ || destroyed_) return;
    flyout_->Anchor = {anchor.X, anchor.Y, anchor.Width, anchor.Height};
    placeFlyout();
  });
}

bool Window::setFlyoutSize(int width, int height) {
  if (!flyout_) return false;
  // Lengths below 1 are raised to 1, so the flyout is not placed with an empty or negative size.
  flyoutSize_ = {std::max(width, 1), std::max(height, 1)};
  placeFlyout();
  return true;
}

void Window::placeFlyouts() {
  for (auto& w : Windows()) {
    // Only direct children are placed again; placeFlyout does nothing for those that are not
    // flyouts.
    if (w.get() != this && w->parent_.lock().get() == this) w->placeFlyout();
  }
}

void Window::escape() {
  if (!flyout_ && !panel_) return;
  std::weak_ptr<Window> weak = weak_from_this();
  // The close is posted rather than done within the key handling, and the weak pointer covers a
  // window that is gone by then.
  postMain([weak] {
    if (auto w = weak.lock()) w->close();
  });
}

}  // namespace navo
