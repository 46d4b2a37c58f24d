/*
 * Offers data under one X selection and reads that selection from whichever program holds it. Own
 * claims it and stores the data; from then on handle, registered with the side display, passes
 * each matching request to serve, which writes the reply through answer. An answer too large for
 * one property is kept in transfers_, and next sends another piece whenever the requestor deletes
 * the last one. The time stored by Own decides which requests are current and is used again to
 * release the selection.
 */
#include "navo/internal/sdl/selection.h"

#include "navo/internal/sdl/xdnd.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <cstring>

namespace navo::sdl {

namespace {

constexpr std::string_view kTooLarge = "navo: clipboard representation exceeds 64 MiB";

bool IsTextTarget(std::string_view t) {
  return t == "UTF8_STRING" || t == "text/plain;charset=utf-8" || t == "text/plain" || t == "STRING" ||
         t == "TEXT";
}

// UTF-8 to Latin-1 for the STRING target; characters outside Latin-1 become '?'.
std::string Latin1(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    // Two-byte sequences are the only multi-byte ones that can land in Latin-1. For é (C3 A9),
    // 0x03 << 6 gives 0xC0, and OR with 0x29 gives 0xE9, its Latin-1 byte.
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if (c >= 0xE0) {
      n = c < 0xF0 ? 3 : 4;
      // One past the last Unicode code point, so it fails the test below and the whole sequence
      // becomes a single '?'.
      cp = 0x110000;
    } else if (c >= 0x80) {
      cp = 0x110000;
    }
    out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
    // The minimum keeps i from passing the end when the text stops inside a sequence.
    i += std::min(n, s.size() - i);
  }
  return out;
}

}  // namespace

SelectionOwner::SelectionOwner(SideDisplay& side, std::string_view selection) : side_(side) {
  selection_ = side_.Intern(selection);
  handler_ = side_.AddHandler([this](XEvent& e) { return handle(e); });
}

SelectionOwner::~SelectionOwner() {
  Disown();
  side_.RemoveHandler(handler_);
}

