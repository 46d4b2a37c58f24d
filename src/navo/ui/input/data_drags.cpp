// Native data drags from elements (with a drag image cut from the window), native drags and
// drops arriving from outside, file drags and drops, and the drop formats told to the surface.
//
// Sections: element operations; starting a native drag; the drag image; incoming data drags;
// file drags; drop formats.
#include <algorithm>
#include <cmath>

#include "navo/internal/raster/raster.h"
#include "navo/ui/element/fatal.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/hit_test.h"

namespace navo::ui {

namespace {

// The largest drag image the toolkit makes, in pixels per side.
constexpr int kMaxPreview = 512;

bool listed(const std::vector<transfer::Format>& list, std::string_view f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

// Whether the element's value-drop test takes the in-process value of a native drag.
bool takesLocal(const State* st, const std::any& local) {
  // The order matters: the flag, the function and the value are checked before accepts runs, so
  // the application's test is never given an empty value.
  return (st->flags & flagValueDrop) != 0 && st->accepts && local.has_value() && st->accepts(local);
}

}  // namespace

// ---- element operations ----

Node* Node::DragDataFrom(std::function<transfer::Data()> fn,
                         const std::vector<transfer::DragOptions>& options) {
  if (!fn) Fatal("ui: nil drag data source");
  if (options.size() > 1) Fatal("ui: DragData expects at most one options value");
  if (st == nullptr || c == nullptr || c->rt == nullptr) return this;
  flags |= flagDrags | flagHover;
  // A new source is made on each declaration, so options left out here go back to the defaults
  // instead of lingering from an earlier call.
  auto src = std::make_shared<State::DataSource>();
  src->data = std::move(fn);
  if (!options.empty()) src->options = options[0];
  st->dataSource = std::move(src);
  st->dragDeclared = true;
  Engine* rt = c->rt;
  // ElementDrags::scrollEdge sets the drag's elem to null, so a source declared again during its
  // own drag puts its current node back here.
  if (ValueDrag* d = rt->drag.from(id)) d->elem = this;
  return this;
}

Node* Node::DragData(transfer::Data data, const std::vector<transfer::DragOptions>& options) {
  // The lambda is not mutable, so each call returns a copy and the same declaration can serve a
  // later drag too.
  return DragDataFrom([data = std::move(data)] { return data; }, options);
}

std::vector<std::string> Node::DroppedFiles() {
  if (st == nullptr || c == nullptr || c->rt == nullptr) return {};
  flags |= flagFileDrop;
  // Reading does not empty the list: a second call in the same pass returns the same files, and
  // the frame is marked as having consumed input just when there are some.
  if (!st->dropped.empty()) c->rt->consumed = true;
  return st->dropped;
}

bool Node::FileDragOver() {
  if (st == nullptr || c == nullptr || c->rt == nullptr) return false;
  // fileTarget passes over states without this flag, so asking the question is also what declares
  // the element a file target.
  flags |= flagFileDrop;
  return c->rt->drops.dropOver == id;
}

std::optional<transfer::Drop> Node::DataDrop(transfer::DropOptions options) {
  if (st == nullptr || c == nullptr || c->rt == nullptr) return std::nullopt;
  // targetAt reads the options from the state, and the frame number stored below tells syncFormats
  // that its walk over the states is needed.
  st->dataTarget = std::move(options);
  st->dragDeclared = true;
  c->rt->drops.dataTargetsAt = c->rt->frame;
  if (!st->dataDropped) return std::nullopt;
  c->rt->consumed = true;
  return st->dataDropped;
}

// ---- starting a native drag ----

void ElementDrags::dataDone(const transfer::Result& result,
                            const std::function<void(const transfer::Result&)>& done) {
  // The drag, the press and the hover are cleared before done runs, so the callback already finds
  // the engine without this drag. The frame is requested first as well, unless the window is
  // closed or a frame is running.
  rt.drag.reset();
  rt.pointer.releasePress();
  rt.drops.clearOver();
  if (!rt.closed && !rt.inFrame) rt.requestFrame();
  if (done) done(result);
}

void ElementDrags::startData(uint64_t src, std::any value, const transfer::Data& data,
                             const transfer::DragOptions& opts) {
  // startNative arrives with a drag already running from the source, which keeps the press point
  // it was started with; any other caller gets a new one here.
  if (rt.drag.from(src) == nullptr) rt.drag.start(src, value);
  rt.drag->native = true;
  transfer::DragOptions wrapped = opts;
  std::function<void(const transfer::Result&)> done = opts.Done;
  // The completion runs once: from the host when the drag ends, or here when it cannot start.
  auto ended = std::make_shared<bool>(false);
  // The flag lives behind a shared pointer because the function is copied: the host's copy and
  // finish below must see the same value. It is set before dataDone, so a nested call does
  // nothing.
  wrapped.Done = [this, done, ended](const transfer::Result& r) {
    if (*ended) return;
    *ended = true;
    dataDone(r, done);
  };
  std::function<void(const transfer::Result&)> finish = wrapped.Done;
  base::Status started = rt.host->startDataDrag(data, std::move(value), wrapped, rt.pointer.x, rt.pointer.y);
  // A refused start takes the same path as a normal end, with no operation and the host's error,
  // so the state is cleared and the caller's Done still hears of it.
  if (!started) finish(transfer::Result{0, false, started.error()});
}

void ElementDrags::startNative(State* st) {
  rt.drag->native = true;
  transfer::DragOptions opts = st->dataSource->options;
  // A picture given by the source keeps its own hotspot. The hotspot is replaced together with the
  // image, since it is measured inside that image.
  if (!opts.Preview) {
    Preview p = preview(st);
    opts.Preview = std::move(p.image);
    opts.Hotspot = p.hotspot;
  }
  // The data function is asked once, now.
  transfer::Data data = st->dataSource->data();
  startData(st->id, rt.drag->value, data, opts);
}

// ---- the drag image ----

ElementDrags::Preview ElementDrags::preview(State* st) {
  Preview out;
  // The picture is cropped, not scaled down: an element of 800.6 by 40.9 gives its left 512
  // columns and 40 rows.
  int w = std::min(static_cast<int>(st->vw), kMaxPreview),
      h = std::min(static_cast<int>(st->vh), kMaxPreview);
  // Without this return the clamps of the hotspot below would get an upper limit of -1.
  if (w <= 0 || h <= 0) return out;
  float s = rt.schedule.painted.scale > 0 ? rt.schedule.painted.scale : 1;
  raster::Image shot = raster::NewImage(rt.painting.scene.Width, rt.painting.scene.Height);
  raster::Render(&shot, rt.painting.scene);
  transfer::Image img;
  img.Width = w;
  img.Height = h;
  img.Pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  for (int i = 0; i < h; i++) {
    // The image has one pixel per unit and the scene has s of them, so the nearest earlier pixel
    // is taken. With vy 10 and s 2, rows 0 and 1 read scene rows 20 and 22.
    auto sy = static_cast<int64_t>((static_cast<float>(i) + st->vy) * s);
    // Rows and columns outside the scene are skipped and keep the zeros of assign, so a part of
    // the element beyond the window comes out transparent.
    if (sy < 0 || sy >= shot.H) continue;
    for (int j = 0; j < w; j++) {
      auto sx = static_cast<int64_t>((static_cast<float>(j) + st->vx) * s);
      if (sx < 0 || sx >= shot.W) continue;
      const uint8_t* from = shot.Pix.data() + sy * shot.Stride + sx * 4;
      uint8_t* to =
          img.Pixels.data() + (static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)) * 4;
      // The first and third color channels change places between the two images.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  auto [px, py] = pressPoint(st);
  // The press point becomes a pixel of the image. A press 600 units into an 800 wide element lies
  // past the crop and is held at 511.
  out.hotspot.X = std::clamp(static_cast<int>(px - st->vx), 0, w - 1);
  out.hotspot.Y = std::clamp(static_cast<int>(py - st->vy), 0, h - 1);
  out.image = std::move(img);
  return out;
}

// ---- incoming data drags ----

State* DropState::targetAt(platform::DataDragEvent* ev, float x, float y) {
  ev->Operation = 0;
  ev->Formats.clear();
  // dragChain is a scratch list shared with fileTarget, ElementDrags::valueTarget and scrollEdge.
  // Each clears it first, so its content does not outlast the next of these calls.
  dragChain.clear();
  rt.hitList.appendChain(dragChain, x, y);
  for (uint64_t id : dragChain) {
    State* st = rt.states.find(id);
    // A disabled element does not block the drop: the search goes on with the next one in the
    // chain.
    if (st == nullptr || (st->flags & flagDisabled) != 0) continue;
    // The in-process value is tried before the formats of the same element. Formats is still empty
    // at this point and stays so when the value is taken.
    if (takesLocal(st, ev->Local)) {
      transfer::Operation op = transfer::Negotiate(ev->Offer, 0);
      if (op != 0) {
        ev->Operation = op;
        return st;
      }
    }
    if (st->dataTarget) {
      for (const transfer::Format& f : st->dataTarget->Formats) {
        // The result keeps the target's order and drops repeats: a target listing A, B, A against
        // an offer of B and A gives A, B.
        if (f != transfer::kSession && listed(ev->Offer.Formats, f) && !listed(ev->Formats, f)) {
          ev->Formats.push_back(f);
        }
      }
      transfer::Operation op = transfer::Negotiate(ev->Offer, st->dataTarget->Operations);
      if (!ev->Formats.empty() && op != 0) {
        ev->Operation = op;
        return st;
      }
      // The next element must begin with an empty list, or drop would fetch formats its target did
      // not ask for.
      ev->Formats.clear();
    }
  }
  ev->Operation = 0;
  return nullptr;
}

bool DropState::dragOver(platform::DataDragEvent* ev, float x, float y) {
  if (ev == nullptr) return false;
  State* target = targetAt(ev, x, y);
  // The event is copied because it is read after this call returns. incoming points into the copy,
  // so the two are always reset together.
  incomingEvent = *ev;
  incoming = &*incomingEvent;
  dataOver = target != nullptr ? target->id : 0;
  rt.pointer.x = x;
  rt.pointer.y = y;
  rt.requestFrame();
  return target != nullptr;
}

void DropState::clearOver() {
  dataOver = 0;
  // With nothing hovering there is nothing to redraw, so no frame is requested.
  if (incoming == nullptr && !incomingEvent) return;
  incoming = nullptr;
  incomingEvent.reset();
  if (!rt.closed) rt.requestFrame();
}

bool DropState::drop(platform::DataDragEvent* ev, float x, float y) {
  // The hover ends first, so it is gone even when the drop is refused below.
  clearOver();
  if (ev == nullptr) return false;
  // The target is looked up again at the drop point instead of trusting dataOver, and the call
  // also fills in the operation and formats used below.
  State* target = targetAt(ev, x, y);
  if (target == nullptr) return false;
  if (takesLocal(target, ev->Local)) {
    target->droppedValue = ev->Local;
    target->hasDropped = true;
    rt.states.holdDrop(target);
    target->dropX = x;
    target->dropY = y;
  } else {
    base::Result<transfer::Data> got = ev->Data.Materialize(ev->Formats);
    if (!got) {
      // Data that cannot be fetched counts as no drop: the operation chosen by targetAt is taken
      // back and the target is left untouched.
      ev->Operation = 0;
      return false;
    }
    target->dataDropped = transfer::Drop{std::move(*got), ev->Operation};
    rt.states.holdDrop(target);
  }
  rt.requestFrame();
  return true;
}

// ---- file drags ----

uint64_t DropState::fileTarget(float x, float y) {
  dragChain.clear();
  rt.hitList.appendChain(dragChain, x, y);
  for (uint64_t id : dragChain) {
    State* st = rt.states.find(id);
    if (st != nullptr && (st->flags & flagFileDrop) != 0 && (st->flags & flagDisabled) == 0) return id;
  }
  return 0;
}

bool DropState::fileDrag(float x, float y) {
  // Negative coordinates mean that the drag is over no element; fileDrop passes -1, -1 to end the
  // hover.
  uint64_t target = x >= 0 && y >= 0 ? fileTarget(x, y) : 0;
  if (target == dropOver) return target != 0;
  dropOver = target;
  rt.requestFrame();
  return target != 0;
}

bool DropState::fileDrop(const std::vector<std::string>& files, float x, float y) {
  fileDrag(-1, -1);
  uint64_t target = fileTarget(x, y);
  State* st = target != 0 ? rt.states.find(target) : nullptr;
  if (st == nullptr || files.empty()) return false;
  // Files are appended, so a second drop arriving before the list is emptied adds to the first.
  st->dropped.insert(st->dropped.end(), files.begin(), files.end());
  rt.states.holdDrop(st);
  rt.requestFrame();
  return true;
}

// ---- drop formats ----

void DropState::syncFormats() {
  // A native drag whose source element is gone is canceled, once; its end still comes through
  // the platform's completion.
  if (rt.drag.liveNative() && rt.states.find(rt.drag->src) == nullptr) {
    rt.drag->canceled = true;
    rt.host->cancelDataDrag();
  }
  // The list is gathered as views and compared with the one last sent, so a frame with the same
  // formats as the last one allocates nothing.
  std::vector<std::string_view>& next = dropScratch;
  next.clear();
  next.push_back(transfer::kFileList);
  next.push_back(transfer::kURIList);
  next.push_back(transfer::kSession);
  // Without a declaration in this frame no state holds a target of it: the walk is skipped.
  if (dataTargetsAt == rt.frame) {
    rt.states.forEach([&](State* st) {
      if (!st->dataTarget || st->seen != rt.frame || st->pass != rt.lastPass ||
          (st->flags & flagDisabled) != 0)
        return;
      for (const transfer::Format& f : st->dataTarget->Formats) {
        // These are views into the states' own strings, so the scratch list must not be read after
        // this call; dropFormats below holds real copies.
        if (std::find(next.begin(), next.end(), f) == next.end()) next.push_back(f);
      }
    });
  }
  // Sorting makes the comparison independent of the order in which the states are walked.
  std::sort(next.begin(), next.end());
  if (std::equal(next.begin(), next.end(), dropFormats.begin(), dropFormats.end())) return;
  dropFormats.assign(next.begin(), next.end());
  rt.host->setDropFormats(dropFormats);
}

void DropState::cancelAll() {
  // The host is told before the record is reset, because the record is what says that the drag is
  // native.
  if (rt.drag && rt.drag->native) rt.host->cancelDataDrag();
  rt.drag.reset();
  incoming = nullptr;
  incomingEvent.reset();
  dataOver = 0;
}

}  // namespace navo::ui
