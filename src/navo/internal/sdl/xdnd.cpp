#include "navo/internal/sdl/xdnd.h"

#include "navo/transfer/transfer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>

namespace navo::sdl {

namespace {

constexpr long kVersion = 5;
constexpr std::string_view kTooLarge = "navo: drag representation exceeds 64 MiB";

// How well an X target carries UTF-8 text: higher is better, 0 not at all.
int TextRank(const std::string& t) {
  if (t == "text/plain;charset=utf-8") return 3;
  if (t == "UTF8_STRING") return 2;
  if (t == "text/plain") return 1;
  return 0;
}

}  // namespace

std::string FormatOfTarget(const std::string& target) {
  if (TextRank(target) > 0) return std::string(transfer::kText);
  // MIME types pass as they are; X's own targets (upper-case words) and types with parameters
  // (other text encodings) do not.
  if (target.find('/') == std::string::npos || target.find(';') != std::string::npos) return {};
  if (!transfer::ValidFormat(target) || target == transfer::kSession || target == transfer::kFileList ||
      target.starts_with(transfer::kLengthPrefix))
    return {};
  return target;
}

struct DropTarget::Drag {
  unsigned long source = 0;  // the source's window, where answers go
  unsigned long target = 0;  // our X window under the pointer
  uint32_t id = 0;
  int version = 0;
  std::map<std::string, unsigned long> targets;  // transfer format → X target to read it as
  int textRank = 0;
  platform::DataDragEvent event;
  double x = 0, y = 0;  // the last position, DIP
  bool overSent = false;
  bool dataTaken = false;  // the content took the last over as a data drag
  bool fileTaken = false;  // ... as a file drag
  transfer::Operation operation = 0;
};

DropTarget::DropTarget(SideDisplay& side, Deliver deliver, Scale scale)
    : side_(side), deliver_(std::move(deliver)), scale_(std::move(scale)) {
  // The proxy names itself, which tells sources that it is a live proxy and no left-over.
  ::Window proxy = side_.HiddenWindow();
  side_.Trapped([&] {
    XChangeProperty(side_.Display(), proxy, side_.Intern("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&proxy), 1);
  });
  handler_ = side_.AddHandler([this](XEvent& e) { return handle(e); });
}

DropTarget::~DropTarget() { side_.RemoveHandler(handler_); }

void DropTarget::Register(unsigned long xwindow, uint32_t id) {
  if (!xwindow) return;
  windows_[xwindow] = id;
  long version = kVersion;
  ::Window proxy = side_.HiddenWindow();
  side_.Trapped([&] {
    XChangeProperty(side_.Display(), xwindow, side_.Intern("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    XChangeProperty(side_.Display(), xwindow, side_.Intern("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&proxy), 1);
  });
}

void DropTarget::Unregister(unsigned long xwindow) {
  windows_.erase(xwindow);
  if (drag_ && drag_->target == xwindow) {
    // The window is gone: the content has nobody to tell, the source hears the drop refused.
    finished(false, 0);
    drag_.reset();
  }
}

bool DropTarget::send(const platform::SurfaceEvent& e) { return drag_ && deliver_(drag_->id, e); }

bool DropTarget::handle(XEvent& e) {
  if (e.type != ClientMessage) return false;
  ::Atom t = e.xclient.message_type;
  bool enterMsg = t == side_.Intern("XdndEnter"), positionMsg = t == side_.Intern("XdndPosition"),
       leaveMsg = t == side_.Intern("XdndLeave"), dropMsg = t == side_.Intern("XdndDrop");
  if (!enterMsg && !positionMsg && !leaveMsg && !dropMsg) return false;
  if (!windows_.contains(e.xclient.window)) return true;  // not (or no longer) one of ours
  if (enterMsg) {
    enter(e);
    return true;
  }
  // Messages of another source than the one that entered are not ours to answer.
  if (!drag_ || drag_->target != e.xclient.window ||
      drag_->source != static_cast<unsigned long>(e.xclient.data.l[0]))
    return true;
  // The content may close the window (and so end the drag) while it handles an event: the
  // record stays alive until this message is done.
  std::shared_ptr<Drag> hold = drag_;
  if (positionMsg) position(e);
  if (leaveMsg) leave();
  if (dropMsg) drop(e);
  return true;
}

void DropTarget::enter(const XEvent& e) {
  if (drag_) leave();  // a new drag without the old one leaving
  auto d = std::make_shared<Drag>();
  d->source = static_cast<unsigned long>(e.xclient.data.l[0]);
  d->target = e.xclient.window;
  d->id = windows_[e.xclient.window];
  d->version = static_cast<int>((static_cast<unsigned long>(e.xclient.data.l[1]) >> 24) & 0xFF);
  std::vector<unsigned long> types;
  if (e.xclient.data.l[1] & 1) {
    types = side_.AtomList(d->source, side_.Intern("XdndTypeList"));
  } else {
    for (int i = 2; i <= 4; ++i) {
      if (e.xclient.data.l[i] != None) types.push_back(static_cast<unsigned long>(e.xclient.data.l[i]));
    }
  }
  std::vector<transfer::Format>& formats = d->event.Offer.Formats;
  for (unsigned long type : types) {
    std::string name = side_.AtomName(type);
    std::string f = FormatOfTarget(name);
    if (f.empty()) continue;
    if (f == transfer::kText) {
      int rank = TextRank(name);
      if (rank <= d->textRank) continue;
      d->textRank = rank;
    }
    d->targets[f] = type;
    if (std::find(formats.begin(), formats.end(), f) != formats.end()) continue;
    if (f == transfer::kURIList) {
      // A URI list may name files: offered as the file list too, read from the same target.
      d->event.HasFiles = true;
      d->targets[std::string(transfer::kFileList)] = type;
      formats.emplace_back(transfer::kFileList);
    }
    formats.push_back(f);
  }
  drag_ = std::move(d);
}

void DropTarget::position(const XEvent& e) {
  std::shared_ptr<Drag> hold = drag_;
  Drag& d = *hold;
  int rx = static_cast<int>((static_cast<unsigned long>(e.xclient.data.l[2]) >> 16) & 0xFFFF);
  int ry = static_cast<int>(static_cast<unsigned long>(e.xclient.data.l[2]) & 0xFFFF);
  int wx = 0, wy = 0;
  bool placed = side_.Trapped([&] {
    ::Window child = None;
    XTranslateCoordinates(side_.Display(), DefaultRootWindow(side_.Display()), d.target, rx, ry, &wx, &wy,
                          &child);
  });
  if (!placed) return status(false, 0);
  double scale = scale_(d.id);
  if (!(scale > 0)) scale = 1;
  d.x = wx / scale;
  d.y = wy / scale;
  // The action the user asked for (version 2 on); a move is a copy the target may also choose.
  ::Atom action = d.version >= 2 ? static_cast<::Atom>(e.xclient.data.l[4]) : side_.Intern("XdndActionCopy");
  bool move = action == side_.Intern("XdndActionMove");
  d.event.Offer.Operations = move ? transfer::kCopy | transfer::kMove : transfer::kCopy;
  d.event.Offer.Suggested = move ? transfer::kMove : 0;

  d.event.Operation = 0;
  d.event.Formats.clear();
  platform::SurfaceEvent over;
  over.Kind = platform::SurfaceEventKind::DataDragOver;
  over.X = d.x;
  over.Y = d.y;
  over.Drag = &d.event;
  d.overSent = true;
  bool data = send(over) && d.event.Operation != 0;
  if (drag_ != hold) return;  // the window went away while the content handled it
  transfer::Operation op = 0;
  if (data) {
    op = d.event.Operation;
    if (d.fileTaken) {
      platform::SurfaceEvent left;
      left.Kind = platform::SurfaceEventKind::FileDragLeave;
      send(left);
    }
    d.fileTaken = false;
  } else if (d.event.HasFiles) {
    platform::SurfaceEvent file;
    file.Kind = platform::SurfaceEventKind::FileDragOver;
    file.X = d.x;
    file.Y = d.y;
    d.fileTaken = send(file);
    if (d.fileTaken) op = transfer::Negotiate(d.event.Offer, transfer::kCopy);
  }
  if (drag_ != hold) return;
  d.dataTaken = data;
  d.operation = op;
  status(op != 0, op);
}

void DropTarget::sendLeaves() {
  if (!drag_ || !drag_->overSent) return;
  platform::SurfaceEvent left;
  left.Kind = platform::SurfaceEventKind::DataDragLeave;
  platform::DataDragEvent empty;
  left.Drag = &empty;
  send(left);
  if (drag_ && drag_->event.HasFiles) {
    platform::SurfaceEvent fileLeft;
    fileLeft.Kind = platform::SurfaceEventKind::FileDragLeave;
    send(fileLeft);
  }
}

void DropTarget::leave() {
  sendLeaves();
  drag_.reset();
}

void DropTarget::drop(const XEvent& e) {
  std::shared_ptr<Drag> hold = drag_;
  Drag& d = *hold;
  unsigned long time = d.version >= 1 ? static_cast<unsigned long>(e.xclient.data.l[2]) : CurrentTime;
  ::Atom selection = side_.Intern("XdndSelection");
  // Reads a target of the drag's source; only while the drop is being handled, since the source
  // may forget its data once it hears the drop finished.
  auto alive = std::make_shared<bool>(true);
  auto reader = [this, alive, selection, time](unsigned long target) -> transfer::Provider {
    return [this, alive, selection, time, target]() -> base::Result<std::string> {
      if (!*alive) return base::Fail(base::Error(transfer::kUnavailable));
      return side_.ReadSelection(selection, target, time, kMaxSelectionBytes, kTooLarge);
    };
  };
  std::vector<transfer::Representation> reps;
  std::optional<transfer::Data> uris;  // the URI list alone, read once for the paths
  if (auto it = d.targets.find(std::string(transfer::kURIList)); it != d.targets.end())
    uris = transfer::New({transfer::NewItem({transfer::Provided(transfer::kURIList, reader(it->second))})});
  auto pathsOf = [](const std::optional<transfer::Data>& u) -> std::vector<std::string> {
    if (!u) return {};
    auto files = u->Files();
    return files ? *files : std::vector<std::string>{};
  };
  auto paths = [&] { return pathsOf(uris); };

  bool accepted = false;
  transfer::Operation op = 0;
  if (d.dataTaken) {
    const std::vector<transfer::Format>& want =
        d.event.Formats.empty() ? d.event.Offer.Formats : d.event.Formats;
    for (const transfer::Format& f : want) {
      auto it = d.targets.find(f);
      if (it == d.targets.end()) continue;
      if (f == transfer::kFileList) {
        // The file list holds the file URLs of the URI list only.
        reps.push_back(
            transfer::Provided(transfer::kFileList, [u = uris, pathsOf]() -> base::Result<std::string> {
              auto list = transfer::FileData(pathsOf(u));
              if (!list) return std::unexpected(list.error());
              return list->Read(transfer::kFileList);
            }));
      } else if (f == transfer::kURIList && uris) {
        reps.push_back(transfer::Provided(f, [u = *uris] { return u.Read(transfer::kURIList); }));
      } else {
        reps.push_back(transfer::Provided(f, reader(it->second)));
      }
    }
    platform::SurfaceEvent ev;
    ev.Kind = platform::SurfaceEventKind::DataDrop;
    ev.X = d.x;
    ev.Y = d.y;
    if (d.event.HasFiles) ev.Files = paths();
    d.event.Data = reps.empty() ? transfer::Data() : transfer::New({transfer::NewItem(std::move(reps))});
    d.event.Operation = 0;
    ev.Drag = &d.event;
    accepted = send(ev) && d.event.Operation != 0;
    if (accepted) op = d.event.Operation;
  } else if (d.fileTaken) {
    std::vector<std::string> files = paths();
    if (!files.empty()) {
      platform::SurfaceEvent ev;
      ev.Kind = platform::SurfaceEventKind::FileDrop;
      ev.X = d.x;
      ev.Y = d.y;
      ev.Files = std::move(files);
      accepted = send(ev);
      op = transfer::Negotiate(d.event.Offer, transfer::kCopy);
    }
  }
  *alive = false;
  if (drag_ != hold) return;
  finished(accepted && op != 0, accepted ? op : 0);
  drag_.reset();
}

void DropTarget::status(bool accept, uint8_t operation) {
  if (!drag_) return;
  XEvent m{};
  m.xclient.type = ClientMessage;
  m.xclient.display = side_.Display();
  m.xclient.window = drag_->source;
  m.xclient.message_type = side_.Intern("XdndStatus");
  m.xclient.format = 32;
  m.xclient.data.l[0] = static_cast<long>(drag_->target);
  // Bit 1: send a position for every move, since whether we take the drag depends on the
  // element under the pointer; the empty rectangle (words 2 and 3) says the same.
  m.xclient.data.l[1] = (accept ? 1 : 0) | 2;
  ::Atom action = None;
  if (accept)
    action = operation == transfer::kMove ? side_.Intern("XdndActionMove") : side_.Intern("XdndActionCopy");
  m.xclient.data.l[4] = static_cast<long>(action);
  side_.Trapped([&] { XSendEvent(side_.Display(), drag_->source, False, NoEventMask, &m); });
}

void DropTarget::finished(bool accepted, uint8_t operation) {
  if (!drag_ || drag_->version < 2) return;  // earlier versions have no such message
  XEvent m{};
  m.xclient.type = ClientMessage;
  m.xclient.display = side_.Display();
  m.xclient.window = drag_->source;
  m.xclient.message_type = side_.Intern("XdndFinished");
  m.xclient.format = 32;
  m.xclient.data.l[0] = static_cast<long>(drag_->target);
  m.xclient.data.l[1] = accepted ? 1 : 0;
  ::Atom action = None;
  if (accepted)
    action = operation == transfer::kMove ? side_.Intern("XdndActionMove") : side_.Intern("XdndActionCopy");
  m.xclient.data.l[2] = static_cast<long>(action);
  side_.Trapped([&] { XSendEvent(side_.Display(), drag_->source, False, NoEventMask, &m); });
}

}  // namespace navo::sdl