std::vector<std::string> SelectionOwner::TargetsFor(const transfer::Data& data) {
  std::vector<std::string> out;
  // Keeps the first position of a repeated name, so data holding both a URI list and a file list
  // offers the URI list once.
  auto add = [&](std::string_view t) {
    if (std::find(out.begin(), out.end(), t) == out.end()) out.emplace_back(t);
  };
  for (const transfer::Format& f : data.Formats()) {
    if (f == transfer::kText) {
      for (std::string_view t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
        add(t);
    } else if (f == transfer::kFileList) {
      add(transfer::kURIList);  // other programs know files as a URI list
      add(f);
    } else {
      add(f);
    }
  }
  return out;
}

base::Result<std::string> SelectionOwner::BytesFor(const transfer::Data& data, std::string_view target) {
  if (target == "STRING") {
    auto text = data.Read(transfer::kText);
    if (!text) return text;
    return Latin1(*text);
  }
  if (IsTextTarget(target)) return data.Read(transfer::kText);
  if (target == transfer::kURIList) {
    auto uris = data.Read(transfer::kURIList);
    // Only a missing URI list falls back to the file list; any other read error goes to the
    // caller.
    if (uris || !base::Is(uris.error(), transfer::kUnavailable)) return uris;
    return data.Read(transfer::kFileList);
  }
  return data.Read(target);
}

bool SelectionOwner::Own(transfer::Data data, std::function<void()> lost) {
  // A real server time rather than CurrentTime, because serve compares request times with it.
  unsigned long time = side_.ServerTime();
  XSetSelectionOwner(side_.Display(), selection_, side_.HiddenWindow(), time);
  // XSetSelectionOwner reports no refusal, so the server is asked who owns the selection now. The
  // members change only after that, and a failed attempt leaves the earlier data and callback in
  // place.
  if (XGetSelectionOwner(side_.Display(), selection_) != side_.HiddenWindow()) return false;
  time_ = time;
  data_ = std::move(data);
  lost_ = std::move(lost);
  // Pieces still due from the earlier data are dropped with it.
  transfers_.clear();
  return true;
}

bool SelectionOwner::Owns() {
  return data_ && XGetSelectionOwner(side_.Display(), selection_) == side_.HiddenWindow();
}

void SelectionOwner::Disown() {
  // Must come before data_ is reset, since Owns is false without data. The lost callback is
  // cleared without being called: giving the selection up is not losing it.
  if (Owns()) XSetSelectionOwner(side_.Display(), selection_, None, time_);
  data_.reset();
  lost_ = nullptr;
  XFlush(side_.Display());
}

std::vector<std::string> SelectionOwner::OwnerTargets() {
  std::vector<std::string> out;
  auto raw =
      side_.ReadSelection(selection_, side_.Intern("TARGETS"), CurrentTime, kMaxSelectionBytes, kTooLarge);
  if (!raw) return out;
  // 32-bit items arrive as longs.
  size_t n = raw->size() / sizeof(long);
  for (size_t i = 0; i < n; ++i) {
    unsigned long atom = 0;
    // Copied rather than cast, as the string's bytes need not be aligned for a long. With 8-byte
    // longs, 24 bytes give three atoms.
    std::memcpy(&atom, raw->data() + i * sizeof(long), sizeof(long));
    std::string name = side_.AtomName(atom);
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

base::Result<std::string> SelectionOwner::Read(std::string_view target) {
  return side_.ReadSelection(selection_, side_.Intern(target), CurrentTime, kMaxSelectionBytes, kTooLarge);
}

bool SelectionOwner::handle(XEvent& e) {
  if (e.type == SelectionClear && e.xselectionclear.selection == selection_ &&
      e.xselectionclear.window == side_.HiddenWindow()) {
    data_.reset();
    transfers_.clear();
    // The callback is moved out and the state cleared before it runs, so it may call Own again
    // without its new data or callback being wiped afterwards.
    if (auto fn = std::move(lost_)) {
      lost_ = nullptr;
      fn();
    }
    return true;
  }
  if (e.type == SelectionRequest && data_ && e.xselectionrequest.selection == selection_ &&
      e.xselectionrequest.owner == side_.HiddenWindow()) {
    // The requestor's window belongs to another program and may already be gone, in which case X
    // raises errors for calls on it; the work on such windows runs inside Trapped.
    side_.Trapped([&] { serve(e); });
    return true;
  }
  // Only deletions count: writing a piece also raises PropertyNotify, but with the new-value
  // state, and reacting to that would overwrite a piece not yet read.
  if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete &&
      transfers_.contains({e.xproperty.window, e.xproperty.atom})) {
    side_.Trapped([&] { next(e.xproperty.window, e.xproperty.atom); });
    return true;
  }
  return false;
}

void SelectionOwner::serve(const XEvent& ev) {
  const XSelectionRequestEvent& r = ev.xselectionrequest;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  // None means refused. It stays unless an answer was written, and every path reaches the
  // XSendEvent below, so a refused requestor is told rather than left waiting.
  reply.xselection.property = None;
  // Old clients name no property: the target's name serves as one.
  ::Atom property = r.property != None ? r.property : r.target;
  // A request stamped before we took the selection was meant for an earlier owner. With time_ at
  // 5000, one stamped 4900 is refused, while 5000 or CurrentTime is served.
  bool current = data_ && (r.time == CurrentTime || r.time >= time_);
  if (current) {
    if (r.target == side_.Intern("MULTIPLE") && r.property != None) {
      // A list of (target, property) pairs: each answered in turn, a failed one named None.
      ::Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* raw = nullptr;
      if (XGetWindowProperty(side_.Display(), r.requestor, r.property, 0, 1024, False, AnyPropertyType, &type,
                             &format, &count, &after, &raw) == Success &&
          raw && format == 32) {
        // Xlib hands over 32-bit items as longs, so they are copied as longs; the loop ignores an
        // odd item at the end.
        std::vector<long> pairs(reinterpret_cast<long*>(raw), reinterpret_cast<long*>(raw) + count);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
          if (!answer(r.requestor, static_cast<::Atom>(pairs[i + 1]), static_cast<::Atom>(pairs[i])))
            pairs[i + 1] = None;
        }
        // The list goes back with its failed entries set to None, which is how the requestor
        // learns which ones to skip. The request as a whole counts as answered even then.
        XChangeProperty(side_.Display(), r.requestor, r.property, type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        reply.xselection.property = r.property;
      }
      if (raw) XFree(raw);
    } else if (answer(r.requestor, property, r.target)) {
      reply.xselection.property = property;
    }
  }
  XSendEvent(side_.Display(), r.requestor, False, NoEventMask, &reply);
}

bool SelectionOwner::answer(unsigned long requestor, unsigned long property, unsigned long target) {
  ::Display* d = side_.Display();
  if (property == None) return false;
  std::string name = side_.AtomName(target);
  if (name == "TARGETS") {
    // Format 32 data must be an array of long-sized items, which Atom is, so the vector is passed
    // as it stands.
    std::vector<::Atom> atoms = {side_.Intern("TARGETS"), side_.Intern("TIMESTAMP"),
                                 side_.Intern("MULTIPLE")};
    for (const std::string& t : TargetsFor(*data_)) atoms.push_back(side_.Intern(t));
    XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    return true;
  }
  if (name == "TIMESTAMP") {
    long t = static_cast<long>(time_);
    XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&t), 1);
    return true;
  }
  auto targets = TargetsFor(*data_);
  // Only names that TARGETS would list are answered, so the offer and the answers cannot drift
  // apart.
  if (std::find(targets.begin(), targets.end(), name) == targets.end()) return false;
  auto bytes = BytesFor(*data_, name);
  if (!bytes) return false;
  ::Atom type = name == "TEXT" ? side_.Intern("UTF8_STRING") : target;
  if (bytes->size() > kPiece) {
    // Announced with its size; the requestor deletes the property for each next piece.
    if (requestor != side_.HiddenWindow()) XSelectInput(d, requestor, PropertyChangeMask);
    long size = static_cast<long>(bytes->size());
    XChangeProperty(d, requestor, property, side_.Intern("INCR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    // The bytes are moved into the map, so the transfer no longer depends on data_.
    transfers_[{requestor, property}] = Transfer{std::move(*bytes), 0, type};
    return true;
  }
  XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
  return true;
}

void SelectionOwner::next(unsigned long requestor, unsigned long property) {
  auto it = transfers_.find({requestor, property});
  if (it == transfers_.end()) return;
  Transfer& t = it->second;
  // With 600 KiB the calls send 256, 256 and 88 KiB, then 0. The empty write is needed, as the
  // requestor knows the end only by it.
  size_t n = std::min(kPiece, t.bytes.size() - t.offset);
  XChangeProperty(side_.Display(), requestor, property, t.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(t.bytes.data() + t.offset), static_cast<int>(n));
  t.offset += n;
  if (n == 0) {
    // The empty piece ends the transfer.
    transfers_.erase(it);
    // Checked after the erase, so it finds only other transfers to the same window; those still
    // need its deletion events. The reference t is dead from the erase on.
    bool more = std::any_of(transfers_.begin(), transfers_.end(),
                            [&](auto& e) { return e.first.first == requestor; });
    if (!more && requestor != side_.HiddenWindow()) XSelectInput(side_.Display(), requestor, NoEventMask);
  }
}

}  // namespace navo::sdl
